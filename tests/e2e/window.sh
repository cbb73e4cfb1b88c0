#!/usr/bin/env bash
# The real SDL window under Xvfb: it opens, plays, takes keys from the script, and the
# program ends normally; a display that cannot be opened gives headless with one line.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"

QVEL_SCRIPT="wait 1500; shot win.png; key x" timeout 60 ./q-vel DEMO.MOD 22000 6 /S100C 2>err.txt \
  || problem "window run exited $? ($(cat err.txt))"
grep -q "no display" err.txt && problem "the window did not open: $(cat err.txt)"
[ -s win.png ] || problem "no screenshot from the window run"
sound_is_playing || problem "no sound reached the sound server"
case_done

DISPLAY=:9999 timeout 20 ./q-vel a b c 2>err.txt >/dev/null || problem "no-display run exited $?"
grep -q "QVEL_VIDEO" err.txt || problem "no-display run did not say it runs headless"
case_done
finish
