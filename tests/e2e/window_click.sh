#!/usr/bin/env bash
# The browser in the real window, used with the mouse through the X server: moving the
# pointer onto an entry puts the cursor there, one left click plays that module with
# template 1, and its sound is heard on the sound server. A key ends the music,
# the browser comes back with the cursor on the next entry, Esc ends the program.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
# Only the second entry plays: a click that ran another entry would give no sound.
printf 'not a module' >ALPHA.MOD
mv DEMO.MOD BRAVO.MOD
printf 'nor this one' >CHARLIE.MOD

run_program
find_window
wait_until 10000 "the browser did not show in the window" grab_says browser
# The pointer starts in the middle of the screen, over the window: past the list's end.
point_at 0
wait_until 5000 "the cursor did not follow the pointer to the first entry" cursor_on 0
point_at 1
wait_until 5000 "the cursor did not follow the pointer to the second entry" cursor_on 1
case_done
nothing_heard || problem "sound started before the click"
xdotool click 1
wait_until 10000 "the click played no sound through SDL" sound_is_playing
wait_until 5000 "no graphics in the window while the module plays" grab_says graphics
case_done

xdotool key x
wait_until 10000 "the browser did not come back after the music" grab_says browser
wait_until 5000 "after the run the cursor is not on the entry past the one played" cursor_on 2
case_done
xdotool key Escape
ended_within 5000 "Esc in the browser"
case_done
grep -q "E = enable Mouse & Harddisk Interrupt" "$aux/out.txt" || problem "no usage text after Esc"
case_done
finish
