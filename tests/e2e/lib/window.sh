# Sourced after common.sh by the scripts that drive the real window from outside, as a
# user would: the X helper, a sound server, a folder for what is not the program's (what
# was heard, window grabs), the program in a session of its own, and waits that poll with
# a limit.
command -v xdotool >/dev/null || fail "xdotool is not installed"
command -v cc >/dev/null || fail "no C compiler for the X helper"
for tool in pulseaudio pactl parec; do command -v $tool >/dev/null || fail "$tool is not installed"; done
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$lib/pulse.sh"
aux=$(mktemp -d)
prog="" wm="" holder="" recorder=""
window_cleanup() {
  { [ -n "$prog" ] && kill "$prog" 2>/dev/null; } || true
  { [ -n "$wm" ] && kill "$wm" 2>/dev/null; } || true
  { [ -n "$holder" ] && kill "$holder" 2>/dev/null; } || true
  { [ -n "$recorder" ] && kill "$recorder" 2>/dev/null; } || true
  pulse_stop
  rm -rf "$aux"
  cleanup
}
trap window_cleanup EXIT
cc -O2 -Wall -Wextra -I/usr/include/stb -o "$aux/x_helper" "$lib/x_helper.c" -lX11 -lm || fail "the X helper does not build"
x_helper() { "$aux/x_helper" "$@"; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_until MS WHAT COMMAND...: polls COMMAND until it succeeds; fails after MS.
wait_until() {
  local limit=$(($(now_ms) + $1)) ms=$1 what=$2
  shift 2
  until "$@" 2>"$aux/why.txt"; do
    [ "$(now_ms)" -lt "$limit" ] || fail "$what (within $ms ms; $(tail -1 "$aux/why.txt"))"
    sleep 0.05
  done
}

# One client for the whole test: the server resets each time its last client leaves (one
# program run ending) and meanwhile refuses the next (the next run would go headless).
"$aux/x_helper" hold >"$aux/hold.txt" 2>&1 &
holder=$!
wait_until 5000 "the X server does not answer" grep -q ready "$aux/hold.txt"

# A window manager of the least kind, for what only a window manager does (full screen).
start_wm() {
  "$aux/x_helper" wm >"$aux/wm.txt" 2>&1 &
  wm=$!
  wait_until 5000 "the window manager did not start" grep -q ready "$aux/wm.txt"
}

# The sound goes to a PulseAudio daemon of the test's own with a null sink, as on a
# desktop (every program started from here finds it by the environment pulse_start set),
# and its monitor is recorded from the start into $aux/heard.raw as it is heard: 32-bit
# float stereo at 44.1 kHz. A null sink left idle runs up to 2 s ahead of the clock and
# makes a stream that joins it wait that long, where a card's sink takes it at once; the
# recorder's low latency sets it going first.
pulse_start "$aux/pulse" || fail "the sound server did not start"
parec --raw --format=float32le --channels=2 --rate=44100 --latency-msec=5 -d qvel_null.monitor \
  >"$aux/heard.raw" 2>"$aux/parec.txt" &
recorder=$!
sleep 2.1
heard_size() { stat -c %s "$aux/heard.raw"; }
heard_from=0
heard_mark() { heard_from=$(heard_size); }
# What was heard since the mark (run_program sets it): a tenth of a second of sound at
# least; nothing but silence.
sound_is_playing() { python3 "$lib/window_image.py" loud "$aux/heard.raw" "$heard_from"; }
nothing_heard() { python3 "$lib/window_image.py" silent "$aux/heard.raw" "$heard_from"; }
# loudest_between FROM TO: the loudest sample heard between the two offsets.
loudest_between() {
  python3 -c '
import sys
from array import array
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]) // 8 * 8:int(sys.argv[3]) // 8 * 8]
samples = array("f", data)
print(max((abs(v) for v in samples), default=0.0))' "$aux/heard.raw" "$@"
}

# run_program ARGS...: the program in this folder ($edition, q-vel unless set), in a
# session of its own (so that whatever it leaves behind can be found), its output in
# $aux/out.txt and $aux/err.txt; what is heard from now on is its.
run_program() {
  heard_mark
  setsid "./${edition:-q-vel}" "$@" >"$aux/out.txt" 2>"$aux/err.txt" &
  prog=$!
}

# The program's window, once it is shown; focused, so that keys go to it.
find_window() {
  window=""
  # Generous: a sanitizer build among a whole suite of windows can take seconds to map one.
  local limit=$(($(now_ms) + 30000))
  while [ -z "$window" ]; do
    window=$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    kill -0 "$prog" 2>/dev/null || fail "the program ended before its window showed ($(cat "$aux/err.txt"))"
    [ "$(now_ms)" -lt "$limit" ] || fail "no window of the program appeared ($(cat "$aux/err.txt"))"
    sleep 0.05
  done
  xdotool windowfocus --sync "$window" 2>/dev/null || true
}

# point_at ROW: the pointer onto text row ROW of the browser, in its first column. The
# browser's cursor follows the pointer, which starts out in the middle of the screen.
point_at() {
  local height
  height=$(x_helper state "$window" | cut -d' ' -f4)
  xdotool mousemove --window "$window" 40 $(((2 * $1 + 1) * height / 100))
}
cursor_on() { [ "$(grab_says cursor_row)" = "$1" ]; }

# What the window shows, by the python below: grab_says QUESTION [ARGS...].
grab_says() {
  x_helper grab "$window" "$aux/grab.ppm" 2>/dev/null || return 1
  python3 "$lib/window_image.py" "$1" "$aux/grab.ppm" "${@:2}"
}


# ended_within MS WHAT: the program is gone within MS, leaving no process of its session.
ended_within() {
  local start limit
  start=$(now_ms)
  limit=$((start + $1))
  while kill -0 "$prog" 2>/dev/null; do
    [ "$(now_ms)" -lt "$limit" ] || fail "$2: the program still runs after $1 ms"
    sleep 0.01
  done
  ended_after_ms=$(($(now_ms) - start))
  local status=0
  wait "$prog" || status=$?
  [ "$status" = 0 ] || fail "$2: exit status $status ($(cat "$aux/err.txt"))"
  # What the program started must go with it; a dead child may wait a moment for init.
  local left limit=$(($(now_ms) + 1000))
  while left=$(ps -o pid=,stat=,args= -s "$prog" | awk '$2 !~ /^Z/'); [ -n "$left" ]; do
    if [ "$(now_ms)" -ge "$limit" ]; then
      kill $(echo "$left" | awk '{ print $1 }') 2>/dev/null || true
      fail "$2: left running: $(echo $left)"
    fi
    sleep 0.05
  done
  prog=""
}

# Names, sizes and times of everything in the program folder; what changed since STATE.
folder_state() { find . -mindepth 1 -printf '%P %s %T@\n' | sort; }
changes_since() { diff <(echo "$1") <(folder_state) | grep '^[<>]' | tr '\n' ' ' || true; }
