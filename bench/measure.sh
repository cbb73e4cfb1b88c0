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
#              time: openmpt123 (the same engine, sound only) and xmp playing the same
#              module at the same rate, and ocp-sdl2 showing its scopes (its SDL 2 output).
#              Every player's sound goes to a PulseAudio daemon of its own with a null
#              sink (tests/e2e/lib/pulse.sh), as on a desktop; the windowed programs' through
#              SDL's pulseaudio backend. perf stat -p counts every thread of the process for
#              SECONDS once it runs.
# server.play.* the CPU share of that player's sound server meanwhile, less the same
#              server's share before the player started: its work for the one stream.
# total.play.* the player's share and its server's, added.
# ratio.*      q-vel's share over the other program's, per run, then the median
#              (ratio.total.*: program + server over the peer's program + server).
# idle.*       CPU share of the browser left alone in a window for SECONDS (its sound
#              server's share: server.idle.*; both: total.idle.*).
# xvfb.*       the CPU share of the X server that shows that program: drawing the window
#              costs the server too, outside the program's own figure.
# first_frame.* milliseconds from starting the process to its first presented frame: the
#              input script's first command, "frame FIFO", runs right after the first
#              refresh is presented; a reader blocked on the FIFO notes the time it opens.
#              The key that ends a playback comes a second later: one pressed before the
#              loop runs is taken by the wait for the starting key's release.
#              Headless (virtual clock) and in a window under Xvfb, its sound to a
#              PulseAudio daemon of its own.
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
need perf Xvfb xdotool openmpt123 ocp-sdl2 xmp pulseaudio pactl python3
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
# A player with no server of its own (the headless runs) has SDL's dummy driver.
export SDL_AUDIODRIVER=dummy
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qvel-bench-no-session-bus
unset_host_settings

declare -A values  # key -> space-separated values of the runs
declare -A units
note() { values[$1]="${values[$1]:-} $2"; units[$1]=$3; }

source "$bench_dir/xvfb.sh"
source "$bench_dir/../tests/e2e/lib/pulse.sh"
# A sound server for each player, side by side: server_of[NAME] is its PID, sound_env[NAME]
# the environment that sends a player's sound to it.
declare -A server_of sound_env
start_server() {  # NAME DIR
  pulse_aside "$2" || exit 1
  server_of[$1]=$REPLY_PID
  sound_env[$1]=$REPLY
  pids+=("$REPLY_PID")
}
stop() { kill -KILL "$@" 2>/dev/null || true; }

# CPU share (percent of one core) of the processes over SECONDS, measured at the same
# time; one result file per process.
measure_cpu() {  # name=pid ... (over SECONDS, or over $span when it is set)
  local jobs=() item
  for item in "$@"; do
    perf stat -x, -e task-clock -p "${item#*=}" -o "$work/cpu.${item%%=*}" -- sleep "${span:-$seconds}" &
    jobs+=($!)
  done
  wait "${jobs[@]}" || true
}
cpu_share() {  # name [seconds] -> percent
  awk -F, -v s="${2:-$seconds}" '$3 == "task-clock" { printf "%.3f", $1 / (s * 10) } END { if (!NR) print "" }' "$work/cpu.$1"
}
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
over() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "" }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { v = a - b; printf "%.3f", v < 0 ? 0 : v }'; }

child_of() {  # pid -> its first child (the program under /usr/bin/time)
  local c=""
  for _ in $(seq 100); do c=$(pgrep -P "$1" | head -1) && [ -n "$c" ] && break; sleep 0.02; done
  echo "$c"
}

stars_of() { [ "$1" = q-vel ] && echo 300 || echo 200; }

# ---- paced playback beside ocp-sdl2, openmpt123 and xmp, each on its sound server; the idle browser ----

play_run() {
  local run=$1 d_std d_max d_ocp x_std x_max x_ocp name
  start_xvfb "$work/display.std"; d_std=$REPLY; x_std=$REPLY_PID
  start_xvfb "$work/display.max"; d_max=$REPLY; x_max=$REPLY_PID
  start_xvfb "$work/display.ocp"; d_ocp=$REPLY; x_ocp=$REPLY_PID
  for name in q-vel q-velmax ocp-sdl2 openmpt123 xmp; do start_server $name "$work/pulse.$name.$run"; done
  # Each server's share with no stream yet, taken off its share under the player.
  local servers=()
  for name in "${!server_of[@]}"; do servers+=("server.$name=${server_of[$name]}"); done
  span=2 measure_cpu "${servers[@]}"
  declare -A server_idle
  for name in "${!server_of[@]}"; do server_idle[$name]=$(cpu_share server.$name 2); done

  # ocp-sdl2 first: it is driven to its scopes through its own file selector.
  (cd "$work/ocp" && HOME="$work/ocp/home" DISPLAY=$d_ocp exec env ${sound_env[ocp-sdl2]} ocp-sdl2 -spdevpsdl2 \
    >"$work/log/ocp.$run" 2>&1) &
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
    (cd "$work/prog" && DISPLAY=$d QVEL_STATS=1 QVEL_SCRIPT="wait $total_ms; key x" exec env ${sound_env[$ed]} \
      /usr/bin/time -f "%M" -o "$work/rss.play.$ed.$run" \
      ./$ed TUNE.MOD $rate $card /S$(stars_of $ed)CVM >/dev/null 2>"$work/log/play.$ed.$run") &
    pids+=($!)
    prog[$ed]=$(child_of $!)
  done
  env ${sound_env[openmpt123]} openmpt123 --batch --quiet --samplerate $rate --channels 2 --filter 1 --stereo 200 \
    --repeat -1 "$work/prog/TUNE.MOD" </dev/null >/dev/null 2>"$work/log/openmpt123.$run" &
  local openmpt=$!
  pids+=("$openmpt")
  env ${sound_env[xmp]} xmp --quiet --nocmd --norc --driver pulseaudio --frequency $rate --loop "$work/prog/TUNE.MOD" \
    </dev/null >/dev/null 2>"$work/log/xmp.$run" &
  local xmp=$!
  pids+=("$xmp")
  sleep "$settle"
  servers=()
  for name in "${!server_of[@]}"; do servers+=("server.$name=${server_of[$name]}"); done
  measure_cpu q-vel="${prog[q-vel]}" q-velmax="${prog[q-velmax]}" openmpt123=$openmpt xmp=$xmp ocp-sdl2=$ocp \
    xvfb.q-vel=$x_std xvfb.q-velmax=$x_max xvfb.ocp=$x_ocp "${servers[@]}"
  stop $openmpt $xmp $ocp
  wait $openmpt $xmp $ocp 2>/dev/null || true
  for p in "${prog[@]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
  sleep 0.5

  declare -A total
  for name in q-vel q-velmax ocp-sdl2 openmpt123 xmp; do
    local own=$(cpu_share $name) srv=$(less "$(cpu_share server.$name)" "${server_idle[$name]}")
    note play.$name "$own" "% of a core"
    note server.play.$name "$srv" "% of a core"
    total[$name]=$(add "$own" "$srv")
    note total.play.$name "${total[$name]}" "% of a core"
  done
  note xvfb.ocp-sdl2 "$(cpu_share xvfb.ocp)" "% of a core"
  for ed in q-vel q-velmax; do
    local q=$(cpu_share $ed) peer
    note xvfb.play.$ed "$(cpu_share xvfb.$ed)" "% of a core"
    for peer in ocp-sdl2 openmpt123 xmp; do
      note ratio.$ed/$peer "$(over "$q" "$(cpu_share $peer)")" "x"
      note ratio.total.$ed/$peer "$(over "${total[$ed]}" "${total[$peer]}")" "x"
    done
    note ratio.server.$ed/openmpt123 "$(over "$(cpu_share server.$ed)" "$(cpu_share server.openmpt123)")" "x"
    note peak_rss.play.$ed "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss.play.$ed.$run")" "MB"
    note fps.play.$ed "$(stats_fps "$work/log/play.$ed.$run")" "frames/s"
  done

  # The browsers, alone in their windows, on the same X and sound servers (a fresh
  # process: no playback before it).
  for ed in q-vel q-velmax; do
    local d=$d_std
    [ $ed = q-velmax ] && d=$d_max
    (cd "$work/prog" && DISPLAY=$d QVEL_SCRIPT="wait $total_ms; key esc" exec env ${sound_env[$ed]} \
      /usr/bin/time -f "%M" -o "$work/rss.browse.$ed.$run" ./$ed >/dev/null 2>"$work/log/browse.$ed.$run") &
    pids+=($!)
    prog[$ed]=$(child_of $!)
  done
  sleep "$settle"
  measure_cpu q-vel="${prog[q-vel]}" q-velmax="${prog[q-velmax]}" xvfb.q-vel=$x_std xvfb.q-velmax=$x_max \
    server.q-vel=${server_of[q-vel]} server.q-velmax=${server_of[q-velmax]}
  for p in "${prog[q-vel]}" "${prog[q-velmax]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
  for ed in q-vel q-velmax; do
    local own=$(cpu_share $ed) srv=$(less "$(cpu_share server.$ed)" "${server_idle[$ed]}")
    note idle.$ed "$own" "% of a core"
    note server.idle.$ed "$srv" "% of a core"
    note total.idle.$ed "$(add "$own" "$srv")" "% of a core"
    note xvfb.idle.$ed "$(cpu_share xvfb.$ed)" "% of a core"
    note peak_rss.browse.$ed "$(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss.browse.$ed.$run")" "MB"
  done
  stop $x_std $x_max $x_ocp "${server_of[@]}"
  wait $x_std $x_max $x_ocp "${server_of[@]}" 2>/dev/null || true
  server_of=()
}

# ---- start to the first presented frame ----


first_frame_runs() {
  local x d ed how fifo="$work/frame.fifo"
  start_xvfb "$work/display.first"; d=$REPLY; x=$REPLY_PID
  start_server first "$work/pulse.first"
  mkfifo "$fifo"
  for _ in $(seq "$runs"); do
    for ed in q-vel q-velmax; do
      for how in headless window; do
        local video=none sound=
        [ $how = window ] && video=window sound=${sound_env[first]}
        note first_frame.$how.browse.$ed "$(cd "$work/prog" && env $sound DISPLAY=$d QVEL_VIDEO=$video \
          QVEL_SCRIPT="frame $fifo; wait 100; key esc" python3 "$bench_dir/first_frame.py" "$fifo" ./$ed)" ms
        note first_frame.$how.play.$ed "$(cd "$work/prog" && env $sound DISPLAY=$d QVEL_VIDEO=$video \
          QVEL_SCRIPT="frame $fifo; wait 1000; key x" python3 "$bench_dir/first_frame.py" "$fifo" \
          ./$ed TUNE.MOD $rate $card /S$(stars_of $ed)CVM)" ms
      done
    done
  done
  stop $x "${server_of[first]}"
  wait $x "${server_of[first]}" 2>/dev/null || true
  server_of=()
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
