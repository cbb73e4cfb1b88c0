#!/usr/bin/env bash
# bench/thumbnailer.sh [-n RUNS] BUILD: the wall time of q-vel-thumbnailer a file (the
# whole process, as a file manager pays it), median and slowest of RUNS runs, for a MOD,
# an XM and a file that is no module, at 128 and 256 px. The goal: under 200 ms a file.
source "$(dirname "$0")/lib/common.sh"
usage="[-n RUNS] BUILD"
runs=20
options "n:runs" 1 "$@"
shift $((OPTIND - 1))
build=$(cd "$1" && pwd)
make_work_dir thumbnails
export QVEL_PROGRAM_FOLDER=$build/dist
cp "$build/dist/DEMO.MOD" "$work/demo.mod"
python3 "$repo/tests/e2e/lib/short_xm.py" "$work/short.xm" 16 49
head -c 4096 /dev/urandom >"$work/noise.mod"
printf '%-10s %5s %10s %10s\n' file size median_ms max_ms
for input in demo.mod short.xm noise.mod; do
  for size in 128 256; do
    times=()
    for _ in $(seq "$runs"); do
      start=$(date +%s%N)
      "$build/tools/q-vel-thumbnailer" -s $size "$work/$input" "$work/out.png" 2>/dev/null || true
      times+=($(( ($(date +%s%N) - start) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v f=$input -v s=$size \
      '{ t[NR] = $1 } END { printf "%-10s %5d %10.1f %10.1f\n", f, s, t[int((NR + 1) / 2)] / 1000, t[NR] / 1000 }'
  done
done
echo "goal: under 200 ms a file"
