#!/usr/bin/env bash
# The window's title, read from the X server as a window manager reads it: while browsing
# it names the host name of the entry under the cursor (a folder with "/"), long name and
# all, beside the DOS drive and directory last listed and its host folder, so that twin
# aliases on the screen can be told apart before one plays; while a module plays, the
# module's title and its host file, after the time played and the song's length; after
# the playback the browsing title again.
# With QVEL_AT_END=next the title says so, and a short module played in the window, its
# sound rendered on the audio thread, ends the run by itself at the song's end.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
command -v xprop >/dev/null || fail "xprop is not installed"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
ok() { case_done; }

mkdir "Long Folder"
cp DEMO.MOD "Long Folder/dream fighter 1.mod"
cp DEMO.MOD "Long Folder/dream fighter 2.mod"
# The list: only modules, so the folder is entry 0 and DEMO.MOD entry 1.
printf '%s\n' 1 7 3 0 1 14 '*.MOD' - 'q-vel % 22000 6' >q-vel.ini

title() { xprop -id "$window" WM_NAME | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p' | sed 's/\\\\/\\/g'; }
title_is() { [ "$(title)" = "$1" ] || { echo "the title is '$(title)'"; return 1; }; }
# title_after_time TITLE LENGTH: the title is TITLE after the time played and LENGTH.
title_after_time() { [[ "$(title)" =~ ^[0-9]+:[0-9][0-9]\ /\ $2\ -\ (.*)$ && "${BASH_REMATCH[1]}" = "$1" ]] || { echo "the title is '$(title)'"; return 1; }; }

run_program
find_window
wait_until 10000 "the browser did not show in the window" grab_says browser
wait_until 5000 "browsing, the title does not name the folder under the cursor, C:\\ and $PWD" \
  title_is "Long Folder/ - C:\\ ($PWD) - q-vel"
point_at 1
wait_until 5000 "the cursor did not follow the pointer to DEMO.MOD" cursor_on 1
wait_until 5000 "on DEMO.MOD, the title does not name it" title_is "DEMO.MOD - C:\\ ($PWD) - q-vel"
ok

# Into the folder: two aliases of long names, DREAMF~1.MOD and DREAMF~2.MOD.
point_at 0
wait_until 5000 "the cursor did not follow the pointer to the folder" cursor_on 0
xdotool key Return
wait_until 5000 "in the folder, the title does not name it and .. under the cursor" \
  title_is ".. - C:\\LONGFO~1\\ ($PWD/Long Folder) - q-vel"
ok

# The two aliases, told apart by the title before either plays.
for row in 1 2; do
  point_at $row
  wait_until 5000 "the cursor did not follow the pointer to DREAMF~$row.MOD" cursor_on $row
  wait_until 5000 "on DREAMF~$row.MOD, the title does not name its host file" \
    title_is "dream fighter $row.mod - C:\\LONGFO~1\\ ($PWD/Long Folder) - q-vel"
done
ok

# The second alias, played through template 1.
xdotool key 1
wait_until 10000 "the playback gave no sound" sound_is_playing
wait_until 5000 "playing, the title does not name the module" \
  title_after_time "q-vel demo - $PWD/Long Folder/dream fighter 2.mod - q-vel" 0:53
ok
xdotool key x
wait_until 10000 "the browser did not come back" grab_says browser
# The cursor moved on past the file just run: from the last entry to the first, "..".
wait_until 5000 "after the playback, the title does not name the folder again" \
  title_is ".. - C:\\LONGFO~1\\ ($PWD/Long Folder) - q-vel"
ok
xdotool key Escape
ended_within 5000 "Esc in the browser"

QVEL_AT_END=next run_program
find_window
wait_until 10000 "the browser did not show in the window" grab_says browser
wait_until 5000 "with QVEL_AT_END=next, the title does not say so" title_is "Long Folder/ - C:\\ ($PWD) - q-vel [QVEL_AT_END=next]"
xdotool key Escape
ended_within 5000 "Esc in the browser"
ok

# 1.92 s of music: the run ends by itself, with no key.
python3 "$lib/short_module.py" SHORT.MOD 16 428
QVEL_AT_END=next run_program SHORT.MOD 22000 3
find_window
wait_until 5000 "playing with QVEL_AT_END=next, the title does not say so" \
  title_after_time "short - $PWD/SHORT.MOD - q-vel [QVEL_AT_END=next]" 0:01
ended_within 15000 "a short module with QVEL_AT_END=next"
[ "$ended_after_ms" -ge 1000 ] || problem "the short module ended after $ended_after_ms ms, before its end"
ok
finish
