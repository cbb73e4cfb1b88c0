#!/usr/bin/env bash
# Files given as the installed command takes them (QVEL_ARGS=files, as it sets) play in
# turn in one window, the one that is no module named, and the run ends after the last.
# Files dropped on the real window: an XDND drop from a client, as a file manager sends it,
# plays the module from the browser with the graphics and its sound, and the browser is
# back after its end; a file of no known kind dropped gives one line and the browser stays.
# The input script's drop goes through SDL's event queue to the same place, during a
# playback: that playback ends and the dropped module plays.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"

songs=$aux/songs
mkdir -p "$songs"
# 1.92 s of music, with a blank in its name as file managers send them (%20).
python3 "$lib/short_module.py" "$songs/Short Song.mod" 16 428
python3 "$lib/short_module.py" "$songs/Second.mod" 24 214
printf 'not music\n' >"$songs/notes.txt"

run_program
find_window
wait_until 10000 "the browser did not show in the window" grab_says browser
x_helper drop "$window" "$songs/notes.txt" || problem "the window did not take the drop of a text file"
wait_until 5000 "a dropped text file was not named" grep -q "notes.txt: not a module that can be played" "$aux/err.txt"
grab_says browser || problem "after a dropped text file the browser is gone"
nothing_heard || problem "a dropped text file made a sound"
case_done

x_helper drop "$window" "$songs/Short Song.mod" || problem "the window did not finish the drop of a module"
wait_until 10000 "the dropped module showed no graphics" grab_says graphics
wait_until 10000 "the dropped module gave no sound" sound_is_playing
case_done
wait_until 15000 "the browser did not come back after the dropped module's end" grab_says browser
case_done
xdotool key Escape
ended_within 5000 "Esc in the browser after the drop"

# The script's drop, through SDL's queue, during a playback that would go on forever.
QVEL_SCRIPT="wait 1500; drop $songs/Short Song.mod" run_program DEMO.MOD 22000 3
find_window
wait_until 10000 "DEMO.MOD showed no graphics" grab_says graphics
ended_within 20000 "a direct play ended by a drop, then the dropped module"
[ "$ended_after_ms" -ge 1500 ] || problem "the run ended after $ended_after_ms ms, before the dropped module could play"
! grep -q '^q-vel:' "$aux/err.txt" || problem "the drop during a playback said: $(cat "$aux/err.txt")"
case_done

QVEL_ARGS=files run_program "$songs/Short Song.mod" "$songs/notes.txt" "$songs/Second.mod"
find_window
first=$window
wait_until 10000 "the first file showed no graphics" grab_says graphics
sleep 2.5
windows=$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null | tr '\n' ' ') || true
[ "$windows" = "$first " ] || problem "during the second file the windows are '$windows', not the first one $first"
grab_says graphics || problem "the second file showed no graphics"
ended_within 15000 "two files in turn"
# The second file (2.88 s) still plays 2.5 s after the first (1.92 s) showed; alone, the
# first would have ended the run by then.
[ "$ended_after_ms" -ge 1000 ] || problem "the two files ended $ended_after_ms ms after the 2.5 s wait, before the second could play"
grep -q "notes.txt: not a module that can be played" "$aux/err.txt" || problem "notes.txt was not named: $(cat "$aux/err.txt")"
case_done
finish
