#!/usr/bin/env bash
# Files dropped on the window (the input script's drop, headless): from the browser they
# play as a list through template 1, each to its end, and the browser comes back as it was;
# during a playback the playback ends as on a key and the dropped files play; a key goes on
# to the next, Esc ends the list; a dropped folder or a file of no known kind gives one
# line and changes nothing. A direct play that a drop ends plays the drop, then ends.
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/sound.sh"
for tool in sox soxi python3; do command -v $tool >/dev/null || fail "$tool is not installed"; done
lib=$(cd "$(dirname "$0")/lib" && pwd)
enter_program_folder

# Elsewhere, with long names: A 1.92 s at about 129 Hz, B 3.84 s an octave higher.
songs=$work/elsewhere
mkdir -p "$songs/a folder"
python3 "$lib/short_module.py" "$songs/Song A.mod" 16 428
python3 "$lib/short_module.py" "$songs/Song B.mod" 32 214
printf 'not music\n' >"$songs/notes.txt"
# The list: the folder ELSEWH~1, then DEMO.MOD; template 1 plays on card 3.
printf '%s\n' 1 7 3 0 1 14 '*.MOD' - 'q-vel % 22000 3' >q-vel.ini

run() {  # SCRIPT ARGS...: status in $status, the WAV in OUT.wav
  local script=$1
  shift
  rm -f OUT.wav
  status=0
  QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav QVEL_SCRIPT="$script" timeout 60 ./q-vel "$@" >out.txt 2>err.txt || status=$?
}
sounds() {  # WHAT FROM LENGTH LOW HIGH
  local hz
  hz=$(pitch OUT.wav "$2" "$3")
  near "$hz" "$4" "$5" || problem "$1 sounds at $hz Hz at $2 s"
}
browser_as_before() {  # WHAT: after.frm is the browser of before.frm, cursor and all
  [ "$(python3 "$lib/frame.py" after.frm geometry 2>&1)" = "1 80x50" ] || { problem "$1: the browser is not back"; return; }
  [ "$(python3 "$lib/frame.py" after.frm column)" = "$(python3 "$lib/frame.py" before.frm column)" ] \
    || problem "$1: the browser came back changed"
}

# From the browser, the cursor on the second entry: one file plays to its end.
run "wait 300; key down; wait 100; frame before.frm; drop $songs/Song A.mod; wait 4000; frame after.frm; key esc"
[ $status -eq 0 ] || problem "a drop in the browser: exit status $status ($(cat err.txt))"
s=$(seconds OUT.wav)
near "$s" 1.9 2.2 || problem "the dropped song lasts $s s, not 1.92"
sounds "the dropped song" 0.2 1.5 115 145
browser_as_before "after the dropped song"
[ ! -s err.txt ] || problem "a drop in the browser said: $(cat err.txt)"
case_done

# Two files dropped together play in turn.
run "wait 300; frame before.frm; drop $songs/Song A.mod|$songs/Song B.mod; wait 8000; frame after.frm; key esc"
s=$(seconds OUT.wav)
near "$s" 5.7 6.4 || problem "two dropped songs last $s s, not 5.76"
sounds "the first dropped song" 0.2 1.5 115 145
sounds "the second dropped song" 2.4 3 235 285
browser_as_before "after two dropped songs"
case_done

# A key goes on to the next, Esc ends the list; the browser is back either way.
run "wait 300; frame before.frm; drop $songs/Song B.mod|$songs/Song A.mod; wait 1000; key x; wait 3000; frame after.frm; key esc"
near "$(seconds OUT.wav)" 2.8 3.2 || problem "x after 1 s of B, then A: $(seconds OUT.wav) s, not 2.92"
browser_as_before "after x in a dropped list"
run "wait 300; frame before.frm; drop $songs/Song B.mod|$songs/Song A.mod; wait 1000; key esc; wait 3000; frame after.frm; key esc"
near "$(seconds OUT.wav)" 0.9 1.2 || problem "Esc after 1 s: the dropped list went on ($(seconds OUT.wav) s)"
browser_as_before "after Esc in a dropped list"
grep -q "Usage: q-vel" out.txt || problem "the browser's own Esc did not end it after the list"
case_done

# During a playback: DEMO.MOD ends at the drop and the dropped song plays.
run "wait 300; key down; wait 100; key 1; wait 1000; drop $songs/Song A.mod; wait 4000; frame after.frm; key esc"
near "$(seconds OUT.wav)" 2.8 3.2 || problem "1 s of DEMO.MOD and the dropped song last $(seconds OUT.wav) s, not 2.92"
sounds "the song dropped during a playback" 1.8 1 115 145
[ "$(python3 "$lib/frame.py" after.frm geometry 2>&1)" = "1 80x50" ] || problem "after a drop during a playback the browser is not back"
case_done

# A folder and a file of no known kind: one line each, nothing else changes; the playback
# goes on.
run "wait 300; frame before.frm; drop $songs/a folder; drop $songs/notes.txt; drop $songs/none.mod; wait 500; frame after.frm; key esc"
browser_as_before "after dropping what does not play"
[ ! -s OUT.wav ] || [ "$(seconds OUT.wav)" = 0 ] || problem "dropping what does not play played $(seconds OUT.wav) s"
printf -v want '%s\n' "q-vel: $songs/a folder: a folder; drop the files in it to play them" \
  "q-vel: $songs/notes.txt: not a module that can be played" "q-vel: $songs/none.mod: no such file"
[ "$(cat err.txt)" = "${want%$'\n'}" ] || problem "dropping what does not play said: $(cat err.txt)"
run "wait 300; key down; wait 100; key 1; wait 1000; drop $songs/notes.txt; wait 1000; key x; wait 300; key esc"
near "$(seconds OUT.wav)" 1.9 2.2 || problem "a dropped text file ended the playback ($(seconds OUT.wav) s, not 2)"
case_done

# A direct play that a drop ends plays the drop, then the run ends.
run "wait 1000; drop $songs/Song A.mod" DEMO.MOD 22000 3
[ $status -eq 0 ] || problem "a drop in a direct play: exit status $status ($(cat err.txt))"
near "$(seconds OUT.wav)" 2.8 3.2 || problem "a drop in a direct play: $(seconds OUT.wav) s, not 2.92"
sounds "the song dropped on a direct play" 1.8 1 115 145
[ ! -s out.txt ] || problem "a drop in a direct play printed: $(cat out.txt)"
case_done
finish
