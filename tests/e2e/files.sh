#!/usr/bin/env bash
# The installed command given files, as other players take them: the modules play one
# after another in one run through template 1, each to its end, into one WAV; a folder
# gives its modules in name order; a key goes on to the next, Esc ends the list; files that
# are missing, no module or too deep for a DOS path are named, one line each, and when
# nothing is left the run ends with status 1. The DOS forms stay as they were: no
# argument is the browser, FILE FREQ CARD the direct play, and the program itself in its
# folder keeps the dispatch by argument count.
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/sound.sh"
build=$2
for tool in sox soxi python3; do command -v $tool >/dev/null || fail "$tool is not installed"; done
lib=$(cd "$(dirname "$0")/lib" && pwd)
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
qvel=$prefix/bin/q-vel

# A: 1.92 s of a square at about 129 Hz; B: 3.84 s an octave higher; C: 0.96 s at 517 Hz.
songs=$work/songs
mkdir -p "$songs/More"
python3 "$lib/short_module.py" "$songs/a.mod" 16 428
python3 "$lib/short_module.py" "$songs/B Song.MOD" 32 214
python3 "$lib/short_module.py" "$songs/More/c.mod" 8 107
printf 'not music\n' >"$songs/notes.txt"
# An XM of the same note, beside the folder: the host's check takes it for a module.
python3 "$lib/short_xm.py" "$work/song.xm" 16 49
cd "$songs"

run() {  # SCRIPT ARGS...: status in $status, the WAV in OUT.wav
  local script=$1
  shift
  rm -f OUT.wav
  status=0
  # A script, if only a wait, makes the clock virtual: the songs take no real time.
  QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav QVEL_SCRIPT="${script:-wait 60000}" timeout 60 "$qvel" "$@" >out.txt 2>err.txt ||
    status=$?
}
# sounds WHAT FROM LENGTH LOW HIGH: the WAV's pitch there lies between LOW and HIGH.
sounds() {
  local hz
  hz=$(pitch OUT.wav "$2" "$3")
  near "$hz" "$4" "$5" || problem "$1 sounds at $hz Hz at $2 s"
}

# Three files, an XM, a MOD and one that is no module: the two play in turn, each to its
# end, in one WAV, and the third is named.
run "" "$work/song.xm" "B Song.MOD" notes.txt
[ $status -eq 0 ] || problem "song.xm, B Song.MOD and notes.txt: exit status $status ($(cat err.txt))"
s=$(seconds OUT.wav)
near "$s" 5.7 6.4 || problem "the two songs' WAV lasts $s s, not their 5.76 s"
sounds "the first song (the XM)" 0.2 1.5 235 285
sounds "the second song" 2.4 3 235 285
[ "$(cat err.txt)" = "q-vel: notes.txt: not a module that can be played" ] || problem "for notes.txt it said: $(cat err.txt)"
[ ! -s out.txt ] || problem "playing files printed: $(cat out.txt)"
case_done

# q-velmax likewise, through its own template 1.
qvel=$prefix/bin/q-velmax run "" a.mod "B Song.MOD" notes.txt
qvel=$prefix/bin/q-vel
[ $status -eq 0 ] || problem "q-velmax with files: exit status $status ($(cat err.txt))"
near "$(seconds OUT.wav)" 5.7 6.4 || problem "q-velmax: the two songs' WAV lasts $(seconds OUT.wav) s, not 5.76"
sounds "q-velmax's second song" 2.4 3 235 285
[ "$(cat err.txt)" = "q-velmax: notes.txt: not a module that can be played" ] || problem "q-velmax for notes.txt said: $(cat err.txt)"
case_done

# A folder: its modules in name order (case aside: a.mod before B Song.MOD), the text and
# the subfolder left out without a word; then a file after it.
run "" . More/c.mod
[ $status -eq 0 ] || problem "q-vel . More/c.mod: exit status $status ($(cat err.txt))"
s=$(seconds OUT.wav)
near "$s" 6.6 7.4 || problem "the folder and c.mod last $s s, not 6.72"
sounds "the folder's first song" 0.2 1.5 115 145
sounds "the folder's second song" 2.4 3 235 285
sounds "the file after the folder" 5.9 0.5 460 570
[ ! -s err.txt ] || problem "the folder said: $(cat err.txt)"
case_done

# A key that ends a playback goes on to the next file; Esc ends the list.
run "wait 1000; key x" "B Song.MOD" a.mod
s=$(seconds OUT.wav)
near "$s" 2.8 3.2 || problem "x after 1 s of B, then a.mod: $s s, not 2.92"
sounds "after x, a.mod" 1.5 1 115 145
run "wait 1000; key esc" "B Song.MOD" a.mod
s=$(seconds OUT.wav)
near "$s" 0.9 1.2 || problem "Esc after 1 s: the list went on ($s s)"
[ $status -eq 0 ] || problem "Esc in the list: exit status $status"
case_done

# QVEL_AT_END given is followed: loop plays on past the song's end until the key.
rm -f OUT.wav
QVEL_AT_END=loop QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav QVEL_SCRIPT="wait 3000; key x" \
  timeout 60 "$qvel" a.mod >/dev/null 2>err.txt || problem "QVEL_AT_END=loop with a file exited $?"
s=$(seconds OUT.wav)
near "$s" 2.9 3.2 || problem "QVEL_AT_END=loop: the song did not play on to the key ($s s)"
case_done

# Bad input, one line a file; nothing left to play is status 1 with nothing played.
# Seven folders of eight letters: C:\FOLDER01\...\FOLDER07\DEEP.MOD is 74 characters.
deep=$songs/folder01/folder02/folder03/folder04/folder05/folder06/folder07
mkdir -p "$deep"
cp a.mod "$deep/deep.mod"
mkdir -p empty
while IFS='|' read -r want_status want_err args; do
  eval "set -- $args"
  run "" "$@"
  [ "$status" = "$want_status" ] || problem "q-vel $args: exit status $status, not $want_status ($(cat err.txt))"
  [ "$(cat err.txt)" = "$(printf "$want_err")" ] || problem "q-vel $args said \"$(cat err.txt)\", not \"$want_err\""
  if [ "$want_status" = 1 ]; then [ ! -e OUT.wav ] || [ "$(seconds OUT.wav)" = 0 ] || problem "q-vel $args played"; fi
  case_done
done <<EOF
1|q-vel: missing.mod: no such file|missing.mod
1|q-vel: notes.txt: not a module that can be played\nq-vel: gone.xm: no such file|notes.txt gone.xm
1|q-vel: empty: a folder with no modules in it|empty
1|q-vel: $deep/deep.mod: its DOS path is too long for the program|"$deep/deep.mod"
0|q-vel: missing.mod: no such file|missing.mod a.mod
0|q-vel: notes.txt: not a module that can be played|"$work/song.xm" notes.txt
EOF

# The DOS forms through the command: FILE FREQ CARD plays that file as always (until a
# key, no template), and no argument is the browser.
run "wait 1000; key x" a.mod 22000 3
[ $status -eq 0 ] || problem "q-vel a.mod 22000 3: exit status $status ($(cat err.txt))"
[ "$(soxi -c OUT.wav 2>/dev/null)" = 1 ] || problem "q-vel a.mod 22000 3 did not play with card 3"
near "$(seconds OUT.wav)" 0.9 1.2 || problem "q-vel a.mod 22000 3 did not play until the key"
run "wait 300; key esc"
grep -q "Usage: q-vel" out.txt || problem "q-vel with no argument did not run the browser"
case_done

# The program itself in its folder keeps the DOS dispatch: one argument is the usage text,
# two the browser.
folder=$(dirname "$(find "$prefix" -name Q-VEL.OVL -path '*/q-vel/Q-VEL.OVL' | head -1)")
(cd "$folder" && QVEL_VIDEO=none QVEL_AUDIO=none timeout 60 ./q-vel DEMO.MOD >"$work/one.txt" 2>&1) || problem "./q-vel DEMO.MOD exited $?"
grep -q "Usage: q-vel" "$work/one.txt" || problem "./q-vel DEMO.MOD did not print the usage text"
(cd "$folder" && QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SCRIPT="wait 300; frame $work/two.frm; key esc" \
  timeout 60 ./q-vel DEMO.MOD DEMO.BMP >"$work/two.txt" 2>&1) || problem "./q-vel DEMO.MOD DEMO.BMP exited $?"
[ "$(python3 "$lib/frame.py" "$work/two.frm" geometry 2>&1)" = "1 80x50" ] || problem "./q-vel with two arguments did not browse"
case_done

# A wrong QVEL_ARGS is named and the DOS rule kept: one file is the usage text.
QVEL_ARGS=file QVEL_VIDEO=none QVEL_AUDIO=none timeout 60 "$qvel" a.mod >out.txt 2>err.txt || problem "QVEL_ARGS=file exited $?"
[ "$(cat err.txt)" = 'q-vel: QVEL_ARGS is dos or files, not "file"; taking the arguments as DOS does' ] \
  || problem "QVEL_ARGS=file said: $(cat err.txt)"
grep -q "Usage: q-vel" out.txt || problem "QVEL_ARGS=file did not keep the DOS rule"
case_done
finish
