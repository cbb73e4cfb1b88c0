#!/usr/bin/env bash
# The window's close button (the WM_DELETE_WINDOW message a window manager sends) ends
# the program at once, as a normal end with status 0: in the middle of a playback, in the
# browser, in a playback started from the browser, and while the browser runs an outside
# command (a program, and a script with a child of its own). Nothing of it is left running
# and nothing is written into its folder.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
CLOSE_MS=1000
# Template 1 plays; templates 2 and 3 are outside commands that run until they are ended.
printf '%s\n' 1 7 3 0 1 14 '*.MOD' '*.BMP' - 'q-vel % 22000 6 /S100C' 'tail -f %' 'C:\WAIT.SH %' >q-vel.ini
printf '#!/bin/sh\necho waiting\nsleep 60\necho done\n' >WAIT.SH
chmod +x WAIT.SH
before=$(folder_state)
times=""

close_and_check() {  # WHAT
  x_helper close "$window" || fail "$1: the close message could not be sent"
  ended_within "$CLOSE_MS" "$1"
  [ "$(folder_state)" = "$before" ] || problem "$1: the program folder changed: $(changes_since "$before")"
  times="$times $ended_after_ms"
  case_done
}

browser() {
  run_program
  find_window
  wait_until 10000 "the browser did not show in the window" grab_says browser
}

run_program DEMO.MOD 22000 6 /S100C
find_window
wait_until 10000 "the direct playback gave no sound" sound_is_playing
close_and_check "closed while playing"

browser
close_and_check "closed in the browser"

# The cursor on DEMO.MOD, the first entry, for the runs from the browser.
browser
point_at 0
wait_until 5000 "the cursor did not follow the pointer to the first entry" cursor_on 0
xdotool key 1
wait_until 10000 "template 1 played no sound" sound_is_playing
close_and_check "closed while playing from the browser"

# runs TEMPLATE PROGRAM: the browser runs the entry under the cursor through the template,
# whose command (or its child) PROGRAM is then running in the program's session.
runs() {
  browser
  point_at 0
  wait_until 5000 "the cursor did not follow the pointer to the first entry" cursor_on 0
  xdotool key "$1"
  wait_until 10000 "template $1 does not run $2" pgrep -s "$prog" -x "$2" >/dev/null
}
runs 2 tail
close_and_check "closed while the browser runs an outside command"
runs 3 sleep
close_and_check "closed while the browser runs an outside command's child"

echo "window_close: ended after$times ms"
finish
