#!/usr/bin/env bash
# The recorder's speed: the wall time of headless recordings of DEMO.MOD with plasma,
# stars and colour cycling (/S150CVM), by canvas size, by length and by container and
# quality. Goal: 60 s of music at 1280x960 (good, .mkv) in under 30 s, at least twice
# real time.
#   bench/recording.sh [DIST] [ROUNDS]   (default build/dist, 1): case, music s, wall s
#                                        (the best of the rounds), times real time, MB
set -euo pipefail
dist=$(cd "${1:-build/dist}" && pwd)
rounds=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$dist"/. "$work"/
cd "$work"
# CASE SECONDS SIZE FILE [SETTINGS...]
run() {
  local name=$1 seconds=$2 size=$3 file=$4 best="" t
  shift 4
  for _ in $(seq "$rounds"); do
    rm -f "$file"
    /usr/bin/time -o "$work/time.txt" -f %e env QVEL_VIDEO=none QVEL_SEED=1 QVEL_RECORD="$file" QVEL_RECORD_SIZE="$size" \
      "$@" QVEL_SCRIPT="wait $((seconds * 1000)); key x" ./q-vel DEMO.MOD 22000 6 /S150CVM >/dev/null 2>&1
    t=$(tail -1 "$work/time.txt")
    [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }' && best=$t
  done
  printf '%-28s %4d s  %6.1f s  %5.1fx  %6.1f MB\n' "$name" "$seconds" "$best" \
    "$(awk -v s="$seconds" -v t="$best" 'BEGIN { print s / t }')" "$(awk -v b="$(stat -c %s "$file" 2>/dev/null || echo 0)" 'BEGIN { print b / 1e6 }')"
}
echo "case                          music     wall    speed      file"
run "goal: 1280x960 mkv good" 60 1280x960 a.mkv
for size in 640x480 1920x1440 3840x2880; do run "size $size mkv good" 60 "$size" a.mkv; done
for seconds in 30 120; do run "length ${seconds} s 1280x960 mkv" "$seconds" 1280x960 a.mkv; done
run "1280x960 mkv small" 60 1280x960 a.mkv QVEL_RECORD_QUALITY=small
run "1280x960 mkv lossless" 60 1280x960 a.mkv QVEL_RECORD_QUALITY=lossless
run "1280x960 mp4 good" 60 1280x960 a.mp4
run "1280x960 webm good" 60 1280x960 a.webm
run "1280x960 webm small" 60 1280x960 a.webm QVEL_RECORD_QUALITY=small
run "no recording (the run alone)" 60 1280x960 a.mkv QVEL_RECORD=
