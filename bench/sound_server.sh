#!/usr/bin/env bash
# What the sound costs where users listen: each case on a PulseAudio daemon of its own with
# a null sink (tests/e2e/lib/pulse.sh), the program's sound through SDL's pulseaudio
# backend, windows on an X server of their own.
#
#   bench/sound_server.sh [-o RESULTS] [-n RUNS] [-s SECONDS] [-p PARTS] DIST
#
# PARTS (default all: stream,idle,silence,pause,first,start), a comma list. One line per figure, "name
# value unit", printed and written to RESULTS (the median of RUNS, default 3 for CPU
# shares, 5 x RUNS for the latencies; 20 for first); every run's value to RESULTS.runs.
#
# server.*           % of one core the daemon spends over SECONDS (default 10) while the
#                    player plays TUNE.MOD alone to it, less the same daemon's share idle;
#                    prog.*: the player's own share meanwhile. q-vel: headless in real time
#                    (QVEL_VIDEO=none QVEL_AUDIO=device, no script) at 22000 Hz, card 6;
#                    openmpt123 --batch at its default 48 kHz. Goal: server.q-vel at most
#                    2 x server.openmpt123 (ratio.server).
# idle.before.*, idle.after.*  % of one core of the window browser left alone (program +
#                    daemon), before any playback and after one (Enter plays the first
#                    module, x ends it 1.5 s later; measured from 4 s after that). Goal:
#                    idle.after at most 1.2 x idle.before (ratio.idle). streams.after: the
#                    program's uncorked streams the daemon still has then (goal 0).
# silence.RATE       ms from the script's `key x` in a playback started from the browser (a
#                    FIFO opened by `frame` just before the key; its reader notes the time)
#                    to the last block with sound that the null sink's monitor hands over
#                    (parec, 5 ms fragments), at card rates 4000, 11000, 22000 and 44100;
#                    silence.RATE.max: the longest of the runs. Goal: at most 30 ms at
#                    every rate.
# pause.RATE         the same from the script's `key pause` (the machine held, the music
#                    to go on after it) to the last block with sound; pause.RATE.max
#                    likewise. Goal: at most 30 ms at every rate.
# first.play         ms from starting `q-vel TUNE.MOD 22000 6 /S100CVM` in a window to its
#                    first presented frame (the script's first command, "frame FIFO", as
#                    measure.sh takes it), 20 runs. Goal: at most 100 ms in 20 of 20
#                    (first.over100: how many were later). first.stalled: the same with
#                    the daemon stopped (SIGSTOP) for the program's first 800 ms, as a
#                    busy server answers late, 5 runs; goal the same.
# start.picture, start.sound  ms from starting `q-vel TUNE.MOD 22000 6 /S100CVM` in a
#                    window to its first picture and to the first block with sound on the
#                    null sink's monitor (bench/music_start.py, which first sets the sink
#                    going as a card's would be), 20 runs; start.gap: sound less picture.
#                    start.paplay: the same stream's floor, paplay of what q-vel plays
#                    (its WAV) at the same latency, start to sound. Goal: start.gap at
#                    most 50 ms, none missed (start.misses: no sound within 5 s).
#
# Nothing else should run meanwhile: the figures are whole-process CPU shares. The load
# average at the start is printed with them (load.start).
# Needs: pulseaudio, pulseaudio-utils (pactl, parec), xvfb, openmpt123, tecnoballz-data,
# python3.
source "$(dirname "$0")/lib/common.sh"
usage="[-o RESULTS] [-n RUNS] [-s SECONDS] [-p PARTS] DIST"
results="" runs=3 seconds=10 parts=stream,idle,silence,pause,first,start
options "o:results n:runs s:seconds p:parts" 1 "$@"
shift $((OPTIND - 1))
dist=$(cd "$1" && pwd)
[[ ,$parts, =~ ^(,(stream|idle|silence|pause|first|start))+,$ ]] || cannot_start "PARTS is a comma list of stream, idle, silence, pause, first, start"
part() { [[ ,$parts, == *,$1,* ]]; }
need pulseaudio pactl parec paplay Xvfb openmpt123 python3
need_module

make_work_dir sound
source "$repo/tests/e2e/lib/pulse.sh"
source "$bench_dir/xvfb.sh"
on_cleanup pulse_stop
unset_host_settings
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qvel-bench-no-session-bus

mkdir -p "$work/prog"
cp -r "$dist"/. "$work/prog"/
cp "$module" "$work/prog/TUNE.MOD"
start_xvfb "$work/display"
export DISPLAY=$REPLY

declare -A values units
note() { values[$1]="${values[$1]:-} $2"; units[$1]=$3; }
say() { echo "sound_server.sh: $*" >&2; }
cpu_ns() { awk '{ s += $1 } END { printf "%d\n", s }' /proc/"$1"/task/*/schedstat 2>/dev/null || echo 0; }
share() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { printf "%.3f", 100 * (b - a) / t }'; }
stop() { kill "$@" 2>/dev/null || true; wait "$@" 2>/dev/null || true; }
note load.start "$(cut -d' ' -f1 /proc/loadavg)" ""
n=0
fresh_server() { pulse_stop; n=$((n + 1)); pulse_start "$work/pulse$n" || exit 1; }

# ---- the server's work for one player's stream ----
# stream_case NAME COMMAND...: the player alone on a fresh daemon.
stream_case() {
  local name=$1 p s0 s1 p0 p1 t0 t1 i0 i1 idle
  shift
  fresh_server
  i0=$(cpu_ns "$pulse_pid"); t0=$(date +%s%N); sleep 3
  i1=$(cpu_ns "$pulse_pid"); t1=$(date +%s%N)
  idle=$(share "$i0" "$i1" $((t1 - t0)))
  (cd "$work/prog" && exec "$@" >/dev/null 2>&1 </dev/null) &
  p=$!
  sleep 3
  s0=$(cpu_ns "$pulse_pid"); p0=$(cpu_ns $p); t0=$(date +%s%N)
  sleep "$seconds"
  s1=$(cpu_ns "$pulse_pid"); p1=$(cpu_ns $p); t1=$(date +%s%N)
  pactl list sink-inputs | grep -E 'Buffer Latency|Sink Latency' | tr -s ' \t\n' ' ' >&2; echo >&2
  stop $p
  note server.$name "$(awk -v s="$(share "$s0" "$s1" $((t1 - t0)))" -v i="$idle" 'BEGIN { printf "%.3f", s - i }')" "%"
  note prog.$name "$(share "$p0" "$p1" $((t1 - t0)))" "%"
}
if part stream; then
  for r in $(seq "$runs"); do
    say "the server's work for each stream, run $r of $runs"
    stream_case q-vel env QVEL_VIDEO=none QVEL_AUDIO=device ./q-vel TUNE.MOD 22000 6
    stream_case openmpt123 openmpt123 --batch --quiet TUNE.MOD
  done
fi

# ---- the idle browser, before and after a playback ----
idle_case() {  # NAME SCRIPT-OR-EMPTY SETTLE
  local name=$1 script=$2 settle=$3 p s0 s1 p0 p1 t0 t1
  fresh_server
  (cd "$work/prog" && exec env ${script:+QVEL_SCRIPT="$script"} ./q-vel >/dev/null 2>&1 </dev/null) &
  p=$!
  sleep "$settle"
  s0=$(cpu_ns "$pulse_pid"); p0=$(cpu_ns $p); t0=$(date +%s%N)
  sleep "$seconds"
  s1=$(cpu_ns "$pulse_pid"); p1=$(cpu_ns $p); t1=$(date +%s%N)
  [ "$name" = after ] && note streams.after "$(pulse_streams | awk '$1 == "q-vel" && $2 == "no"' | wc -l)" ""
  stop $p
  note idle.$name.q-vel "$(share "$p0" "$p1" $((t1 - t0)))" "%"
  note idle.$name.server "$(share "$s0" "$s1" $((t1 - t0)))" "%"
  note idle.$name "$(awk -v a="$(share "$p0" "$p1" $((t1 - t0)))" -v b="$(share "$s0" "$s1" $((t1 - t0)))" 'BEGIN { printf "%.3f", a + b }')" "%"
}
if part idle; then
  for r in $(seq "$runs"); do
    say "the idle browser, run $r of $runs"
    idle_case before "" 3
    idle_case after "wait 500; key enter; wait 1500; key x" 7.5
  done
fi

# ---- key -> silence ----
# The monitor's blocks with their arrival times, then the key's time; the last block
# with sound after the key ends the figure.
cat >"$work/silence.py" <<'EOF'
import os, sys, threading, time
sys.path.insert(0, os.path.join(sys.argv[2], 'tests', 'e2e', 'lib'))
from monitor import THRESHOLD as threshold, record
fifo = sys.argv[1]
rec, blocks = record()
# A run that never reaches the key (a playback that did not start) must not hold the
# script: the key is waited for 30 s at most.
keys = []
def wait_for_key():
    with open(fifo, 'rb') as f:
        keys.append(time.monotonic())
        f.read()
waiting = threading.Thread(target=wait_for_key, daemon=True)
waiting.start()
waiting.join(30)
if not keys:
    rec.kill()
    print('miss')
    sys.exit(0)
key = keys[0]
time.sleep(1.0)
rec.kill()
loud_before = any(level >= threshold for t, level in blocks if key - 0.5 < t < key)
last = max((t for t, level in blocks if level >= threshold and t >= key), default=key)
print('%.1f' % ((last - key) * 1000) if loud_before else 'miss')
EOF
# key_to_silence NAME KEYS: NAME.RATE at each rate, from the key KEYS ends with.
key_to_silence() {
  [ -p "$work/key.fifo" ] || mkfifo "$work/key.fifo"
  mkdir -p "$work/silence"
  cp "$dist"/{q-vel,Q-VEL.OVL,DEMO.BMP} "$work/silence"/
  cp "$module" "$work/silence/TUNE.MOD"
  for r in $(seq $((runs * 5))); do
    for rate in 4000 11000 22000 44100; do
      # The browser's first template plays at the rate; Enter starts it on the only module.
      awk -v rate=$rate '/^q-vel % / && !done { print "q-vel % " rate " 6 /S100CVM"; done = 1; next } { print }' \
        "$dist/q-vel.ini" >"$work/silence/q-vel.ini"
      fresh_server
      v=$(cd "$work/silence" && { python3 "$work/silence.py" "$work/key.fifo" "$repo" & py=$!
            QVEL_VIDEO=none QVEL_AUDIO=device \
              QVEL_SCRIPT="wait 500; key enter; wait 2500; frame $work/key.fifo; $2; wait 1500; key esc" \
              timeout 20 ./q-vel >/dev/null 2>&1 </dev/null || true
            wait $py; })
      note $1.$rate "$v" ms
    done
  done
}
part silence && key_to_silence silence "key x"
# Held 1.5 s, then on for a second before x and Esc.
part pause && key_to_silence pause "key pause; wait 1500; key space; wait 1000; key x"

# ---- first picture of a playback ----
if part first; then
  fresh_server
  mkfifo "$work/frame.fifo"
  for r in $(seq 20); do
    note first.play "$(cd "$work/prog" && QVEL_SCRIPT="frame $work/frame.fifo; wait 1000; key x" \
      python3 "$bench_dir/first_frame.py" "$work/frame.fifo" ./q-vel TUNE.MOD 22000 6 /S100CVM)" ms
  done
  # A server that answers late: stopped for the program's first 800 ms.
  for r in $(seq 5); do
    kill -STOP "$pulse_pid"
    (sleep 0.8; kill -CONT "$pulse_pid") &
    note first.stalled "$(cd "$work/prog" && QVEL_SCRIPT="frame $work/frame.fifo; wait 1500; key x" \
      python3 "$bench_dir/first_frame.py" "$work/frame.fifo" ./q-vel TUNE.MOD 22000 6 /S100CVM)" ms
    wait $!
  done
fi

# ---- when the music is first heard ----
if part start; then
  # The latency the program asks for, unless the caller's PULSE_LATENCY_MSEC says another.
  server_latency=${PULSE_LATENCY_MSEC:-$(sed -n 's/.*SERVER_LATENCY_MS = "\([0-9]*\)".*/\1/p' "$repo/src/platform/host/audio_device.cpp")}
  fresh_server
  (cd "$work/prog" && QVEL_VIDEO=none QVEL_AUDIO=wav:"$work/tune.wav" QVEL_SCRIPT="wait 3000; key x" \
    ./q-vel TUNE.MOD 22000 6 >/dev/null 2>&1 </dev/null)
  [ -p "$work/frame.fifo" ] || mkfifo "$work/frame.fifo"
  for r in $(seq 20); do
    read -r picture sound < <(cd "$work/prog" && QVEL_SCRIPT="frame $work/frame.fifo; wait 1500; key x" \
      python3 "$bench_dir/music_start.py" "$work/frame.fifo" ./q-vel TUNE.MOD 22000 6 /S100CVM)
    note start.picture "$picture" ms
    note start.sound "$sound" ms
    note start.gap "$(awk -v p="$picture" -v s="$sound" 'BEGIN { if (p s ~ /^[0-9.]+$/) printf "%.1f", s - p; else print "miss" }')" ms
    read -r _ sound < <(python3 "$bench_dir/music_start.py" - paplay --latency-msec="$server_latency" "$work/tune.wav")
    note start.paplay "$sound" ms
  done
fi

median() { tr ' ' '\n' | grep -E '^-?[0-9.]+$' | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "miss"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a ~ /^[0-9.]+$/ && b > 0) printf "%.2f", a / b; else print "miss" }'; }
{
  for key in $(printf '%s\n' "${!values[@]}" | sort); do
    echo "$key $(echo "${values[$key]}" | median) ${units[$key]}"
  done
  if part stream; then
    echo "ratio.server $(ratio "$(echo "${values[server.q-vel]}" | median)" "$(echo "${values[server.openmpt123]}" | median)") x"
  fi
  if part idle; then
    echo "ratio.idle $(ratio "$(echo "${values[idle.after]}" | median)" "$(echo "${values[idle.before]}" | median)") x"
  fi
  for name in silence pause; do
    part $name || continue
    for rate in 4000 11000 22000 44100; do
      echo "$name.$rate.max $(echo "${values[$name.$rate]}" | tr ' ' '\n' | grep -E '^[0-9.]+$' | sort -g | tail -1) ms"
    done
  done
  if part first; then
    echo "first.over100 $(echo "${values[first.play]}" | tr ' ' '\n' | awk '$1 !~ /^[0-9.]+$/ && $1 != "" || $1 > 100' | wc -l) runs"
    echo "first.stalled.over100 $(echo "${values[first.stalled]}" | tr ' ' '\n' | awk '$1 !~ /^[0-9.]+$/ && $1 != "" || $1 > 100' | wc -l) runs"
  fi
  if part start; then
    echo "start.gap.max $(echo "${values[start.gap]}" | tr ' ' '\n' | grep -E '^-?[0-9.]+$' | sort -g | tail -1) ms"
    echo "start.misses $(echo "${values[start.gap]}" | tr ' ' '\n' | grep -c miss) runs"
  fi
} | tee ${results:+"$results"}
if [ -n "$results" ]; then
  for key in $(printf '%s\n' "${!values[@]}" | sort); do echo "$key${values[$key]}"; done >"$results.runs"
fi
