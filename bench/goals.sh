#!/usr/bin/env bash
# The goals that set one benchmark beside another of the same run, as the median of RUNS
# runs (default 5) of each benchmark, the two of a pair in one process one after the other
# (the machine may be busy: the medians, not the quickest):
#
#   bench/goals.sh [-x] [-b BEFORE] [-o RESULTS] BUILD [RUNS]
#
# present.S.scaleK  `window_present` of screen S (320x200: q-vel's playback, 640x480:
#                   q-velmax's, text80x50: the browser) at scale K over `window_present_floor`
#                   at K (memcpy of a prepared picture into a window surface of that size and
#                   its update): at most 1.3 x at scales 1 and 2. SDL's offscreen driver (the
#                   presenting alone), or with -x an Xvfb of its own and SDL's X11 driver
#                   (the X server's share too, which moves much more from run to run)
# listing.200k      `list_directory/cold` of 200,000 files over 100,000: at most 2.2 x;
# listing.changed.200k  the same of `list_directory/changed` (a folder changed a moment ago)
#
# BUILD is a build with -DQVEL_BENCH=ON (build-bench). One line per goal, "name value
# goal verdict", printed and written to RESULTS; every run's value to RESULTS.runs. With
# -b, BEFORE (an earlier tree's bench build) is measured in the same rounds, its run
# before BUILD's in each, and its figure goes first: "name before after goal verdict".
source "$(dirname "$0")/lib/common.sh"
usage="[-x] [-b BEFORE] [-o RESULTS] BUILD [RUNS]"
x11=0 out= before=
options "x=x11 b:before o:out" 1- "$@"
shift $((OPTIND - 1))
bench=$1/bench/bench_std
before=${before:+$before/bench/bench_std}
runs=${2:-5}
for b in "$bench" ${before:+"$before"}; do
  [ -x "$b" ] || cannot_start "no $b (configure with -DQVEL_BENCH=ON)"
done
make_work_dir goals
if [ "$x11" = 1 ]; then
  . "$bench_dir/xvfb.sh"
  start_xvfb "$work/display"
  export DISPLAY=$REPLY SDL_VIDEODRIVER=x11
fi

run() {  # BENCH TAG FILTER: every benchmark it picks, "TAG/name microseconds" per line, the median of 3
  "$1" --benchmark_filter="$3" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") == "median":
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        print(sys.argv[1] + "/" + b["run_name"], b["real_time"] * scale)' "$2"
}
: >"$work/runs"
for i in $(seq "$runs"); do
  for tag in ${before:+before} after; do
    b=$bench
    [ "$tag" = after ] || b=$before
    run "$b" $tag '^window_present(_floor)?/(screen:[0-2]/)?scale:[12]$' >>"$work/runs"
    run "$b" $tag '^list_directory/(cold|changed)/files:(100000|200000)$' >>"$work/runs"
  done
done
python3 - "$work/runs" ${before:+before} >"$work/goals" <<'PY'
import statistics, sys
values = {}
tags = (["before"] if len(sys.argv) > 2 else []) + ["after"]
for line in open(sys.argv[1]):
    name, v = line.split()
    values.setdefault(name, []).append(float(v))
screens = {"0": "320x200", "1": "640x480", "2": "text80x50"}
rows = []
def ratio(name, over, under, goal):
    row = [name]
    for tag in tags:
        a, b = values.get(tag + "/" + over, []), values.get(tag + "/" + under, [])
        runs = [x / y for x, y in zip(a, b)]
        m = statistics.median(runs) if runs else float("nan")
        row.append("%.2f" % m)
        print("#runs", tag, name, " ".join("%.3f" % r for r in runs))
    row += ["x (goal <= %.1f x)" % goal, "pass" if float(row[-1]) <= goal else "miss"]
    rows.append(row)
for scale in ("1", "2"):
    for s, what in screens.items():
        ratio("present.%s.scale%s" % (what, scale), "window_present/screen:%s/scale:%s" % (s, scale),
              "window_present_floor/scale:%s" % scale, 1.3)
ratio("listing.200k", "list_directory/cold/files:200000", "list_directory/cold/files:100000", 2.2)
ratio("listing.changed.200k", "list_directory/changed/files:200000", "list_directory/changed/files:100000", 2.2)
for name in sorted(values):
    print("#median", name, "%.2f" % statistics.median(values[name]), "us")
for r in rows:
    print(" ".join(r))
PY
grep -v '^#' "$work/goals"
if [ -n "$out" ]; then
  grep -v '^#' "$work/goals" >"$out"
  grep '^#' "$work/goals" | cut -c2- >"$out.runs"
fi
