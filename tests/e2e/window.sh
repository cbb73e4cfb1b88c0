#!/usr/bin/env bash
# The real SDL window under Xvfb: it opens, plays, takes keys from the script, and the
# program ends normally; a display that cannot be opened gives headless with one line.
set -euo pipefail
dist=$1
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v Xvfb >/dev/null || fail "Xvfb is not installed"
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
cp -r "$dist"/. "$work"/
cd "$work"
# The X libraries keep allocations for the life of the process; they are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sdl.raw" \
  QVEL_SCRIPT="wait 1500; shot win.png; key x" timeout 60 ./q-vel DEMO.MOD 22000 6 /S100C 2>err.txt \
  || fail "window run exited $? ($(cat err.txt))"
grep -q "no display" err.txt && fail "the window did not open: $(cat err.txt)"
[ -s win.png ] || fail "no screenshot from the window run"
[ -s sdl.raw ] || fail "no sound reached SDL's disk audio driver"

DISPLAY=:9999 timeout 20 ./q-vel a b c 2>err.txt >/dev/null || fail "no-display run exited $?"
grep -q "QVEL_VIDEO" err.txt || fail "no-display run did not say it runs headless"
echo "window: 2 passed, 0 failed"
