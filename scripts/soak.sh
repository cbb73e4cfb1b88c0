#!/usr/bin/env bash
# Soak test before a release; too long for CI. Two runs, at the same time by default:
#
#   playback   q-vel built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
#              plays headless for MINUTES (default 30) with an effect key every 3 s. The
#              run is unpaced (QVEL_SPEED=max) with its sound through SDL's disk driver
#              (a sound device that takes the sound in real time, into a file): the clock
#              is real, so the keys and the sound follow real time, and the playback loop
#              turns as fast as it can. (With a WAV file and a script the clock would be
#              virtual and the run over in seconds.)
#              Every minute its resident size is read, and the sanitizer allocator's live
#              heap through gdb. Fails on a sanitizer report, an exit status other than 0,
#              a playback that ends early, or growth: the last sample may exceed the one at
#              minute 3 (minute 1 for runs under 4 minutes) by at most 4 MiB or 5% of
#              resident size, whichever is larger, and by at most 64 KiB of live heap.
#              Freed memory waits in AddressSanitizer's quarantine and counts as resident
#              there; the quarantine is held to 2 MiB so that it stays inside that margin.
#   underruns  the same build in a real window under Xvfb for UNDERRUN_MINUTES (default
#              10), sound through SDL's PulseAudio backend into a null sink of a PulseAudio
#              daemon of its own, logging at debug level. Every underrun of a playback
#              stream appears in that log ("Implicit underrun of ..."); the ones logged
#              while the program plays are counted. After the count the program is
#              stopped for a second, which must show in the log as an underrun: a log
#              that shows none then is no witness. Fails on any underrun counted.
#
# Usage: scripts/soak.sh [--minutes N] [--underrun-minutes N] [--build DIR] [--module FILE]
#                        [--out DIR] [--serial]
#   N = 0 skips that run. The build folder (default build-soak) is configured with clang,
#   RelWithDebInfo and QVEL_SANITIZE=ON. The module defaults to tecnoballz's area1-game.mod
#   when installed, else the built DEMO.MOD. Logs and samples stay in --out (default a new
#   folder under /tmp), printed at the end. Exit status 0 when both runs pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

minutes=30
underrun_minutes=10
build=$root/build-soak
module=""
out=""
serial=0
KEY_SECONDS=3
KEYS=(c s e v i n l f kp+ kp-)  # the effect keys: none of them ends the playback
TAIL_SECONDS=15                 # the script's end key comes this long after the last sample
RSS_SLACK_KB=4096
RSS_SLACK_PERCENT=5
HEAP_SLACK_BYTES=65536
ASAN_COMMON=halt_on_error=1:quarantine_size_mb=2:thread_local_quarantine_size_kb=256

usage() { sed -n '/^# Usage:/,/^# *folder under/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
whole() { [[ $2 =~ ^[0-9]+$ ]] || { echo "soak: $1 needs a whole number of minutes, not \"$2\"" >&2; exit 2; }; }
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) [ $# -ge 2 ] || usage; whole "$1" "$2"; minutes=$((10#$2)); shift 2 ;;
    --underrun-minutes) [ $# -ge 2 ] || usage; whole "$1" "$2"; underrun_minutes=$((10#$2)); shift 2 ;;
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --module) [ $# -ge 2 ] || usage; module=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --serial) serial=1; shift ;;
    *) usage ;;
  esac
done
[ "$minutes" -gt 0 ] || [ "$underrun_minutes" -gt 0 ] || { echo "soak: both runs skipped" >&2; exit 2; }

"$root/scripts/install-deps.sh"
wanted=()
[ "$minutes" -gt 0 ] && ! command -v gdb >/dev/null && wanted+=(gdb)
[ "$underrun_minutes" -gt 0 ] && { ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; } &&
  wanted+=(pulseaudio pulseaudio-utils)
if [ ${#wanted[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${wanted[@]}"
fi

if [ -z "$out" ]; then out=$(mktemp -d /tmp/qvel-soak.XXXXXX); else mkdir -p "$out"; fi
out=$(cd "$out" && pwd)
echo "soak: logs in $out"

# --- the build -------------------------------------------------------------------------
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/CMakeCache.txt"; then
  echo "soak: $build was configured with another compiler; name a new folder with --build" >&2
  exit 2
fi
echo "soak: building $build (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVEL_SANITIZE=ON \
  >"$out/cmake.log" 2>&1 || { cat "$out/cmake.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target q-vel dist >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
dist=$build/dist
if [ -z "$module" ]; then
  module=/usr/share/games/tecnoballz/musics/area1-game.mod
  [ -r "$module" ] || module=$dist/DEMO.MOD
fi
[ -r "$module" ] || { echo "soak: cannot read the module $module" >&2; exit 2; }
echo "soak: module $module"

CLK_TCK=$(getconf CLK_TCK)
SANITIZER_REPORT='ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer)'

# A program folder of its own with the module as SOAK.MOD, and an input script of effect
# keys every KEY_SECONDS for SECONDS, then x, which ends the playback.
prepare_folder() {
  local dir=$1 seconds=$2 n i
  mkdir -p "$dir"
  cp -r "$dist"/. "$dir"/
  cp "$module" "$dir/SOAK.MOD"
  n=$((seconds / KEY_SECONDS))
  {
    echo "# ${KEYS[*]} in turn, every $KEY_SECONDS s"
    for ((i = 0; i < n; i++)); do
      echo "wait $((KEY_SECONDS * 1000))"
      echo "key ${KEYS[i % ${#KEYS[@]}]}"
    done
    echo "wait $(((seconds - n * KEY_SECONDS) * 1000))"
    echo "key x"
  } >"$dir/keys.txt"
}

# "RSS_KB CPU_TICKS OPEN_FILES" of a running process; nothing once it has ended.
sample() {
  local pid=$1 rss stat
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$rss" ] || return 1
  stat=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || return 1
  echo "$rss $(echo "$stat" | awk '{ print $12 + $13 }') $(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)"
}

# Bytes the program holds on the sanitizer allocator's heap, or "-" when gdb cannot look
# (attaching stops the program for about a second: only for the headless run).
live_heap() {
  local bytes
  bytes=$(timeout 60 gdb -p "$1" -batch -nx \
    -ex 'print (unsigned long) __sanitizer_get_current_allocated_bytes()' 2>/dev/null |
    awk '/^\$1 = [0-9]+$/ { print $3 }')
  echo "${bytes:--}"
}

# A wait that a signal to this shell cuts short.
sleep_until() {  # epoch seconds
  local now
  now=$(date +%s)
  if [ "$1" -gt "$now" ]; then
    sleep $(($1 - now)) &
    wait $! || true
  fi
}

# Waits at most SECONDS for the child PID to end; sets status to its exit status, or to
# "timeout" when it had to be ended.
wait_for() {
  local pid=$1 seconds=$2 i state
  for ((i = 0; i < seconds * 10; i++)); do
    state=$(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    if [ -z "$state" ] || [ "$state" = Z ]; then
      status=0
      wait "$pid" || status=$?
      return
    fi
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=timeout
}

# The per-minute samples of FILE ("minute rss ticks fds [heap]") with each minute's CPU share.
print_samples() {
  awk -v tck="$CLK_TCK" 'BEGIN { prev = 0 }
    { cpu = ($3 - prev) / tck / 60 * 100; prev = $3
      heap = NF >= 5 ? ($5 == "-" ? ", live heap unknown" : sprintf(", live heap %d bytes", $5)) : ""
      printf "  minute %3d: RSS %7d kB (%5.1f MiB), CPU %5.1f%%, %d open files%s\n", $1, $2, $2 / 1024, cpu, $4, heap }
    END { if (NR) printf "  CPU over the run: %.1f%% of one core\n", prev / tck / (NR * 60) * 100 }' "$1"
}

sanitizer_verdict() {  # STDERR_FILE WHAT_RAN
  if grep -Eq "$SANITIZER_REPORT" "$1"; then
    echo "FAIL: sanitizer report:"
    grep -E -A12 "$SANITIZER_REPORT" "$1" | head -60
    return 1
  fi
  echo "  sanitizers: no report ($2)"
}

# --- the long headless playback ----------------------------------------------------------
# Each part runs in a shell of its own; set -e stays off there, so that a failed command
# gives its verdict instead of a silent end.
soak_playback() {
  set +e
  local dir=$out/playback failed=0 pid start m s count base
  local seconds=$((minutes * 60 + TAIL_SECONDS))
  prepare_folder "$dir" "$seconds" || return
  : >"$dir/samples"
  (cd "$dir" && exec env QVEL_VIDEO=none QVEL_AUDIO=device SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=soak.raw \
    QVEL_SPEED=max QVEL_STATS=1 \
    QVEL_SCRIPT=@keys.txt ASAN_OPTIONS=detect_leaks=1:$ASAN_COMMON \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 10 ./q-vel SOAK.MOD 22000 6 /S150CVM DEMO.BMP >stdout.txt 2>stderr.txt) &
  pid=$!
  trap 'kill "$pid" 2>/dev/null; exit 143' INT TERM
  start=$(date +%s)
  echo "playback: $minutes min headless, unpaced, keys ${KEYS[*]} every $KEY_SECONDS s (pid $pid)"
  for ((m = 1; m <= minutes; m++)); do
    sleep_until $((start + m * 60))
    if ! s=$(sample "$pid"); then
      echo "FAIL: the playback ended after $(($(date +%s) - start)) s, before minute $m"
      failed=1
      break
    fi
    s="$s $(live_heap "$pid")"
    echo "$m $s" >>"$dir/samples"
    echo "[playback] minute $m: RSS $(echo "$s" | cut -d' ' -f1) kB, live heap $(echo "$s" | cut -d' ' -f4) bytes" >&3
  done
  wait_for "$pid" $((TAIL_SECONDS + 180))
  print_samples "$dir/samples"
  echo "  exit status $status; $(grep -h 'frames presented' "$dir/stderr.txt" || echo 'no statistics line')"
  [ "$status" = 0 ] || { echo "FAIL: exit status $status"; failed=1; }
  sanitizer_verdict "$dir/stderr.txt" "AddressSanitizer with the leak check at exit, UndefinedBehaviorSanitizer" ||
    failed=1
  count=$(wc -l <"$dir/samples")
  if [ "$count" -ge 2 ]; then
    base=$([ "$count" -ge 4 ] && echo 3 || echo 1)
    awk -v base="$base" -v slack="$RSS_SLACK_KB" -v pct="$RSS_SLACK_PERCENT" -v heap_slack="$HEAP_SLACK_BYTES" '
      $1 == base { b = $2; bf = $4; bh = $5 } { l = $2; lm = $1; lf = $4; lh = $5 }
      END {
        allowed = b * pct / 100; if (allowed < slack) allowed = slack
        printf "  RSS: minute %d %d kB, minute %d %d kB, growth %+d kB (allowed %d kB)\n", base, b, lm, l, l - b, allowed
        printf "  open files: minute %d %d, minute %d %d\n", base, bf, lm, lf
        bad = 0
        if (l - b > allowed) { print "FAIL: the resident size grew"; bad = 1 }
        if (lf > bf + 2) { print "FAIL: the open files grew"; bad = 1 }
        if (bh == "-" || lh == "-") {
          print "  live heap: not measured (gdb could not attach)"
        } else {
          printf "  live heap: minute %d %d bytes, minute %d %d bytes, growth %+d bytes (allowed %d)\n", base, bh, lm, lh, lh - bh, heap_slack
          if (lh - bh > heap_slack) { print "FAIL: the live heap grew"; bad = 1 }
        }
        exit bad
      }' "$dir/samples" || failed=1
  else
    echo "  RSS: one sample, no growth to judge"
  fi
  if [ -s "$dir/soak.raw" ]; then
    local length level raw=(-t f32 -r 22096 -c 2 "$dir/soak.raw")  # the device's format: the card's rate, float
    length=$(awk -v b="$(stat -c %s "$dir/soak.raw")" 'BEGIN { printf "%.1f", b / (22096 * 8) }')
    level=$(sox "${raw[@]}" -n trim -60 stat 2>&1 | awk -F: '/^RMS +amplitude/ { gsub(/ /, "", $2); print $2 }')
    echo "  sound: $length s written, RMS of the last minute ${level:-unknown}"
    awk -v s="$length" -v want="$seconds" 'BEGIN { exit !(s >= want - 2) }' ||
      { echo "FAIL: the sound holds $length s, not the $seconds s the playback lasted"; failed=1; }
    awk -v l="${level:-0}" 'BEGIN { exit !(l > 0) }' || { echo "FAIL: the last minute is silent"; failed=1; }
    [ "$failed" = 1 ] || rm -f "$dir/soak.raw"
  else
    echo "FAIL: no sound written"
    failed=1
  fi
  if [ "$failed" = 0 ]; then echo "playback: PASS"; else echo "playback: FAIL"; fi
}

# --- the window with a real sound server --------------------------------------------------
# One line per underrun of a playback stream, logged as the stream's queue runs dry:
# "Implicit underrun of 'NAME'" (older servers: "Underrun on 'NAME', N bytes in queue.").
UNDERRUN="[Uu]nderrun (of|on) '"
underrun_lines() { grep -Ec "$UNDERRUN"; }

soak_underruns() {
  set +e
  local dir=$out/window failed=0 display start m s logged counted witness closing
  local seconds=$((underrun_minutes * 60 + TAIL_SECONDS)) home=$out/window/pulse
  u_pid="" u_pulse="" u_xvfb=""  # globals of this part's shell, for the trap
  trap 'for p in $u_pid $u_pulse $u_xvfb; do kill "$p" 2>/dev/null; done' EXIT
  trap 'exit 143' INT TERM
  prepare_folder "$dir" "$seconds" || return
  : >"$dir/samples"
  mkdir -m 700 "$home"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  u_xvfb=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  display=$(tr -dc 0-9 <"$dir/display")
  [ -n "$display" ] || { echo "FAIL: Xvfb did not start"; echo "underruns: FAIL"; return; }
  # A daemon of our own: its home, runtime folder and socket lie in the log folder.
  export HOME=$home XDG_RUNTIME_DIR=$home PULSE_SERVER=unix:$home/native
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -vvvv --log-time=1 \
    --log-target="file:$dir/pulseaudio.log" -L "module-null-sink sink_name=soak" \
    -L "module-native-protocol-unix socket=$home/native auth-anonymous=1" >"$dir/pulseaudio.out" 2>&1 &
  u_pulse=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "FAIL: the sound server did not start"; echo "underruns: FAIL"; return; }
  (cd "$dir" && exec env DISPLAY=":$display" SDL_AUDIODRIVER=pulseaudio QVEL_VIDEO=window QVEL_AUDIO=device \
    QVEL_STATS=1 QVEL_SCRIPT=@keys.txt ASAN_OPTIONS=detect_leaks=0:$ASAN_COMMON \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ./q-vel SOAK.MOD 22000 6 /S150CVM DEMO.BMP >stdout.txt 2>stderr.txt) &
  u_pid=$!
  start=$(date +%s)
  echo "underruns: $underrun_minutes min in a window on Xvfb :$display, SDL's pulseaudio backend, null sink (pid $u_pid)"
  sleep 5
  pactl list sink-inputs >"$dir/sink-inputs.txt" 2>&1
  if grep -q 'application.name = "q-vel"' "$dir/sink-inputs.txt"; then
    echo "  stream: $(grep -m1 'Sample Spec' "$dir/sink-inputs.txt" | sed 's/^[[:space:]]*//'), $(grep -m1 'Buffer Latency' "$dir/sink-inputs.txt" | sed 's/^[[:space:]]*//')"
  else
    echo "FAIL: no stream of q-vel reached the sound server"
    failed=1
  fi
  for ((m = 1; m <= underrun_minutes; m++)); do
    sleep_until $((start + m * 60))
    if ! s=$(sample "$u_pid"); then
      echo "FAIL: the program ended after $(($(date +%s) - start)) s, before minute $m"
      failed=1
      break
    fi
    echo "$m $s" >>"$dir/samples"
    echo "[underruns] minute $m: RSS $(echo "$s" | cut -d' ' -f1) kB, underruns so far $(underrun_lines <"$dir/pulseaudio.log")" >&3
  done
  logged=$(stat -c %s "$dir/pulseaudio.log")
  counted=$(head -c "$logged" "$dir/pulseaudio.log" | underrun_lines)
  witness=0
  if sample "$u_pid" >/dev/null; then
    kill -STOP "$u_pid"
    sleep 1
    kill -CONT "$u_pid"
    sleep 3
    witness=$(tail -c +"$((logged + 1))" "$dir/pulseaudio.log" | underrun_lines)
  fi
  wait_for "$u_pid" $((TAIL_SECONDS + 180))
  u_pid=""
  sleep 1
  closing=$(($(underrun_lines <"$dir/pulseaudio.log") - counted - witness))
  print_samples "$dir/samples"
  echo "  exit status $status; $(grep -h 'frames presented' "$dir/stderr.txt" || echo 'no statistics line')"
  echo "  underruns while playing: $counted"
  echo "  underruns while the program was stopped for 1 s (the log's witness): $witness"
  echo "  underruns as the stream closed (not counted): $closing"
  if [ "$counted" != 0 ]; then
    echo "FAIL: underruns:"
    head -c "$logged" "$dir/pulseaudio.log" | grep -E "$UNDERRUN" | head -20
    failed=1
  fi
  [ "$witness" -gt 0 ] || { echo "FAIL: stopping the program showed no underrun in the log, so the count proves nothing"; failed=1; }
  [ "$status" = 0 ] || { echo "FAIL: exit status $status"; failed=1; }
  if grep -q 'no display\|no sound device' "$dir/stderr.txt"; then
    echo "FAIL: $(grep -m1 'no display\|no sound device' "$dir/stderr.txt")"
    failed=1
  fi
  sanitizer_verdict "$dir/stderr.txt" \
    "AddressSanitizer without the leak check, as the X libraries keep their allocations; UndefinedBehaviorSanitizer" ||
    failed=1
  if [ "$failed" = 0 ]; then echo "underruns: PASS"; else echo "underruns: FAIL"; fi
}

# --- both, and the verdict ---------------------------------------------------------------
exec 3>&1
parts=() pids=()
if [ "$minutes" -gt 0 ]; then
  soak_playback >"$out/playback.report" 2>&1 &
  parts+=(playback) pids+=($!)
  if [ "$serial" = 1 ]; then wait "${pids[-1]}" || true; fi
fi
if [ "$underrun_minutes" -gt 0 ]; then
  soak_underruns >"$out/underruns.report" 2>&1 &
  parts+=(underruns) pids+=($!)
fi
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM
echo "soak: running ${parts[*]} (playback $minutes min, window $underrun_minutes min)"
for p in "${pids[@]}"; do wait "$p" || true; done
trap - INT TERM

passed=0 failed=0
for part in "${parts[@]}"; do
  cat "$out/$part.report"
  if tail -1 "$out/$part.report" | grep -q ': PASS$'; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "soak: logs in $out"
echo "soak: $passed passed, $failed failed"
[ "$failed" = 0 ]
