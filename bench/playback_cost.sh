#!/usr/bin/env bash
# A quick look: CPU share of a paced playback in a real window under Xvfb, and
# playback-loop turns per second unpaced (QVEL_SPEED=max). The other players beside it,
# paced the same way, are measure.sh's; the sound server's share is sound_server.sh's.
# Usage: bench/playback_cost.sh [DIST] [SECONDS]
source "$(dirname "$0")/lib/common.sh"
dist=$(cd "${1:-build/dist}" && pwd)
seconds=${2:-20}
make_work_dir cost
source "$bench_dir/xvfb.sh"
start_xvfb "$work/display"
export DISPLAY=$REPLY
# The sound to a PulseAudio daemon of the script's own, as on a desktop.
source "$repo/tests/e2e/lib/pulse.sh"
on_cleanup pulse_stop
pulse_start "$work/pulse" || exit 1
cp -r "$dist"/. "$work"/
cd "$work"

# CPU seconds (user + system) of a command over its wall time, as a share of one core.
share() {
  /usr/bin/time -f "%U %S %e" -o t.txt "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f%%", 100 * ($1 + $2) / $3 }' t.txt
}

for prog in q-vel q-velmax; do
  echo "$prog, paced, stars + colour cycling + volume colouring, ${seconds}s: $(
    QVEL_SCRIPT="wait $((seconds * 1000)); key x" share ./$prog DEMO.MOD 22000 6 /S100CV)"
done

# Turns per second: the playback loop unpaced; each turn reads port 60h once.
for prog in q-vel q-velmax; do
  stars=$([ $prog = q-vel ] && echo 300 || echo 200)
  QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SPEED=max QVEL_STATS=1 QVEL_SCRIPT="wait 5000; key x" \
    ./$prog DEMO.MOD 22000 6 /S${stars}CV >/dev/null 2>turns.txt || true
  echo "$prog, unpaced, $stars stars + cycling + volume colouring: $(grep -o '([0-9]*/s)' turns.txt | tr -d '()' | sed 's|/s| turns/s|')"
done
