#!/usr/bin/env bash
# The proposed fixes (bench/proposed/*.patch), tried on a copy of the source tree and
# measured against the build they would change. Nothing in the tree itself is touched.
#
#   bench/try_fixes.sh [-n RUNS] [-s SECONDS] BUILD RESULTS
#
# BUILD is a Release build of the tree with the benchmarks (bench/report.sh makes one).
# RESULTS gets one line per figure: key, median before, median after, unit, tab-separated:
#   turn.*          playback_turn (Google Benchmark), median of 5 runs of each build in turn, µs;
#                   turn_quickest.* the quickest of them
#   play.*          CPU share of the paced window playback, both builds side by side,
#                   each on its own Xvfb server, RUNS runs of SECONDS
#   peak_rss.*      peak resident memory of those playbacks
#   first_frame.*   start to the browser's first presented frame in a window (as measure.sh)
#   tests.*         GoogleTest cases of the patched copy that failed (0 before: the tree's own)
set -euo pipefail

usage() { echo "usage: $0 [-n RUNS] [-s SECONDS] BUILD RESULTS" >&2; exit 2; }
runs=3
seconds=20
while getopts n:s: opt; do
  case $opt in
    n) runs=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
before=$(cd "$1" && pwd)
results=$2
module=${QVEL_BENCH_MODULE:-/usr/share/games/tecnoballz/musics/area1-game.mod}
[ -r "$module" ] || { echo "$0: no module $module (apt-get install tecnoballz-data)" >&2; exit 2; }

work=$(mktemp -d /tmp/qvfixes.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "try_fixes.sh: building the patched copy" >&2
mkdir -p "$work/src"
tar -C "$repo" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/src" -xf -
for p in "$here"/proposed/*.patch; do patch -s -d "$work/src" -p1 <"$p"; done
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQVEL_BENCH=ON -DQVEL_TESTS=ON >/dev/null
cmake --build "$work/build" -j"$(nproc)" >/dev/null
after=$work/build

declare -A b a
unit_of() { case $1 in turn*) echo µs ;; play.*) echo "% of a core" ;; peak_rss.*) echo MB ;; first_frame.*) echo ms ;; *) echo cases ;; esac; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

failed_tests() {  # build -> failed GoogleTest cases of test_std and test_max
  local n=0 t
  for t in test_std test_max; do
    [ -x "$1/tests/$t" ] || continue
    n=$((n + $("$1/tests/$t" 2>/dev/null | grep '^\[  FAILED  \] [A-Za-z]' | sort -u | wc -l)))
  done
  echo $n
}
echo "try_fixes.sh: tests of the patched copy" >&2
b[tests.failed]=0
a[tests.failed]=$(failed_tests "$after")

turn_us() {  # bench -> µs of one playback_turn run
  "$1" --benchmark_filter='^playback_turn$' --benchmark_min_time=0.3 --benchmark_format=json 2>/dev/null |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["real_time"])'
}
# Before and after in turns, so that both see the same spells of the machine's other work.
for ed in std max; do
  tb="" ta=""
  for _ in 1 2 3 4 5; do
    tb="$tb $(turn_us "$before/bench/bench_$ed")"
    ta="$ta $(turn_us "$after/bench/bench_$ed")"
  done
  b[turn.$ed]=$(echo "$tb" | median)
  a[turn.$ed]=$(echo "$ta" | median)
  b[turn_quickest.$ed]=$(echo "$tb" | tr ' ' '\n' | grep -v '^$' | sort -g | head -1)
  a[turn_quickest.$ed]=$(echo "$ta" | tr ' ' '\n' | grep -v '^$' | sort -g | head -1)
done

start_xvfb() {  # file -> display in REPLY
  : >"$1"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1" 2>/dev/null &
  pids+=($!)
  REPLY_PID=$!
  for _ in $(seq 200); do [ -s "$1" ] && break; sleep 0.05; done
  REPLY=":$(tr -d '\n' <"$1")"
}
for which in before after; do
  dir=$before/dist
  [ $which = after ] && dir=$after/dist
  mkdir -p "$work/$which"
  cp -r "$dir"/. "$work/$which"/
  cp "$module" "$work/$which/TUNE.MOD"
done
export SDL_AUDIODRIVER=dummy
unset QVEL_VIDEO QVEL_AUDIO QVEL_SCRIPT QVEL_SPEED QVEL_SCALE QVEL_DRIVES QVEL_MOUSE QVEL_STATS

echo "try_fixes.sh: window playback side by side" >&2
declare -A cpu rss
for ed in q-vel q-velmax; do
  stars=$([ $ed = q-vel ] && echo 300 || echo 200)
  for _ in $(seq "$runs"); do
    declare -A prog xvfb
    for which in before after; do
      start_xvfb "$work/display.$which"
      xvfb[$which]=$REPLY_PID
      (cd "$work/$which" && DISPLAY=$REPLY QVEL_SCRIPT="wait $(((seconds + 6) * 1000)); key x" \
        exec /usr/bin/time -f %M -o "$work/rss.$which" ./$ed TUNE.MOD 22000 6 /S${stars}CVM >/dev/null 2>&1) &
      pids+=($!)
      timer=$!
      for _ in $(seq 100); do prog[$which]=$(pgrep -P $timer | head -1) && [ -n "${prog[$which]}" ] && break; sleep 0.02; done
    done
    sleep 3
    for which in before after; do
      perf stat -x, -e task-clock -p "${prog[$which]}" -o "$work/cpu.$which" -- sleep "$seconds" &
      pids+=($!)
    done
    wait "${pids[@]: -2}" || true
    for which in before after; do
      while kill -0 "${prog[$which]}" 2>/dev/null; do sleep 0.1; done
      sleep 0.2
      cpu[$which]="${cpu[$which]:-} $(awk -F, -v s="$seconds" '$3 == "task-clock" { printf "%.3f", $1 / (s * 10) }' "$work/cpu.$which")"
      rss[$which]="${rss[$which]:-} $(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss.$which")"
      kill "${xvfb[$which]}" 2>/dev/null || true
      wait "${xvfb[$which]}" 2>/dev/null || true
    done
  done
  b[play.$ed]=$(echo "${cpu[before]}" | median)
  a[play.$ed]=$(echo "${cpu[after]}" | median)
  b[peak_rss.play.$ed]=$(echo "${rss[before]}" | median)
  a[peak_rss.play.$ed]=$(echo "${rss[after]}" | median)
  cpu=()
  rss=()
done

echo "try_fixes.sh: start to first frame" >&2
cat >"$work/first_frame.py" <<'EOF'
import subprocess, sys, time
fifo, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
with open(fifo, 'rb') as frame:
    opened = time.monotonic()
    frame.read()
try:
    program.wait(timeout=30)
except subprocess.TimeoutExpired:
    program.kill()
print('%.2f' % ((opened - start) * 1000))
EOF
mkfifo "$work/frame.fifo"
start_xvfb "$work/display.first"
for ed in q-vel q-velmax; do
  for which in before after; do
    values=""
    for _ in $(seq 5); do
      values="$values $(cd "$work/$which" && DISPLAY=$REPLY QVEL_SCRIPT="frame $work/frame.fifo; wait 100; key esc" \
        python3 "$work/first_frame.py" "$work/frame.fifo" ./$ed)"
    done
    if [ $which = before ]; then b[first_frame.window.browse.$ed]=$(echo "$values" | median)
    else a[first_frame.window.browse.$ed]=$(echo "$values" | median); fi
  done
done

{
  for key in $(printf '%s\n' "${!b[@]}" | sort); do
    printf '%s\t%s\t%s\t%s\n' "$key" "${b[$key]}" "${a[$key]}" "$(unit_of "$key")"
  done
} >"$results"
