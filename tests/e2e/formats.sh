#!/usr/bin/env bash
# Modules of every format the engine plays, headless, in a copy of the program folder
# with an XM, an S3M and an IT of the tests' own making: the shipped configuration files
# list them and `1` plays one; direct play plays each; QVEL_FORMATS=dos refuses them as
# the DOS program did, with one line naming the file; an empty or unknown QVEL_FORMATS
# gives one line and every format; a file of these formats cut short gives the same line
# as a MOD cut short, and nothing plays.
lib=$(cd "$(dirname "$0")/lib" && pwd)
source "$lib/common.sh"
unset QVEL_FORMATS   # each case says which formats it plays
command -v sox >/dev/null || fail "sox is not installed"
enter_program_folder
make_modules=${2:-}/tests/make_modules
[ -x "$make_modules" ] || fail "no $make_modules (the tests' build makes it)"
"$make_modules" . || fail "make_modules could not write the modules"
frame() { python3 "$lib/frame.py" "$@"; }
rms_of() { sox "$1" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }
loud() { [ -s "$1" ] && [ "$(awk -v r="$(rms_of "$1")" 'BEGIN { print (r >= 0.05) }')" = 1 ]; }
lines() { grep -c . "$1" || true; }
# run PROGRAM ARGS...: headless, the script in $script, the sound in $work/run.wav.
run() {
  rm -f "$work/run.wav" "$work/f.frm"
  status=0
  QVEL_VIDEO=none QVEL_AUDIO="wav:$work/run.wav" QVEL_SCRIPT="$script" timeout 60 "./$@" >"$work/out.txt" \
    2>"$work/err.txt" || status=$?
}

for prog in q-vel q-velmax; do
  # The browser with the shipped file, DEMO.MOD away: the modules of the other formats
  # are listed, XM first, and 1 on the first plays it through template 1.
  rm DEMO.MOD
  script="wait 300; frame $work/list.frm; key 1; wait 1500; frame $work/f.frm; key x; wait 300; key esc"
  run $prog
  [ $status = 0 ] || problem "$prog: the browser run exited $status ($(cat "$work/err.txt"))"
  frame "$work/list.frm" rows >"$work/rows.txt" 2>/dev/null || true
  for f in CHORDS.XM CHORDS.S3M CHORDS.IT; do
    grep -qx "$f" "$work/rows.txt" || problem "$prog: the shipped configuration does not list $f"
  done
  [ "$(head -1 "$work/rows.txt")" = CHORDS.XM ] || problem "$prog: the first entry is $(head -1 "$work/rows.txt"), not CHORDS.XM"
  [ "$(frame "$work/f.frm" column 2>/dev/null | head -1)" = graphics ] || problem "$prog: 1 on CHORDS.XM shows no playback"
  loud "$work/run.wav" || problem "$prog: 1 on CHORDS.XM plays no sound (RMS $(rms_of "$work/run.wav"))"
  case_done

  # The same with the DOS program's formats: nothing plays, one line names the file.
  QVEL_FORMATS=dos run $prog
  [ "$(frame "$work/f.frm" column 2>/dev/null | head -1)" = text ] || problem "$prog: with QVEL_FORMATS=dos 1 on CHORDS.XM left the browser"
  grep -q "CHORDS.XM: not played with QVEL_FORMATS=dos" "$work/err.txt" && [ "$(lines "$work/err.txt")" = 1 ] ||
    problem "$prog: with QVEL_FORMATS=dos standard error says: $(cat "$work/err.txt")"
  [ -s "$work/run.wav" ] && loud "$work/run.wav" && problem "$prog: with QVEL_FORMATS=dos something was played"
  cp "$dist/DEMO.MOD" .
  case_done

  # Direct play of each; with dos refused; an empty or unknown value plays and says so.
  for f in CHORDS.XM CHORDS.S3M CHORDS.IT; do
    script="wait 1000; key x"
    run $prog $f 22000 6 /S100
    [ $status = 0 ] && loud "$work/run.wav" || problem "$prog $f: status $status, RMS $(rms_of "$work/run.wav") ($(cat "$work/err.txt"))"
    [ "$(lines "$work/err.txt")" = 0 ] || problem "$prog $f: standard error says: $(cat "$work/err.txt")"
    QVEL_FORMATS=dos run $prog $f 22000 6 /S100
    [ $status = 0 ] && [ "$(lines "$work/err.txt")" = 1 ] && grep -q "$f: not played with QVEL_FORMATS=dos" "$work/err.txt" ||
      problem "$prog $f with QVEL_FORMATS=dos: status $status, standard error: $(cat "$work/err.txt")"
    case_done
  done
  for value in "" every DOS; do
    script="wait 1000; key x"
    QVEL_FORMATS=$value run $prog CHORDS.IT 22000 6
    [ $status = 0 ] && loud "$work/run.wav" || problem "$prog with QVEL_FORMATS=\"$value\": status $status, nothing played"
    [ "$(lines "$work/err.txt")" = 1 ] && grep -q "QVEL_FORMATS is all or dos, not \"$value\"" "$work/err.txt" ||
      problem "$prog with QVEL_FORMATS=\"$value\": standard error says: $(cat "$work/err.txt")"
    case_done
  done

  # Cut short: the line a MOD cut short gives, status 0, silence.
  for f in CHORDS.XM CHORDS.S3M CHORDS.IT; do
    head -c $(($(stat -c %s $f) - 100)) $f >CUT.${f#*.}
    script="wait 500; key x"
    run $prog CUT.${f#*.} 22000 6 /S100M
    [ $status = 0 ] && grep -q "CUT.${f#*.}: not a module that can be played (the file is cut short)" "$work/err.txt" ||
      problem "$prog CUT.${f#*.}: status $status, standard error: $(cat "$work/err.txt")"
    [ -s "$work/run.wav" ] && loud "$work/run.wav" && problem "$prog CUT.${f#*.}: something was played"
    rm CUT.${f#*.}
    case_done
  done
done
finish
