#!/usr/bin/env bash
# QVEL_AT_END, headless: with next, two marked short modules played from the browser
# with no key follow one another in the WAV and the browser is back afterwards, and
# direct play of a short module ends by itself; loop (the default) and a wrong value,
# named on standard error, play on past the song's end until a key.
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/sound.sh"
for tool in sox soxi python3; do command -v $tool >/dev/null || fail "$tool is not installed"; done
lib=$(cd "$(dirname "$0")/lib" && pwd)
frame_reader=$lib/frame.py
enter_program_folder
rm -f DEMO.MOD

# A: 16 rows, 1.92 s at about 129 Hz; B: 32 rows, 3.84 s an octave higher.
python3 "$lib/short_module.py" A.MOD 16 428
python3 "$lib/short_module.py" B.MOD 32 214
printf '%s\n' 1 7 3 0 1 14 '*.MOD' - 'q-vel % 22000 3' >q-vel.ini

run() {  # SCRIPT AT_END ARGS...: status in $status
  local script=$1 at_end=$2
  shift 2
  rm -f OUT.wav
  status=0
  env ${at_end:+"QVEL_AT_END=$at_end"} QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav QVEL_SCRIPT="$script" \
    timeout 60 ./q-vel "$@" >out.txt 2>err.txt || status=$?
}

# From the browser: both marked, template 1, and no key until the browser is long back.
run "wait 300; key space; wait 50; key space; wait 50; key 1; wait 12000; frame after.frm; key esc" next
[ $status -eq 0 ] || problem "the list exited $status: $(cat err.txt)"
if [ -s OUT.wav ]; then
  s=$(seconds OUT.wav)
  near "$s" 5.7 6.4 || problem "the list's WAV lasts $s s, not the 5.76 s of both songs"
  a=$(pitch OUT.wav 0.2 1.5) b=$(pitch OUT.wav 2.4 3)
  near "$a" 115 145 || problem "the list's first song sounds at $a Hz, not A's 129 Hz"
  near "$b" 235 285 || problem "the list's second song sounds at $b Hz, not B's 259 Hz"
else
  problem "the list wrote no WAV"
fi
[ "$(python3 "$frame_reader" after.frm geometry 2>&1)" = "1 80x50" ] || problem "after the list the browser is not back"
rows=$(python3 "$frame_reader" after.frm rows 2>&1 | awk "NR <= 2" | cut -c1-12 | tr -s ' ' | tr '\n' '|')
[ "$rows" = "A.MOD|B.MOD|" ] || problem "after the list the browser shows '$rows', not A.MOD and B.MOD"
[ ! -s err.txt ] || problem "the list said on standard error: $(cat err.txt)"
case_done

# Direct play ends by itself at the song's end, with nothing on standard error.
run "wait 60000" next A.MOD 22000 3
[ $status -eq 0 ] || problem "direct play with next exited $status: $(cat err.txt)"
s=$([ -s OUT.wav ] && seconds OUT.wav || echo 0)
near "$s" 1.9 2.2 || problem "direct play with next lasted $s s, not A's 1.92 s"
[ ! -s err.txt ] || problem "direct play with next said on standard error: $(cat err.txt)"
case_done

# loop, no setting and a wrong one: the song plays on until the key at 4 s.
for at_end in loop "" Next "next "; do
  run "wait 4000; key x" "$at_end" A.MOD 22000 3
  [ $status -eq 0 ] || problem "QVEL_AT_END='$at_end' exited $status: $(cat err.txt)"
  s=$([ -s OUT.wav ] && seconds OUT.wav || echo 0)
  near "$s" 3.9 4.2 || problem "QVEL_AT_END='$at_end': the WAV lasts $s s, not the 4 s until the key"
  a=$(pitch OUT.wav 2.2 1.5)
  near "$a" 115 145 || problem "QVEL_AT_END='$at_end': after its end the song is not heard again ($a Hz)"
  case "$at_end" in
    loop | "") [ ! -s err.txt ] || problem "QVEL_AT_END='$at_end' said: $(cat err.txt)" ;;
    *) [ "$(cat err.txt)" = "q-vel: QVEL_AT_END is loop or next, not \"$at_end\"; playing on as with loop" ] ||
      problem "QVEL_AT_END='$at_end' said: $(cat err.txt)" ;;
  esac
  case_done
done
finish
