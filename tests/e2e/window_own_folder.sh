#!/usr/bin/env bash
# Print Screen from the installed command: the PNG goes into the folder it was started in
# (a folder of modules, which the browser lists), and when that folder cannot be written,
# into $XDG_PICTURES_DIR, else $HOME; the line on standard error names the file.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
build=$2
start_xvfb
source "$here/lib/window.sh"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"

# installed [ENV...]: the installed q-vel in the current folder, as run_program runs it.
# Root writes into any folder, so it runs without that power, as a user would.
installed() {
  local run=("$prefix/bin/q-vel")
  [ "$(id -u)" = 0 ] && run=(setpriv --bounding-set=-dac_override,-dac_read_search -- "${run[@]}")
  heard_mark
  env "$@" setsid "${run[@]}" >"$aux/out.txt" 2>"$aux/err.txt" &
  prog=$!
}

# print_screen WHERE: Print Screen in the browser writes WHERE/QVEL0001.PNG, which decodes,
# and names it on standard error.
print_screen() {
  find_window
  wait_until 10000 "the browser did not show in the window" grab_says browser
  xdotool key Print
  wait_until 5000 "Print Screen wrote no $1/QVEL0001.PNG ($(cat "$aux/err.txt"))" \
    python3 "$lib/window_image.py" size "$1/QVEL0001.PNG"
  wait_until 5000 "no line on standard error names $1/QVEL0001.PNG ($(cat "$aux/err.txt"))" \
    grep -qxF "q-vel: screenshot $1/QVEL0001.PNG" "$aux/err.txt"
  xdotool key Escape
  ended_within 5000 "Esc in the browser"
}

songs=$work/songs
mkdir "$songs" "$work/home" "$work/pictures"
cp "$dist/DEMO.MOD" "$songs/first.mod"
cd "$songs"
installed HOME="$work/home"
print_screen "$songs"
[ "$(python3 "$lib/window_image.py" size QVEL0001.PNG)" = 640x400 ] || problem "the screenshot is not the browser's 640x400 text screen"
left=$(find "$work/home" "$work/pictures" -type f)
[ -z "$left" ] || problem "a screenshot went elsewhere too: $left"
rm "$songs/QVEL0001.PNG"
case_done

# A folder nobody may write: $XDG_PICTURES_DIR, and without it $HOME.
chmod 555 "$songs"
installed HOME="$work/home" XDG_PICTURES_DIR="$work/pictures"
print_screen "$work/pictures"
case_done
installed HOME="$work/home" XDG_PICTURES_DIR=
print_screen "$work/home"
chmod 755 "$songs"
[ -e "$songs/QVEL0001.PNG" ] && problem "a screenshot was written into the folder nobody may write"
case_done
cd "$work"
finish
