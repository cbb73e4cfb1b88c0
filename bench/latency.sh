#!/usr/bin/env bash
# What a user feels, in real windows under Xvfb: keys sent with XTest, the window's picture
# polled with XGetImage (x_probe.c); CPU shares of whole processes; headless WAV speed;
# a 100,000-file folder. Beside the programs, floors measured the same way: an SDL loop
# that presents by memcpy into the window surface (present_floor.c), openmpt123.
#
#   bench/latency.sh [-o RESULTS] [-n CPU_RUNS] [-s SECONDS] [-p PARTS] DIST [RUNS]
#
# PARTS (default all: keys,cpu,wav,folders) picks the measurements to run, a comma list.
# DIST is a built program folder (build/dist). Latencies, WAV speeds and listings are the
# median of RUNS (default 20); CPU shares and peak memory the median of CPU_RUNS (default
# 3) runs of SECONDS (default 10) each. One line per figure, "name value unit", printed
# and written to RESULTS; every run's value goes to RESULTS.runs. Measure "before" and
# "after" one after the other on the same machine: latency.sh -o before.txt OLD/dist;
# latency.sh -o after.txt build/dist. About 7 minutes at the defaults.
#
# latency.playback.*  ms from the XTest release of `n` (a new plasma) to most of a grid of
#                     480 points changing, in DEMO.MOD 22000 6 /S100 (the stars change only
#                     a few); a playback acts on a key when it is released
# latency.cursor.*    ms from the press of Down to the cyan cursor bar moving, in the browser
#                     on a folder of 46 entries (45 modules and a picture: one column; Down,
#                     then Up, 40 at a time)
#                     (each timed key waits 0 to 50 ms longer at random, so that the runs
#                     fall at every point of the refresh)
# latency.back.*      ms from the release of `x` in a playback that Enter started from the
#                     browser (template 1) to the window mostly blue again
# latency.*.floorHZ   the SDL loop (poll events, memcpy, SDL_UpdateWindowSurface, sleep to the
#                     next refresh) at HZ, 640x480, its picture changing on the key's
#                     release (playback) or press (cursor)
# cpu.*               user + system CPU of the whole process over SECONDS after 3 s of
#                     settling, as % of one core (the sum of its threads' /proc schedstat run
#                     times, nanoseconds), each program on an X server of its own, the cases
#                     of a group at the same time
#   cpu.idle.*          the browser left alone; cpu.idle.floor4: a present at 4 frames a second;
#                     cpu.idle_after.*: the browser left alone after a playback of 1.5 s
#                     (the sound device closes as the playback ends; on a sound
#                     server bench/sound_server.sh measures the same with the server's share)
#   cpu.vv.*            TUNE.MOD 22000 6 /VV (music only, the text screen), beside
#   cpu.play.*          TUNE.MOD 22000 6 /S100CV at the default scale 2
#   cpu.scaleN.*, cpu.full.*  the same playback at QVEL_SCALE=N, and full screen (Alt+Enter,
#                     a minimal window manager); cpu.*.floor: memcpy + update of a picture of
#                     the window's size at 70 Hz (floor60: at 60 Hz, q-velmax's refresh)
#   cpu.none.*          the same playback headless in real time (QVEL_VIDEO=none, no script):
#                     the program's own work; window.*: the playback's figure less it
# ratio.*             one figure over another
# speed.*             x real time of a headless run: QVEL_VIDEO=none QVEL_AUDIO=wav:FILE
#                     QVEL_SCRIPT='wait 240000; key x' ./q-vel TUNE.MOD 44100 6 /VV, the WAV's
#                     length over the wall time; speed.none.*: QVEL_AUDIO=none;
#                     speed.wav.openmpt123: openmpt123 rendering TUNE.MOD to a WAV at 44100 Hz
# listing.first.*     ms from starting the browser in a folder of 100,000 empty *.MOD files
#                     (one name in four long, so an alias) to its window showing the cursor
#                     bar on mostly blue; listing.first.small.*: the same in the 46-entry folder
# listing.enter.*     ms from the press of `e` in the browser on the 46-entry folder to the
#                     listing of such a folder (drive E:) in the window: the time the window
#                     stands still, answering nothing
# peak_rss.folders1.*, peak_rss.folders4.*  /usr/bin/time's peak resident memory of a headless
#                     browser that visits one, or four, such folders (drives E: to H:)
#
# TUNE.MOD is a real module of Debian's tecnoballz-data, 4 minutes long (QVEL_BENCH_MODULE
# names another). Each program's sound goes to a PulseAudio daemon of its own with a null
# sink (tests/e2e/lib/pulse.sh), as a desktop's sound server takes it; the daemons' own
# work is bench/sound_server.sh's and measure.sh's figure.
# Needs: xvfb, libx11-dev and libxtst-dev (apt-get install libxtst-dev), libsdl2-dev, a C
# compiler, time (/usr/bin/time), openmpt123, tecnoballz-data, python3, pulseaudio,
# pulseaudio-utils.
source "$(dirname "$0")/lib/common.sh"

usage="[-o RESULTS] [-n CPU_RUNS] [-s SECONDS] [-p PARTS] DIST [RUNS]"
results=""
parts=keys,cpu,wav,folders
cpu_runs=3
seconds=10
options "p:parts o:results n:cpu_runs s:seconds" 1-2 "$@"
shift $((OPTIND - 1))
dist=$(cd "$1" && pwd)
runs=${2:-20}
[[ ,$parts, =~ ^(,(keys|cpu|wav|folders))+,$ ]] || cannot_start "PARTS is a comma list of keys, cpu, wav, folders"
part() { [[ ,$parts, == *,$1,* ]]; }
[[ $runs =~ ^[0-9]+$ && $runs -ge 1 && $cpu_runs =~ ^[0-9]+$ && $cpu_runs -ge 1 && $seconds =~ ^[0-9]+$ && $seconds -ge 1 ]] ||
  cannot_start "RUNS, CPU_RUNS and SECONDS are whole numbers of at least 1"
for f in q-vel q-velmax Q-VEL.OVL DEMO.MOD DEMO.BMP q-vel.ini q-velmax.ini; do
  [ -e "$dist/$f" ] || cannot_start "$dist has no $f"
done
need Xvfb openmpt123 python3 pkg-config pulseaudio pactl
need_as "apt-get install time" /usr/bin/time
pkg-config --exists x11 xtst sdl2 ||
  cannot_start "libx11-dev, libxtst-dev and libsdl2-dev are needed (apt-get install libxtst-dev)"
need_module

make_work_dir latency
unset_host_settings
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qvel-bench-no-session-bus

cc=${CC:-cc}
# shellcheck disable=SC2046  # the flags are words
$cc -O2 -Wall -Wextra -o "$work/x_probe" "$bench_dir/x_probe.c" $(pkg-config --cflags --libs xtst x11)
# shellcheck disable=SC2046
$cc -O2 -Wall -Wextra $(pkg-config --cflags sdl2) -o "$work/present_floor" "$bench_dir/present_floor.c" $(pkg-config --libs sdl2)
probe=$work/x_probe
# The window tests' least window manager, for full screen.
$cc -O2 -Wall -Wextra -I/usr/include/stb -o "$work/x_helper" "$bench_dir/../tests/e2e/lib/x_helper.c" $(pkg-config --cflags --libs x11) -lm
floor=$work/present_floor

mkdir -p "$work/prog" "$work/browse" "$work/log"
cp -r "$dist"/. "$work/prog"/
cp "$module" "$work/prog/TUNE.MOD"
# The browser's folder: one column of entries (50 rows), every module playable.
cp "$dist"/{q-vel,q-velmax,Q-VEL.OVL,q-vel.ini,q-velmax.ini,DEMO.MOD,DEMO.BMP} "$work/browse"/
for i in $(seq -w 1 44); do cp "$dist/DEMO.MOD" "$work/browse/SONG$i.MOD"; done

declare -A values units
note() { values[$1]="${values[$1]:-} $2"; units[$1]=$3; }
note_lines() {  # key unit < one value a line ("timeout" counts as a miss)
  local v
  while read -r v; do
    if [[ $v =~ ^[0-9.]+$ ]]; then note "$1" "$v" "$2"; else note "$1" miss "$2"; fi
  done
}
say() { echo "latency.sh: $*" >&2; }

source "$bench_dir/xvfb.sh"
source "$repo/tests/e2e/lib/pulse.sh"
stop() { kill -KILL "$@" 2>/dev/null || true; wait "$@" 2>/dev/null || true; }

# An X server and a sound server of its own for one measurement, with the window manager
# when asked.
xserver() {  # name [wm]
  pulse_aside "$work/sound.$1" || exit 1
  SOUND_OF[$1]=$REPLY
  SOUND_PID_OF[$1]=$REPLY_PID
  pids+=("$REPLY_PID")
  start_xvfb "$work/display.$1"
  DISPLAY_OF[$1]=$REPLY
  SERVER_OF[$1]=$REPLY_PID
  if [ "${2:-}" = wm ]; then
    DISPLAY=$REPLY "$work/x_helper" wm >"$work/wm.$1" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$work/wm.$1" ] && break; sleep 0.02; done
  fi
}
declare -A DISPLAY_OF SERVER_OF PID_OF SOUND_OF SOUND_PID_OF
launch() {  # name dir command... (environment before it through env)
  local name=$1 dir=$2
  shift 2
  # shellcheck disable=SC2086  # the sound server's environment is words
  (cd "$dir" && DISPLAY=${DISPLAY_OF[$name]} exec env ${SOUND_OF[$name]} "$@" >"$work/log/$name" 2>&1) &
  PID_OF[$name]=$!
  pids+=($!)
}
window_of() { DISPLAY=${DISPLAY_OF[$1]} timeout 20 "$probe" window 10000; }
end_case() {  # name
  stop "${PID_OF[$1]}"
  # The server stays until all its clients are gone; the window manager is one.
  stop "${SERVER_OF[$1]}" "${SOUND_PID_OF[$1]}"
}

# ---- 1, 2, 3: key to picture ----

latency_case() {  # key name dir probe-args... -- command...
  local key=$1 name=$2 dir=$3 w
  shift 3
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  xserver "$name"
  launch "$name" "$dir" "$@"
  if w=$(window_of "$name"); then
    sleep 1.5
    DISPLAY=${DISPLAY_OF[$name]} timeout 300 "$probe" "${args[0]}" "$w" "${args[@]:1}" >"$work/probe.out" || say "$name: the probe failed"
    note_lines "$key" ms <"$work/probe.out"
  else
    say "$name: no window (see the log)"; cat "$work/log/$name" >&2 || true
  fi
  end_case "$name"
}

if part keys; then
say "key released -> new plasma, $runs runs each"
for ed in q-vel q-velmax; do
  latency_case latency.playback.$ed play.$ed "$work/prog" change n release "$runs" 300 -- ./$ed DEMO.MOD 22000 6 /S100
done
for hz in 70 60; do
  latency_case latency.playback.floor$hz floor$hz "$work/prog" change n release "$runs" 300 -- "$floor" -k release 640 480 $hz
done

say "browser cursor, key pressed -> bar moved"
cursor_case() {  # ed
  local name=cursor.$1 w left=$runs n direction=Down
  xserver "$name"
  launch "$name" "$work/browse" ./$1
  if w=$(window_of "$name"); then
    sleep 1.5
    while [ "$left" -gt 0 ]; do
      n=$((left < 40 ? left : 40))
      DISPLAY=${DISPLAY_OF[$name]} timeout 300 "$probe" cursor "$w" $direction $n 200 >"$work/probe.out" || say "$name: the probe failed"
      note_lines latency.cursor.$1 ms <"$work/probe.out"
      left=$((left - n))
      [ $direction = Down ] && direction=Up || direction=Down
    done
  else
    say "$name: no window"
  fi
  end_case "$name"
}
cursor_case q-vel
cursor_case q-velmax
latency_case latency.cursor.floor70 cursor.floor70 "$work/prog" change Down press "$runs" 200 -- "$floor" -k press 640 480 70

say "x in a playback -> browser again"
for ed in q-vel q-velmax; do
  latency_case latency.back.$ed back.$ed "$work/browse" back Return x "$runs" 500 -- ./$ed
done
fi

# ---- 4, 5, 6: CPU shares ----

cpu_ns() {  # pid -> nanoseconds its threads have run
  awk '{ s += $1 } END { printf "%d\n", s }' /proc/"$1"/task/*/schedstat 2>/dev/null || echo 0
}
# cases: "key|wm or -|scale, none or -|command..." ; all of a group run at the same time.
# none: QVEL_VIDEO=none, no script, so the program runs headless in real time: its own
# work without a window.
cpu_group() {
  local item key wm scale name names=() i=0
  for item in "$@"; do
    IFS='|' read -r key wm scale cmd <<<"$item"
    name=cpu$i
    i=$((i + 1))
    names+=("$name")
    KEY_OF[$name]=$key
    xserver "$name" "$wm"
    # shellcheck disable=SC2086  # cmd is words
    if [ "$scale" = - ]; then launch "$name" "$work/prog" $cmd
    elif [ "$scale" = none ]; then launch "$name" "$work/prog" env QVEL_VIDEO=none $cmd
    else launch "$name" "$work/prog" env QVEL_SCALE=$scale $cmd; fi
  done
  for name in "${names[@]}"; do
    [[ ${KEY_OF[$name]} == cpu.none.* ]] && continue
    local w
    w=$(window_of "$name") || { say "${KEY_OF[$name]}: no window"; continue; }
    if [ -s "$work/wm.$name" ] && [[ ${KEY_OF[$name]} != *floor* ]]; then
      DISPLAY=${DISPLAY_OF[$name]} timeout 20 "$probe" fullscreen "$w" || say "${KEY_OF[$name]}: not full screen"
    fi
  done
  sleep 3
  declare -A before
  local t0 t1
  for name in "${names[@]}"; do before[$name]=$(cpu_ns "${PID_OF[$name]}"); done
  t0=$(date +%s%N)
  sleep "$seconds"
  t1=$(date +%s%N)
  for name in "${names[@]}"; do
    local after
    after=$(cpu_ns "${PID_OF[$name]}")
    if kill -0 "${PID_OF[$name]}" 2>/dev/null; then
      note "${KEY_OF[$name]}" "$(awk -v a="${before[$name]}" -v b="$after" -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * (b - a) / t }')" "%"
    else
      say "${KEY_OF[$name]}: the process ended early (see its log)"; note "${KEY_OF[$name]}" miss "%"
    fi
  done
  for name in "${names[@]}"; do end_case "$name"; done
  rm -f "$work"/wm.cpu*
}
declare -A KEY_OF
play="TUNE.MOD 22000 6 /S100CV"
# The browser after a playback: Enter plays the first module with template 1, x ends it.
printf '#!/bin/sh\ncd "%s" && QVEL_SCRIPT="wait 500; key enter; wait 1500; key x" exec "./$1"\n' "$work/browse" >"$work/after_playback"
chmod +x "$work/after_playback"
if part cpu; then
for run in $(seq "$cpu_runs"); do
  say "CPU shares, run $run of $cpu_runs: $seconds s a group"
  cpu_group "cpu.idle.q-vel|-|-|./q-vel" "cpu.idle.q-velmax|-|-|./q-velmax" "cpu.idle.floor4|-|-|$floor 640 480 4" \
    "cpu.idle_after.q-vel|-|-|$work/after_playback q-vel" "cpu.idle_after.q-velmax|-|-|$work/after_playback q-velmax" \
    "cpu.vv.q-vel|-|-|./q-vel TUNE.MOD 22000 6 /VV" "cpu.vv.q-velmax|-|-|./q-velmax TUNE.MOD 22000 6 /VV" \
    "cpu.play.q-vel|-|-|./q-vel $play" "cpu.play.q-velmax|-|-|./q-velmax $play"
  cpu_group "cpu.scale1.q-vel|-|1|./q-vel $play" "cpu.scale1.q-velmax|-|1|./q-velmax $play" \
    "cpu.scale3.q-vel|-|3|./q-vel $play" "cpu.scale3.q-velmax|-|3|./q-velmax $play" \
    "cpu.none.q-vel|-|none|./q-vel $play" "cpu.none.q-velmax|-|none|./q-velmax $play" \
    "cpu.scale1.floor|-|-|$floor 320 240 70" "cpu.scale2.floor|-|-|$floor 640 480 70" "cpu.scale3.floor|-|-|$floor 960 720 70" \
    "cpu.scale1.floor60|-|-|$floor 320 240 60" "cpu.scale2.floor60|-|-|$floor 640 480 60" "cpu.scale3.floor60|-|-|$floor 960 720 60"
  cpu_group "cpu.scale4.q-vel|-|4|./q-vel $play" "cpu.scale4.q-velmax|-|4|./q-velmax $play" \
    "cpu.full.q-vel|wm|-|./q-vel $play" "cpu.full.q-velmax|wm|-|./q-velmax $play" \
    "cpu.scale4.floor|-|-|$floor 1280 960 70" "cpu.full.floor|wm|-|$floor -f 1280 1024 70" \
    "cpu.scale4.floor60|-|-|$floor 1280 960 60" "cpu.full.floor60|wm|-|$floor -f 1280 1024 60"
done
fi

# ---- 7: headless with WAV output ----

wav_seconds() { python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$1"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", (b - a) / 1e9 }'; }
if part wav; then
say "headless with WAV output, $runs runs"
for _ in $(seq "$runs"); do
  for ed in q-vel q-velmax; do
    rm -f "$work/out.wav"
    t0=$(date +%s%N)
    (cd "$work/prog" && QVEL_VIDEO=none QVEL_AUDIO=wav:"$work/out.wav" QVEL_SCRIPT='wait 240000; key x' \
      timeout 120 ./$ed TUNE.MOD 44100 6 /VV >/dev/null 2>&1) || true
    t1=$(date +%s%N)
    if [ -s "$work/out.wav" ]; then
      note speed.wav.$ed "$(awk -v a="$(wav_seconds "$work/out.wav")" -v t="$(elapsed "$t0" "$t1")" 'BEGIN { printf "%.1f", a / t }')" "x"
    else note speed.wav.$ed miss x; fi
  done
  t0=$(date +%s%N)
  (cd "$work/prog" && QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SCRIPT='wait 240000; key x' \
    timeout 120 ./q-vel TUNE.MOD 44100 6 /VV >/dev/null 2>&1) || true
  t1=$(date +%s%N)
  note speed.none.q-vel "$(awk -v t="$(elapsed "$t0" "$t1")" 'BEGIN { printf "%.1f", 240 / t }')" "x"
  rm -f "$work/out.wav"
  t0=$(date +%s%N)
  timeout 120 openmpt123 --batch --quiet --samplerate 44100 --channels 2 --no-float --filter 1 --stereo 200 \
    -o "$work/out.wav" --force "$work/prog/TUNE.MOD" </dev/null >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  if [ -s "$work/out.wav" ]; then
    note speed.wav.openmpt123 "$(awk -v a="$(wav_seconds "$work/out.wav")" -v t="$(elapsed "$t0" "$t1")" 'BEGIN { printf "%.1f", a / t }')" "x"
  else note speed.wav.openmpt123 miss x; fi
done
rm -f "$work/out.wav"
fi

# ---- 8: 100,000-file folders ----

if part folders; then
say "100,000-file folders"
for b in 1 2 3 4; do python3 "$bench_dir/make_folder.py" "$work/big$b"; done
cp "$dist"/{q-vel,q-velmax,Q-VEL.OVL,q-vel.ini,q-velmax.ini} "$work/big1"/
xserver listing
for _ in $(seq "$runs"); do
  for ed in q-vel q-velmax; do
    (cd "$work/big1" && DISPLAY=${DISPLAY_OF[listing]} timeout 60 env ${SOUND_OF[listing]} "$probe" start 20000 ./$ed) >"$work/probe.out" || true
    note_lines listing.first.$ed ms <"$work/probe.out"
  done
  (cd "$work/browse" && DISPLAY=${DISPLAY_OF[listing]} timeout 60 env ${SOUND_OF[listing]} "$probe" start 20000 ./q-vel) >"$work/probe.out" || true
  note_lines listing.first.small.q-vel ms <"$work/probe.out"
  for ed in q-vel q-velmax; do
    (cd "$work/browse" && DISPLAY=${DISPLAY_OF[listing]} QVEL_DRIVES="e=$work/big1" timeout 60 env ${SOUND_OF[listing]} "$probe" enter 20000 e ./$ed) \
      >"$work/probe.out" || true
    note_lines listing.enter.$ed ms <"$work/probe.out"
  done
done
stop "${SERVER_OF[listing]}" "${SOUND_PID_OF[listing]}"
drives="e=$work/big1;f=$work/big2;g=$work/big3;h=$work/big4"
for _ in $(seq "$cpu_runs"); do
  for ed in q-vel q-velmax; do
    for visit in "1|key e" "4|key e; wait 500; key f; wait 500; key g; wait 500; key h"; do
      (cd "$work/prog" && QVEL_VIDEO=none QVEL_DRIVES="$drives" QVEL_SCRIPT="wait 500; ${visit#*|}; wait 500; key esc" \
        timeout 120 /usr/bin/time -f %M -o "$work/rss" ./$ed >/dev/null 2>&1) || true
      note peak_rss.folders${visit%%|*}.$ed "$(awk '{ v = $1 } END { printf "%.1f", v / 1024 }' "$work/rss")" MB
    done
  done
done
fi

# ---- the figures ----

median() {  # values on standard input, "miss" skipped; "nan" when none
  tr ' ' '\n' | grep -E '^[0-9.]+$' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A med
for key in "${!values[@]}"; do
  med[$key]=$(echo "${values[$key]}" | median)
  missed=$(echo "${values[$key]}" | tr ' ' '\n' | grep -c '^miss$' || true)
  [ "$missed" -eq 0 ] || say "$key: $missed of $(echo ${values[$key]} | wc -w) runs missed"
done
ratio() {  # key numerator denominator
  [ -n "${med[$2]:-}" ] && [ -n "${med[$3]:-}" ] || return 0
  med[$1]=$(awk -v a="${med[$2]}" -v b="${med[$3]}" 'BEGIN { if (a == "nan" || b == "nan" || b == 0) print "nan"; else printf "%.2f", a / b }')
  units[$1]=x
}
for ed in q-vel q-velmax; do
  ratio ratio.vv/play.$ed cpu.vv.$ed cpu.play.$ed
  hz=; [ $ed = q-velmax ] && hz=60  # each floor at the edition's refresh
  for s in scale1 scale2 scale3 scale4 full; do
    whole=cpu.$s.$ed; [ $s = scale2 ] && whole=cpu.play.$ed
    ratio ratio.$s/floor.$ed $whole cpu.$s.floor$hz
    # The window's own part: the whole process less the same playback without a window.
    if [ -n "${med[$whole]:-}" ] && [ -n "${med[cpu.none.$ed]:-}" ]; then
      med[window.$s.$ed]=$(awk -v a="${med[$whole]}" -v b="${med[cpu.none.$ed]}" 'BEGIN { if (a == "nan" || b == "nan") print "nan"; else printf "%.3f", a - b }')
      units[window.$s.$ed]=%
      ratio ratio.window.$s/floor.$ed window.$s.$ed cpu.$s.floor$hz
    fi
  done
  ratio ratio.openmpt123/wav.$ed speed.wav.openmpt123 speed.wav.$ed
done
ratio ratio.openmpt123/none.q-vel speed.wav.openmpt123 speed.none.q-vel

{
  for key in $(printf '%s\n' "${!med[@]}" | sort); do printf '%s %s %s\n' "$key" "${med[$key]}" "${units[$key]}"; done
} >"$work/figures"
cat "$work/figures"
if [ -n "$results" ]; then
  cp "$work/figures" "$results"
  for key in $(printf '%s\n' "${!values[@]}" | sort); do echo "$key ${units[$key]}:${values[$key]}"; done >"$results.runs"
fi
