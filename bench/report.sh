#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them, bench/measure.sh, bench/profile.sh and
# bench/compare.sh, and writes docs/performance.md with its plots in docs/images/.
#
#   bench/report.sh [-b] [-c BEFORE_COMMIT] [-l LATENCY_BEFORE] [-a SOUND_BEFORE] [-n RUNS] [-s SECONDS] [BUILD]
#
# BUILD is the build folder (default: build-bench in the source tree). RUNS and SECONDS
# go to measure.sh and compare.sh (3 and 20). compare.sh measures the tree as it was at
# BEFORE_COMMIT beside BUILD (default: $QVEL_BENCH_BEFORE, else 9cb7ef8, the tree before the
# changes that docs/performance.md describes) and keeps its build in BUILD-before.
# bench/latency.sh measures what a user feels on the tree at LATENCY_BEFORE (default:
# $QVEL_LATENCY_BEFORE, else d277acb, the tree before the responsiveness changes) and on
# BUILD, one after the other. The raw results stay in BUILD/bench-results; -b runs the
# benchmarks, the profiles, latency.sh, sound_server.sh and goals.sh alone and keeps the
# other whole-process results found there (measure.sh's and compare.sh's).
# bench/sound_server.sh and bench/goals.sh measure the tree at SOUND_BEFORE (default:
# $QVEL_SOUND_BEFORE, else 7c01355, the tree before the sound server came into the
# benchmarks and the changes that followed) and BUILD, each on a sound server of its own
# (sound.before.txt, sound.after.txt, goals.txt); that tree's build is BUILD-sound-before.
# The whole-process figures play every program to a sound server of its own.
# QVEL_BENCH_JOBS: the build's parallel jobs (default: every core).
# Needs: libbenchmark-dev, perf (linux-perf), xvfb, xdotool, pv, openmpt123, opencubicplayer,
# xmp, tecnoballz-data (the module), gnuplot-nox, python3, pulseaudio, pulseaudio-utils.
source "$(dirname "$0")/lib/common.sh"

usage="[-b] [-c BEFORE_COMMIT] [-l LATENCY_BEFORE] [-a SOUND_BEFORE] [-n RUNS] [-s SECONDS] [BUILD]"
runs=3
seconds=20
benchmarks_only=0
before=${QVEL_BENCH_BEFORE:-9cb7ef8}
latency_before=${QVEL_LATENCY_BEFORE:-d277acb}
sound_before=${QVEL_SOUND_BEFORE:-7c01355}
jobs=${QVEL_BENCH_JOBS:-$(nproc)}
options "a:sound_before b=benchmarks_only c:before l:latency_before n:runs s:seconds" 0- "$@"
shift $((OPTIND - 1))
here=$bench_dir
build=${1:-$repo/build-bench}
need_as "apt-get install gnuplot-nox" gnuplot

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQVEL_BENCH=ON -DQVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
build=$(cd "$build" && pwd)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
raw=$build/bench-results
if [ $benchmarks_only = 1 ]; then
  [ -s "$raw/measure.tsv" ] || { echo "$0: -b needs the results of an earlier full run in $raw" >&2; exit 2; }
  rm -f "$raw"/bench_*.json "$raw"/x11_*.json "$raw"/latency.*
else
  rm -rf "$raw"
fi
mkdir -p "$raw"

# Each benchmark 5 times, the repetitions of all benchmarks in random order, so that a
# spell of the machine's other work hits one repetition of many rather than all of one.
interleave=--benchmark_enable_random_interleaving=true
for ed in std max; do
  echo "report.sh: benchmarks of bench_$ed" >&2
  "$build/bench/bench_$ed" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true $interleave \
    --benchmark_min_time=0.3 --benchmark_out="$raw/bench_$ed.json" --benchmark_out_format=json >"$raw/bench_$ed.txt"
done

# The window's presentation once more on a real X server: the hand-over to it included.
echo "report.sh: presentation under Xvfb" >&2
source "$here/xvfb.sh"
start_xvfb "$raw/display"
xvfb=$REPLY_PID display=$REPLY
trap 'kill $xvfb 2>/dev/null || true' EXIT
# The benchmarks close the window and open another when the scale changes; now and then
# the X server drops a client that connects the moment another has left, a repetition
# finds no window and libbenchmark gives up on the run. Such a run is made again.
for ed in std max; do
  for try in 1 2 3; do
    DISPLAY=$display SDL_VIDEODRIVER=x11 "$build/bench/bench_$ed" \
      --benchmark_filter=window_present --benchmark_repetitions=5 --benchmark_report_aggregates_only=true $interleave \
      --benchmark_min_time=0.3 --benchmark_out="$raw/x11_$ed.json" --benchmark_out_format=json \
      >"$raw/x11_$ed.txt" 2>"$raw/x11_$ed.err" && break
    echo "report.sh: the presentation under Xvfb failed for bench_$ed, try $try (see $raw/x11_$ed.err)" >&2
    rm -f "$raw/x11_$ed.json"
    sleep 1
  done
done
kill $xvfb 2>/dev/null || true
wait $xvfb 2>/dev/null || true
trap - EXIT

echo "report.sh: profiles" >&2
rm -rf "$raw/profiles"
"$here/profile.sh" -s 10 "$build/dist" "$raw/profiles"
if [ $benchmarks_only = 0 ]; then
  "$here/measure.sh" -n "$runs" -s "$seconds" "$build/dist" "$raw/measure.tsv"
  "$here/compare.sh" -n "$runs" -s "$seconds" -k "$build-before" "$before" "$build" "$raw/compare.tsv"
fi

# What a user feels, before and after: the tree at LATENCY_BEFORE built beside this one.
home=$build-latency-before
if [ "$(cat "$home/commit" 2>/dev/null)" != "$latency_before" ]; then
  echo "report.sh: the tree at $latency_before for latency.sh" >&2
  rm -rf "$home" && mkdir -p "$home/src"
  git -C "$repo" archive "$latency_before" | tar -C "$home/src" -xf -
fi
cmake -S "$home/src" -B "$home/build" -DCMAKE_BUILD_TYPE=Release -DQVEL_TESTS=OFF >/dev/null
cmake --build "$home/build" -j"$jobs" >/dev/null
echo "$latency_before" >"$home/commit"
"$here/latency.sh" -o "$raw/latency.before.txt" -n 2 -s 6 "$home/build/dist" 10 >/dev/null
"$here/latency.sh" -o "$raw/latency.after.txt" -n 2 -s 6 "$build/dist" 10 >/dev/null
# The sound where users listen (a PulseAudio daemon of its own) and the goals that set one
# benchmark beside another, on the tree before those changes and on this one.
sound_home=$build-sound-before
if [ "$(cat "$sound_home/commit" 2>/dev/null)" != "$sound_before" ]; then
  echo "report.sh: the tree at $sound_before for sound_server.sh and goals.sh" >&2
  rm -rf "$sound_home" && mkdir -p "$sound_home/src"
  git -C "$repo" archive "$sound_before" | tar -C "$sound_home/src" -xf -
fi
cmake -S "$sound_home/src" -B "$sound_home/build" -DCMAKE_BUILD_TYPE=Release -DQVEL_BENCH=ON -DQVEL_TESTS=OFF >/dev/null
cmake --build "$sound_home/build" -j"$jobs" >/dev/null
echo "$sound_before" >"$sound_home/commit"
echo "report.sh: sound_server.sh before and after" >&2
"$here/sound_server.sh" -o "$raw/sound.before.txt" -n 2 "$sound_home/build/dist" >/dev/null
"$here/sound_server.sh" -o "$raw/sound.after.txt" -n 2 "$build/dist" >/dev/null
echo "report.sh: goals.sh before and after" >&2
"$here/goals.sh" -b "$sound_home/build" -o "$raw/goals.txt" "$build" 3 >/dev/null

# What the figures were taken on (with -b, the whole-process figures keep their own runs).
if [ $benchmarks_only = 1 ] && [ -s "$raw/machine.txt" ]; then
  runs=$(sed -n 's/^runs=//p' "$raw/machine.txt")
  before=$(sed -n 's/^before=//p' "$raw/machine.txt")
  seconds=$(sed -n 's/^seconds=//p' "$raw/machine.txt")
fi
{
  echo "cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
  echo "cores=$(nproc)"
  echo "kernel=$(uname -r)"
  echo "compiler=$(c++ --version | head -1)"
  echo "sdl=$(pkg-config --modversion sdl2)"
  echo "libopenmpt=$(pkg-config --modversion libopenmpt)"
  echo "openmpt123=$(openmpt123 --short-version 2>/dev/null | head -1)"
  echo "ocp=$(dpkg-query -W -f '${Version}' opencubicplayer 2>/dev/null || echo unknown)"
  echo "commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  git -C "$repo" diff --quiet HEAD -- src CMakeLists.txt 2>/dev/null || echo "dirty=1"
  echo "date=$(date -u +%Y-%m-%d)"
  # compare.sh has made sure it names a commit.
  echo "before=$(git -C "$repo" rev-parse --short "$before^{commit}" 2>/dev/null || echo "$before")"
  echo "latency_before=$(git -C "$repo" rev-parse --short "$latency_before^{commit}" 2>/dev/null || echo "$latency_before")"
  echo "sound_before=$(git -C "$repo" rev-parse --short "$sound_before^{commit}" 2>/dev/null || echo "$sound_before")"
  echo "load=$load_start"
  echo "runs=$runs"
  echo "seconds=$seconds"
} >"$raw/machine.txt"

python3 "$here/performance_report.py" "$raw" "$repo/docs/performance.md" "$repo/docs/images"
echo "report.sh: wrote $repo/docs/performance.md" >&2
