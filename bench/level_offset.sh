#!/usr/bin/env bash
# The volume colouring against the sound it colours, in a real window under Xvfb with the
# sound through a PulseAudio null sink of its own (tests/e2e/lib/pulse.sh), as on a
# desktop: a module whose channel 1 is loud and silent in turns (level_offset.py), played
# at 22000 Hz on the Sound Blaster with volume colouring only (/V: no cycling, no stars,
# so that a pixel of the plasma changes with the levels alone). For each onset of the
# sound at the sink (its monitor, recorded with parec), the time to the palette's rise
# in the window (one pixel polled with XGetImage).
#
#   bench/level_offset.sh DIST [SECONDS] [pause]
#
# With `pause`, the Pause key holds the playback for a second first, and the figure is
# that of the playback gone on after it (the levels' count goes on from the frame heard).
#
# Prints "level_offset.median MS" and each onset's figure on standard error; positive:
# the colour comes after the sound. Within one refresh is the aim: the picture changes
# only when it is presented, up to a refresh after the level it shows. Measure "before"
# and "after" one after the other: level_offset.sh OLD/dist; level_offset.sh build/dist.
# Needs: xvfb, xdotool, pulseaudio, pulseaudio-utils (parec), python3.
source "$(dirname "$0")/lib/common.sh"
usage="DIST [SECONDS] [pause]"
options "" 1-3 "$@"
shift $((OPTIND - 1))
dist=$(cd "$1" && pwd)
seconds=${2:-10}
after_pause=${3:-}
[ -z "$after_pause" ] || [ "$after_pause" = pause ] || cannot_start "the third argument is pause or nothing"
need Xvfb xdotool parec python3

make_work_dir levels
source "$bench_dir/xvfb.sh"
source "$repo/tests/e2e/lib/pulse.sh"
on_cleanup pulse_stop
unset_host_settings

start_xvfb "$work/display"
export DISPLAY=$REPLY
pulse_start "$work/pulse" || exit 1
mkdir -p "$work/prog"
cp -r "$dist"/. "$work/prog"/
python3 "$bench_dir/level_offset.py" module "$work/prog/BEAT.MOD"
(cd "$work/prog" && QVEL_SEED=1 exec ./q-vel BEAT.MOD 22000 3 /V >"$work/log" 2>&1) &
prog=$!
pids+=("$prog")
window=""
for _ in $(seq 400); do
  window=$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null | head -1) || true
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "$0: no window ($(cat "$work/log"))" >&2; exit 1; }
sleep 2   # the device open and the stream running
if [ -n "$after_pause" ]; then
  xdotool key --window "$window" Pause
  sleep 1
  xdotool key --window "$window" space
  sleep 1   # opened again and going on
fi
python3 "$bench_dir/level_offset.py" measure "$window" "$seconds" >"$work/offsets" 2>"$work/summary"
cat "$work/summary" >&2
sed 's/^offset //' "$work/offsets" | tr '\n' ' ' >&2
echo >&2
[ -s "$work/offsets" ] || exit 1
echo "level_offset.median $(sed 's/^offset //' "$work/offsets" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') ms"
