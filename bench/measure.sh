#!/usr/bin/env bash
# Whole-process measurements of the built programs with public tools: perf stat
# (task-clock), /usr/bin/time (peak memory), Xvfb, xdotool.
#
#   bench/measure.sh [-n RUNS] [-s SECONDS] DIST [RESULTS]
#
# DIST is a built program folder (build/dist). RESULTS (default: standard output) gets one
# line per figure: key, median over the runs, unit, then every run's value, tab-separated.
# Each figure is the median of RUNS runs (at least 3). What is measured, and how:
#
# play.*       CPU share of one core over SECONDS of paced playback with every effect on
#              (most stars, colour cycling, volume colouring, module information), in a
#              window on its own Xvfb server. Beside it, in the same run and at the same
#              time: openmpt123 (the same engine, sound only) rendering the same module at
#              the same rate, its raw output read at the real-time rate by pv -L, and
#              ocp-sdl2 showing its scopes (its quiet output devpNone: its SDL audio
#              output ends the process on loading a module under SDL's dummy driver).
#              The programs' audio goes to SDL's dummy driver, which takes it in real time.
#              perf stat -p counts every thread of the process for SECONDS once it runs.
# ratio.*      q-vel's share over the other program's, per run, then the median.
# idle.*       CPU share of the browser left alone in a window for SECONDS.
# xvfb.*       the CPU share of the X server that shows that program: drawing the window
#              costs the server too, outside the program's own figure.
# first_frame.* milliseconds from starting the process to its first presented frame: the
#              input script's first command, "frame FIFO", runs right after the first
#              refresh is presented; a reader blocked on the FIFO notes the time it opens.
#              The key that ends a playback comes a second later: one pressed before the
#              loop runs is taken by the wait for the starting key's release.
#              Headless (virtual clock) and in a window under Xvfb.
# peak_rss.*   /usr/bin/time's maximum resident set size of the window playback, of the
#              idle browser, and of a headless playback (no window, no sound device).
# turns.*      playback-loop turns per second over 5 s, unpaced (QVEL_SPEED=max) and
#              headless, as the machine counts them (QVEL_STATS=1: port 60h reads).
# fps.*        frames presented per second in the window playback (QVEL_STATS=1): the
#              pacing at work, 70 in 320x200, 60 in 640x480.
source "$(dirname "$0")/lib/common.sh"

usage="[-n RUNS] [-s SECONDS] DIST [RESULTS]"
runs=3
seconds=20
options "n:runs s:seconds" 1- "$@"
shift $((OPTIND - 1))
[ "$runs" -ge 3 ] || cannot_start "at least 3 runs"
dist=$(cd "$1" && pwd)
results=${2:-/dev/stdout}
need perf Xvfb xdotool pv openmpt123 ocp-sdl2 python3
need_as "apt-get install time" /usr/bin/time
need_module
rate=22000
card=6                       # Sound Blaster Pro: stereo, 8 bits
settle=3                     # seconds from start to the measured window

make_work_dir bench
mkdir -p "$work/prog" "$work/ocp/home" "$work/log"
cp -r "$dist"/. "$work/prog"/
cp "$module" "$work/prog/TUNE.MOD"
cp "$module" "$work/ocp/TUNE.MOD"
export SDL_AUDIODRIVER=dummy
unset_host_settings

declare -A values  # key -> space-separated values of the runs
declare -A units
note() { values[$1]="${values[$1]:-} $2"; units[$1]=$3; }

source "$bench_dir/xvfb.sh"
stop() { kill -KILL "$@" 2>/dev/null || true; }

# CPU share (percent of one core) of the processes over SECONDS, measured at the same
# time; one result file per process.
measure_cpu() {  # name=pid ...
  local jobs=() item
  for item in "$@"; do
    perf stat -x, -e task-clock -p "${item#*=}" -o "$work/cpu.${item%%=*}" -- sleep "$seconds" &
    jobs+=($!)
  done
  wait "${jobs[@]}" || true
}
cpu_share() {  # name -> percent
  awk -F, -v s="$seconds" '$3 == "task-clock" { printf "%.3f", $1 / (s * 10) }' "$work/cpu.$1"
}

child_of() {  # pid -> its first child (the program under /usr/bin/time)
  local c=""
  for _ in $(seq 100); do c=$(pgrep -P "$1" | head -1) && [ -n "$c" ] && break; sleep 0.02; done
  echo "$c"
}

stars_of() { [ "$1" = q-vel ] && echo 300 || echo 200; }

# ---- paced playback beside openmpt123 and ocp-sdl2; the idle browser ----

play_run() {
  local run=$1 d_std d_max d_ocp x_std x_max x_ocp
  start_xvfb "$work/display.std"; d_std=$REPLY; x_std=$REPLY_PID
  start_xvfb "$work/display.max"; d_max=$REPLY; x_max=$REPLY_PID
  start_xvfb "$work/display.ocp"; d_ocp=$REPLY; x_ocp=$REPLY_PID

  # ocp-sdl2 first: it is driven to its scopes through its own file selector.
  (cd "$work/ocp" && HOME="$work/ocp/home" DISPLAY=$d_ocp exec ocp-sdl2 -spdevpnone >"$work/log/ocp.$run" 2>&1) &
  local ocp=$!
  pids+=("$ocp")
  timeout 30 env DISPLAY=$d_ocp xdotool search --sync --name "Open Cubic Player" >/dev/null ||
    echo "measure.sh: ocp-sdl2 opened no window (see $work/log/ocp.$run)" >&2
  sleep 1
  local w
  w=$(DISPLAY=$d_ocp xdotool search --name "Open Cubic Player" | head -1) || true
  if [ -n "$w" ]; then
    DISPLAY=$d_ocp xdotool type --window "$w" --delay 50 tune || true
    DISPLAY=$d_ocp xdotool key --window "$w" Return || true
    sleep 1.5
    DISPLAY=$d_ocp xdotool key --window "$w" o || true
  fi
  sleep 1

  local total_ms=$(((settle + seconds + 3) * 1000)) ed
  declare -A prog
  for ed in q-vel q-velmax; do
    local d=$d_std
    [ $ed = q-velmax ] && d=$d_max
    (cd "$work/prog" && DISPLAY=$d QVEL_STATS=1 QVEL_SCRIPT="wait $total_ms; key x" exec /usr/bin/time -f "%M" -o "$work/rss.play.$ed.$run" \
      ./$ed TUNE.MOD $rate $card /S$(stars_of $ed)CVM >/dev/null 2>"$work/log/play.$ed.$run") &
    pids+=($!)
    prog[$ed]=$(child_of $!)
  done
  mkfifo "$work/pcm.$run"
  pv -q -L $((rate * 4)) <"$work/pcm.$run" >/dev/null &
  local pv=$!
  pids+=("$pv")
  openmpt123 --batch --quiet --stdout --samplerate $rate --channels 2 --no-float --filter 1 --stereo 200 \
    --repeat -1 "$work/prog/TUNE.MOD" <&- >"$work/pcm.$run" 2>/dev/null &
  local openmpt=$!
  pids+=("$openmpt")
  sleep "$settle"
  measure_cpu q-vel="${prog[q-vel]}" q-velmax="${prog[q-velmax]}" openmpt123=$openmpt pv=$pv ocp=$ocp \
    xvfb.q-vel=$x_std xvfb.q-velmax=$x_max xvfb.ocp=$x_ocp
  stop $openmpt $pv $ocp
  wait $openmpt $pv $ocp 2>/dev/null || true
  for p in "${prog[@]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
  sleep 0.5

  local o=$(cpu_share openmpt123) c=$(cpu_share ocp)
  note play.openmpt123 "$o" "% of a core"
  note play.pv "$(cpu_share pv)" "% of a core"
  note play.ocp-sdl2 "$c" "% of a core"
  note xvfb.ocp-sdl2 "$(cpu_share xvfb.ocp)" "% of a core"
  for ed in q-vel q-velmax; do
    local q=$(cpu_share $ed)
    note play.$ed "$q" "% of a core"
    note xvfb.play.$ed "$(cpu_share xvfb.$ed)" "% of a core"
    note ratio.$ed/ocp-sdl2 "$(awk -v a="$q" -v b="$c" 'BEGIN { printf "%.3f", a / b }')" "x"
    note ratio.$ed/openmpt123 "$(awk -v a="$q" -v b="$o" 'BEGIN { printf "%.3f", a / b }')" "x"
    note peak_rss.play.$ed "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss.play.$ed.$run")" "MB"
    note fps.play.$ed "$(stats_fps "$work/log/play.$ed.$run")" "frames/s"
  done

  # The browsers, alone in their windows, on the same servers.
  for ed in q-vel q-velmax; do
    local d=$d_std
    [ $ed = q-velmax ] && d=$d_max
    (cd "$work/prog" && DISPLAY=$d QVEL_SCRIPT="wait $total_ms; key esc" exec /usr/bin/time -f "%M" -o "$work/rss.browse.$ed.$run" \
      ./$ed >/dev/null 2>"$work/log/browse.$ed.$run") &
    pids+=($!)
    prog[$ed]=$(child_of $!)
  done
  sleep "$settle"
  measure_cpu q-vel="${prog[q-vel]}" q-velmax="${prog[q-velmax]}" xvfb.q-vel=$x_std xvfb.q-velmax=$x_max
  for p in "${prog[q-vel]}" "${prog[q-velmax]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
  for ed in q-vel q-velmax; do
    note idle.$ed "$(cpu_share $ed)" "% of a core"
    note xvfb.idle.$ed "$(cpu_share xvfb.$ed)" "% of a core"
    note peak_rss.browse.$ed "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss.browse.$ed.$run")" "MB"
  done
  stop $x_std $x_max $x_ocp
  wait $x_std $x_max $x_ocp 2>/dev/null || true
}

# ---- start to the first presented frame ----


first_frame_runs() {
  local x d ed how fifo="$work/frame.fifo"
  start_xvfb "$work/display.first"; d=$REPLY; x=$REPLY_PID
  mkfifo "$fifo"
  for _ in $(seq "$runs"); do
    for ed in q-vel q-velmax; do
      for how in headless window; do
        local video=none
        [ $how = window ] && video=window
        note first_frame.$how.browse.$ed "$(cd "$work/prog" && DISPLAY=$d QVEL_VIDEO=$video \
          QVEL_SCRIPT="frame $fifo; wait 100; key esc" python3 "$bench_dir/first_frame.py" "$fifo" ./$ed)" ms
        note first_frame.$how.play.$ed "$(cd "$work/prog" && DISPLAY=$d QVEL_VIDEO=$video \
          QVEL_SCRIPT="frame $fifo; wait 1000; key x" python3 "$bench_dir/first_frame.py" "$fifo" \
          ./$ed TUNE.MOD $rate $card /S$(stars_of $ed)CVM)" ms
      done
    done
  done
  stop $x
  wait $x 2>/dev/null || true
}

# ---- turns per second, unpaced ----

# QVEL_STATS=1 has the machine count its port 60h reads (one a turn of the playback loop)
# and say at the end how many a second of the run.
stats_rate() {  # stats-file -> reads per second
  sed -n 's/.* port 60h reads (\([0-9]*\)\/s).*/\1/p' "$1" | tail -1
}
stats_fps() {  # stats-file -> frames presented per second
  sed -n 's/.*: \([0-9.]*\) s, \([0-9]*\) frames presented.*/\1 \2/p' "$1" | tail -1 | awk '{ if ($1 > 0) printf "%.1f", $2 / $1 }'
}

turns_runs() {
  local ed
  for _ in $(seq "$runs"); do
    for ed in q-vel q-velmax; do
      (cd "$work/prog" && QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SPEED=max QVEL_STATS=1 QVEL_SCRIPT="wait 5000; key x" \
        ./$ed TUNE.MOD $rate $card /S$(stars_of $ed)CV >/dev/null 2>"$work/stats.turns") || true
      note turns.$ed "$(stats_rate "$work/stats.turns")" "turns/s"
    done
  done
}

headless_rss_runs() {
  local ed
  for _ in $(seq "$runs"); do
    for ed in q-vel q-velmax; do
      (cd "$work/prog" && QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SCRIPT="wait 5000; key x" \
        /usr/bin/time -f "%M" -o "$work/rss.headless" ./$ed TUNE.MOD $rate $card /S$(stars_of $ed)CVM >/dev/null 2>&1) || true
      note peak_rss.headless.$ed "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss.headless")" "MB"
    done
  done
}

for run in $(seq "$runs"); do
  echo "measure.sh: run $run of $runs: playback and browser, $seconds s" >&2
  play_run "$run"
done
echo "measure.sh: start to first frame" >&2
first_frame_runs
echo "measure.sh: turns per second" >&2
turns_runs
headless_rss_runs

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
{
  for key in $(printf '%s\n' "${!values[@]}" | sort); do
    printf '%s\t%s\t%s\t%s\n' "$key" "$(echo "${values[$key]}" | median)" "${units[$key]}" "$(echo ${values[$key]})"
  done
} >"$results"
