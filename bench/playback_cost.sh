#!/usr/bin/env bash
# CPU share of a paced playback in a real window under Xvfb, beside openmpt123 (sound
# only, paced in real time) and ocp-sdl2 (Debian's opencubicplayer) where installed;
# and playback-loop turns per second unpaced (QVEL_SPEED=max).
# Usage: bench/playback_cost.sh [DIST] [SECONDS]
set -euo pipefail
dist=$(cd "${1:-build/dist}" && pwd)
seconds=${2:-20}
work=$(mktemp -d)
display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
cp -r "$dist"/. "$work"/
cd "$work"
export DISPLAY=$display SDL_AUDIODRIVER=dummy

# CPU seconds (user + system) of a command over its wall time, as a share of one core.
share() {
  /usr/bin/time -f "%U %S %e" -o t.txt "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f%%", 100 * ($1 + $2) / $3 }' t.txt
}

for prog in q-vel q-velmax; do
  echo "$prog, paced, stars + colour cycling + volume colouring, ${seconds}s: $(
    QVEL_SCRIPT="wait $((seconds * 1000)); key x" share ./$prog DEMO.MOD 22000 6 /S100CV)"
done
if command -v openmpt123 >/dev/null; then
  echo "openmpt123, sound only, real time: $(share timeout $seconds openmpt123 --quiet --no-meters DEMO.MOD)"
fi
if command -v ocp-sdl2 >/dev/null; then
  echo "ocp-sdl2, its scopes: $(share timeout $seconds ocp-sdl2 DEMO.MOD)"
fi

# Turns per second: the playback loop unpaced; each turn reads port 60h once.
for prog in q-vel q-velmax; do
  stars=$([ $prog = q-vel ] && echo 300 || echo 200)
  QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SPEED=max QVEL_STATS=1 QVEL_SCRIPT="wait 5000; key x" \
    ./$prog DEMO.MOD 22000 6 /S${stars}CV >/dev/null 2>turns.txt || true
  echo "$prog, unpaced, $stars stars + cycling + volume colouring: $(grep -o '([0-9]*/s)' turns.txt | tr -d '()' | sed 's|/s| turns/s|')"
done
