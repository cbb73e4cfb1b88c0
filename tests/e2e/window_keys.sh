#!/usr/bin/env bash
# The window's own keys, pressed through the X server: Alt+Enter puts the window in full
# screen (with a window manager to do it, as on a desktop) and back, in the browser and
# during a playback, which goes on; the key never reaches the program. Print Screen writes
# QVELnnnn.PNG into the program folder: the emulated screen at its own size, the picture
# the window shows.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
start_wm
read -r SCREEN_W SCREEN_H < <(xdotool getdisplaygeometry)
FULL="0 0 $SCREEN_W $SCREEN_H fullscreen"
before=$(folder_state)
ok() { case_done; }

state_is() { [ "$(x_helper state "$window")" = "$1" ]; }
# screenshot N: Print Screen's Nth file appears, and decodes; its size in $shot_size.
screenshot() {
  local name
  name=$(printf 'QVEL%04d.PNG' "$1")
  xdotool key Print
  wait_until 5000 "Print Screen wrote no $name" python3 "$lib/window_image.py" size "$name" >/dev/null
  shot_size=$(python3 "$lib/window_image.py" size "$name")
  grep -qF "screenshot $PWD/$name" "$aux/err.txt" || problem "no line on standard error naming $PWD/$name"
  shot=$name
}

# The browser. The cursor on DEMO.MOD: an Enter that got through would play it.
run_program
find_window
wait_until 10000 "the browser did not show in the window" grab_says browser
point_at 0
wait_until 5000 "the cursor did not follow the pointer to the first entry" cursor_on 0
windowed=$(x_helper state "$window")
[ "${windowed#* * }" = "640 480 windowed" ] || problem "the window opened as $windowed, not 640x480"

xdotool key alt+Return
wait_until 5000 "Alt+Enter did not make the window full screen ($(x_helper state "$window"))" state_is "$FULL"
# Beyond the window's former size the screen shows the browser's empty background.
wait_until 5000 "the browser's picture does not fill the screen" grab_says blue 700 520 "$SCREEN_W" "$SCREEN_H"
grab_says browser || problem "full screen does not show the browser"
ok
xdotool key alt+Return
wait_until 5000 "Alt+Enter again did not give the window back ($(x_helper state "$window"))" state_is "$windowed"
wait_until 5000 "the window does not show the browser after full screen" grab_says browser
ok

screenshot 1
[ "$shot_size" = 640x400 ] || problem "the browser's screenshot is $shot_size, not the 640x400 text screen"
wait_until 5000 "the window does not show what the screenshot shows" grab_says matches "$shot"
ok
xdotool key Escape
ended_within 5000 "Esc in the browser"
nothing_heard || problem "something played in the browser: Alt+Enter reached the program"
ok

# A playback with no options, so that its screen stands still.
run_program DEMO.MOD 22000 6
find_window
wait_until 10000 "the playback gave no sound" sound_is_playing
wait_until 5000 "no graphics in the window while the module plays" grab_says graphics
screenshot 2
[ "$shot_size" = 320x200 ] || problem "the playback's screenshot is $shot_size, not 320x200"
wait_until 5000 "the window does not show what the screenshot shows" grab_says matches "$shot"
ok

xdotool key alt+Return
wait_until 5000 "Alt+Enter during the playback did not make the window full screen" state_is "$FULL"
wait_until 5000 "in full screen the window does not show the playback's picture" grab_says matches "$shot"
sound_before=$(heard_size)
screenshot 3
[ "$shot_size" = 320x200 ] || problem "the screenshot in full screen is $shot_size, not the emulated 320x200"
grab_says matches "$shot" || problem "the full screen does not show what its screenshot shows"
xdotool key alt+Return
wait_until 5000 "Alt+Enter again did not give the window back" state_is "$windowed"
wait_until 5000 "after full screen the window does not show the playback's picture" grab_says matches "$shot"
kill -0 "$prog" 2>/dev/null || fail "the playback ended during Alt+Enter"
wait_until 5000 "the sound stopped during Alt+Enter" python3 "$lib/window_image.py" loud "$aux/heard.raw" "$sound_before"
ok
xdotool key x
ended_within 5000 "x during the playback"

rm -f QVEL0001.PNG QVEL0002.PNG QVEL0003.PNG
[ "$(folder_state)" = "$before" ] || problem "the folder changed beyond the three screenshots: $(changes_since "$before")"
ok
finish
