#!/usr/bin/env bash
# A window resized to any shape keeps the 4:3 picture, as large as fits and centred,
# with black bars beside or above and below it, in both editions: the browser's text
# screen and a playback's plasma are each the script's screenshot scaled into that
# picture, at a wide, a tall and a 4:3 size. The window is resized from outside, as a
# user's window manager does.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"

size_is() { [ "$(x_helper state "$window" | cut -d' ' -f3,4)" = "$1 $2" ]; }
resized_fits() {  # SHOT: the window at each size shows SHOT in its 4:3 picture, bars around
  local size
  for size in "900 400" "400 700" "640 480"; do
    xdotool windowsize "$window" $size
    wait_until 5000 "the window did not take the size $size" size_is $size
    wait_until 5000 "at $size the picture is not the screen in 4:3 with black bars" grab_says fits "$1"
  done
}

for edition in q-vel q-velmax; do
  QVEL_SCRIPT="wait 300; shot $aux/browser.png" run_program
  find_window
  xdotool windowmove "$window" 0 0   # wholly on the screen, so that all of it can be grabbed
  wait_until 10000 "$edition: the browser did not show in the window" grab_says browser
  wait_until 5000 "$edition: no screenshot of the browser" test -s "$aux/browser.png"
  resized_fits "$aux/browser.png"
  xdotool key Escape
  ended_within 5000 "$edition: Esc in the browser"
  case_done

  # A plasma without stars or colour cycling stands still.
  QVEL_SCRIPT="wait 1500; shot $aux/plasma.png" run_program DEMO.MOD 22000 6
  find_window
  xdotool windowmove "$window" 0 0
  wait_until 10000 "$edition: no screenshot of the plasma" test -s "$aux/plasma.png"
  wait_until 5000 "$edition: the plasma did not show" grab_says graphics
  resized_fits "$aux/plasma.png"
  xdotool key x
  ended_within 5000 "$edition: x during the playback"
  case_done
done
finish
