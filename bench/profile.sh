#!/usr/bin/env bash
# Where the time goes: perf profiles of the whole process in the cases measure.sh times.
#
#   bench/profile.sh [-s SECONDS] DIST OUTDIR
#
# Each case runs in a window on an Xvfb server of the script's own, its sound to a
# PulseAudio daemon of the script's own with a null sink (tests/e2e/lib/pulse.sh), and is
# sampled by perf record -p for SECONDS once it has settled; OUTDIR/<case>.txt gets the
# share of each thread, library and function. Cases: the paced playback of each edition
# with every effect on, the idle browser, latency.sh's playback at QVEL_SCALE=1, and the
# first listing of a 100,000-file folder. Besides, OUTDIR/rss.<edition>.txt lists the
# mappings that hold most of the window playback's resident memory.
source "$(dirname "$0")/lib/common.sh"

usage="[-s SECONDS] DIST OUTDIR"
seconds=10
options "s:seconds" 2 "$@"
shift $((OPTIND - 1))
dist=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
need_module
need pulseaudio pactl

make_work_dir profile
cp -r "$dist"/. "$work"/
cp "$module" "$work/TUNE.MOD"
unset_host_settings
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qvel-bench-no-session-bus
source "$repo/tests/e2e/lib/pulse.sh"
on_cleanup pulse_stop
pulse_start "$work/pulse" || exit 1

source "$bench_dir/xvfb.sh"
start_xvfb "$work/display"
export DISPLAY=$REPLY

# The top of a report, lines of at least 0.5 %, C++ names cut to a line.
top() {  # sort-keys
  perf report -i "$work/perf.data" --stdio --no-children --sort "$1" -g none 2>/dev/null |
    awk '/^ +[0-9.]+%/ { if ($1 + 0 >= 0.5 && n++ < 25) print substr($0, 1, 110) }'
}

profile() {  # case program arguments...
  local name=$1
  shift
  (cd "$work" && QVEL_SCRIPT="wait $(((seconds + 5) * 1000)); key esc; key x" exec "$@" >/dev/null 2>&1) &
  local p=$!
  pids+=("$p")
  sleep 3
  if [ -n "${rss_of:-}" ]; then
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = $6 == "" ? "[anonymous]" : $6 } /^Rss:/ { rss[name] += $2 }
         END { for (n in rss) if (rss[n] >= 512) printf "%8d kB  %s\n", rss[n], n }' "/proc/$p/smaps" |
      sort -rn >"$out/rss.$rss_of.txt"
  fi
  perf record -o "$work/perf.data" -F 2000 -g -p "$p" -- sleep "$seconds" >/dev/null 2>&1
  {
    echo "# $name: perf record -F 2000 -p, $seconds s, $(perf report -i "$work/perf.data" --stdio 2>/dev/null | awk '/^# Samples:/ { print $3, "samples" }')"
    echo "## by thread and library"
    top comm,dso
    echo "## by function"
    top sym
  } >"$out/$name.txt"
  kill -KILL "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
}

rss_of=q-vel profile play.q-vel ./q-vel TUNE.MOD 22000 6 /S300CVM
rss_of=q-velmax profile play.q-velmax ./q-velmax TUNE.MOD 22000 6 /S200CVM
rss_of= profile idle.q-vel ./q-vel
rss_of= profile idle.q-velmax ./q-velmax
# latency.sh's window playback at the smallest scale, where its ratio to the floor is largest.
for ed in q-vel q-velmax; do rss_of= profile scale1.$ed env QVEL_SCALE=1 ./$ed TUNE.MOD 22000 6 /S100CV; done

# The first listing of a 100,000-file folder (latency.sh's listing.first), headless: the
# whole run from exec to the end of the listing, perf record of the command itself.
python3 "$(dirname "$0")/make_folder.py" "$work/big"
cp "$work"/{q-vel,q-velmax,Q-VEL.OVL,q-vel.ini,q-velmax.ini} "$work/big"/
for ed in q-vel q-velmax; do
  (cd "$work/big" && QVEL_VIDEO=none QVEL_SCRIPT="key esc" perf record -o "$work/perf.data" -F 2000 -g -- ./$ed \
    >/dev/null 2>&1) || true
  {
    echo "# listing.$ed: perf record -F 2000 of the whole run, $(perf report -i "$work/perf.data" --stdio 2>/dev/null | awk '/^# Samples:/ { print $3, "samples" }')"
    echo "## by thread and library"
    top comm,dso
    echo "## by function"
    top sym
  } >"$out/listing.$ed.txt"
done
