#!/usr/bin/env bash
# The tree as it was at an earlier commit, built and measured beside the tree's own build:
# what the changes since then did to the figures. Nothing in the tree itself is touched.
#
#   bench/compare.sh [-n RUNS] [-s SECONDS] [-k DIR] BEFORE_COMMIT BUILD RESULTS
#
# BEFORE_COMMIT is taken with git archive and built in Release with the benchmarks, in a
# temporary folder, or in DIR with -k (kept, and reused while it holds that commit).
# BUILD is a Release build of the tree with the benchmarks (bench/report.sh makes one).
# RESULTS gets one line per figure: key, median before, median after, unit, tab-separated:
#   turn.*          playback_turn (Google Benchmark), median of 5 runs of each build in turn, µs;
#                   turn_quickest.* the quickest of them
#   present.*       window_present, the edition's playback screen (320x200 for std, 640x480
#                   for max) into the default window on SDL's offscreen driver: the program's
#                   own pixel work; 5 runs of each build in turn, µs
#   present_x11.*   the same under Xvfb on the X11 driver, the CPU time of the process a frame
#   play.*          CPU share of the paced window playback with every effect on, both
#                   builds side by side, each on its own Xvfb server, RUNS runs of SECONDS
#   play_stars.*    the same with the stars alone, no colour cycling or volume colouring
#   fps.*           frames presented a second in those playbacks (QVEL_STATS)
#   play_audio.*    the share of the audio thread (SDLAudio*) in those playbacks
#   server.play*    each playback's sound goes to a PulseAudio daemon of its own with a null
#                   sink (tests/e2e/lib/pulse.sh): that daemon's share, less its share
#                   before the playback; total.play*: the playback's and its daemon's
#   xvfb.play*      the share of the X server that shows that playback
#   peak_rss.*      peak resident memory of those playbacks
#   gl_rss.*        of which GL: the resident memory of libLLVM*, *_dri.so and libGL* mappings
#                   3 s into the playback
#   first_frame.*   start to the first presented frame in a window, browser and playback
#                   (as measure.sh, the sound to a daemon of its own), 5 runs of each
source "$(dirname "$0")/lib/common.sh"

usage="[-n RUNS] [-s SECONDS] [-k DIR] BEFORE_COMMIT BUILD RESULTS"
runs=3
seconds=20
keep=""
options "n:runs s:seconds k:keep" 3 "$@"
shift $((OPTIND - 1))
[[ $runs =~ ^[1-9][0-9]*$ ]] || cannot_start "RUNS must be a positive number"
[[ $seconds =~ ^[1-9][0-9]*$ ]] || cannot_start "SECONDS must be a positive number"
after=$(cd "$2" && pwd)
results=$3
need git perf Xvfb python3 cmake pulseaudio pactl
need_as "apt-get install time" /usr/bin/time
for ed in std max; do
  [ -x "$after/bench/bench_$ed" ] || cannot_start "$after has no bench/bench_$ed (configure with -DQVEL_BENCH=ON)"
done
# A commit name, never an option: resolved to its full hash before anything uses it.
case $1 in -*) cannot_start "not a commit: $1" ;; esac
commit=$(git -C "$repo" rev-parse --verify --quiet "$1^{commit}") || cannot_start "not a commit: $1"
need_module
make_work_dir compare

# ---- the tree at BEFORE_COMMIT, built ----

home=${keep:-$work/before}
mkdir -p "$home"
home=$(cd "$home" && pwd)
if [ "$(cat "$home/commit" 2>/dev/null)" != "$commit" ]; then
  echo "compare.sh: the tree at ${commit:0:7}" >&2
  rm -rf "$home/src" "$home/build" "$home/commit"
  mkdir -p "$home/src"
  git -C "$repo" archive "$commit" | tar -C "$home/src" -xf -
fi
echo "compare.sh: building it" >&2
cmake -S "$home/src" -B "$home/build" -DCMAKE_BUILD_TYPE=Release -DQVEL_BENCH=ON -DQVEL_TESTS=OFF >/dev/null
cmake --build "$home/build" -j"${QVEL_BENCH_JOBS:-$(nproc)}" >/dev/null
echo "$commit" >"$home/commit"
before=$home/build

declare -A b a
unit_of() { case $1 in turn* | present*) echo µs ;; fps.*) echo frames/s ;; play* | xvfb.* | server.* | total.*) echo "% of a core" ;; peak_rss.* | gl_rss.*) echo MB ;; first_frame.*) echo ms ;; esac; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
least() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }

source "$bench_dir/xvfb.sh"
source "$repo/tests/e2e/lib/pulse.sh"
# A sound server of its own for each player: its PID in REPLY_PID, the environment that
# sends a player's sound to it in REPLY; each is ended by its PID.
start_sound() {  # DIR
  pulse_aside "$1" || exit 1
  pids+=("$REPLY_PID")
}
task_share() {  # perf stat file -> percent of one core over SECONDS
  awk -F, -v s="$seconds" '$3 == "task-clock" { printf "%.3f", $1 / (s * 10) }' "$1"
}

# ---- benchmarks: before and after in turns, so that both see the same spells of the
# machine's other work ----

# An X server now and then drops a client that connects the moment another has left: a
# benchmark that found no window is run again.
bench_us() {  # bench filter [real_time|cpu_time] -> µs of one run
  local try
  for try in 1 2 3; do
    "$1" --benchmark_filter="$2" --benchmark_min_time=0.3 --benchmark_format=json 2>/dev/null |
      python3 -c 'import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
if b.get("error_occurred"):
    sys.exit(1)
print("%.3f" % (b[sys.argv[1]] * {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[b.get("time_unit", "ns")]))' "${3:-real_time}" && return
    sleep 0.2
  done
  echo "$0: $1 $2 failed three times" >&2
}
# One run of each build in turn, onto the series tb (before) and ta (after).
both_once() {  # edition filter
  tb="$tb $(bench_us "$before/bench/bench_$1" "$2")"
  ta="$ta $(bench_us "$after/bench/bench_$1" "$2")"
}
both_medians() {  # key: the medians of tb and ta
  b[$1]=$(echo "$tb" | median)
  a[$1]=$(echo "$ta" | median)
}
echo "compare.sh: playback_turn" >&2
for ed in std max; do
  tb="" ta=""
  for _ in 1 2 3 4 5; do both_once $ed '^playback_turn$'; done
  both_medians turn.$ed
  b[turn_quickest.$ed]=$(echo "$tb" | least)
  a[turn_quickest.$ed]=$(echo "$ta" | least)
done

echo "compare.sh: window_present" >&2
start_xvfb "$work/display.present"
present_xvfb=$REPLY_PID
for ed in std max; do
  screen=$([ $ed = std ] && echo 0 || echo 1)
  filter="^window_present/screen:$screen/scale:2\$"
  tb="" ta="" xb="" xa=""
  for _ in 1 2 3 4 5; do
    both_once $ed "$filter"
    xb="$xb $(DISPLAY=$REPLY SDL_VIDEODRIVER=x11 bench_us "$before/bench/bench_$ed" "$filter" cpu_time)"
    sleep 0.1
    xa="$xa $(DISPLAY=$REPLY SDL_VIDEODRIVER=x11 bench_us "$after/bench/bench_$ed" "$filter" cpu_time)"
    sleep 0.1
  done
  both_medians present.$ed
  b[present_x11.$ed]=$(echo "$xb" | median)
  a[present_x11.$ed]=$(echo "$xa" | median)
done
kill "$present_xvfb" 2>/dev/null || true
wait "$present_xvfb" 2>/dev/null || true

# ---- the window playback, side by side ----

for which in before after; do
  dir=$before/dist
  [ $which = after ] && dir=$after/dist
  mkdir -p "$work/$which"
  cp -r "$dir"/. "$work/$which"/
  cp "$module" "$work/$which/TUNE.MOD"
done
export SDL_AUDIODRIVER=dummy
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qvel-bench-no-session-bus
unset_host_settings

# perf stat --per-thread: one line a thread, "name-tid,msec,...". The whole process and
# its audio thread, as percent of one core.
share_of() {  # file pattern -> percent
  awk -F, -v s="$seconds" -v p="$2" '$4 == "task-clock" && $2 + 0 == $2 {
      name = $1; sub(/-[0-9]+$/, "", name); if (name ~ p) t += $2 }
    END { printf "%.3f", t / (s * 10) }' "$1"
}
echo "compare.sh: window playback side by side" >&2
declare -A cpu audio server rss gl fps sound total
runs_done=0
# Every effect on (play.*), and the stars alone (play_stars.*): a picture that changes
# only where the stars fly.
for figure in play play_stars; do
effects=$([ $figure = play ] && echo CVM || true)
for ed in q-vel q-velmax; do
  stars=$([ $ed = q-vel ] && echo 300 || echo 200)
  for _ in $(seq "$runs"); do
    declare -A prog xvfb daemon sound_env sound_idle
    runs_done=$((runs_done + 1))
    for which in before after; do
      start_sound "$work/pulse.$which.$runs_done"
      daemon[$which]=$REPLY_PID sound_env[$which]=$REPLY
    done
    stats=()
    for which in before after; do
      perf stat -x, -e task-clock -p "${daemon[$which]}" -o "$work/idle.$which" -- sleep 2 &
      stats+=($!)
    done
    wait "${stats[@]}" || true
    for which in before after; do
      sound_idle[$which]=$(awk -F, '$3 == "task-clock" { printf "%.3f", $1 / 20 }' "$work/idle.$which")
    done
    for which in before after; do
      start_xvfb "$work/display.$which"
      xvfb[$which]=$REPLY_PID
      (cd "$work/$which" && exec env ${sound_env[$which]} DISPLAY=$REPLY QVEL_STATS=1 QVEL_SCRIPT="wait $(((seconds + 6) * 1000)); key x" \
        /usr/bin/time -f %M -o "$work/rss.$which" ./$ed TUNE.MOD 22000 6 /S${stars}$effects >/dev/null 2>"$work/stats.$which") &
      pids+=($!)
      timer=$!
      for _ in $(seq 100); do prog[$which]=$(pgrep -P $timer | head -1) && [ -n "${prog[$which]}" ] && break; sleep 0.02; done
    done
    sleep 3
    for which in before after; do
      awk '/^[0-9a-f]+-[0-9a-f]+ / { gl = $6 ~ /libLLVM|_dri\.so|libGL|libEGL|libgallium/ } /^Rss:/ && gl { kb += $2 }
           END { printf "%.1f", kb / 1024 }' "/proc/${prog[$which]}/smaps" >"$work/gl.$which" 2>/dev/null || echo 0 >"$work/gl.$which"
    done
    stats=()
    for which in before after; do
      perf stat --per-thread -x, -e task-clock -p "${prog[$which]}" -o "$work/cpu.$which" -- sleep "$seconds" &
      stats+=($!)
      perf stat -x, -e task-clock -p "${xvfb[$which]}" -o "$work/xvfb.$which" -- sleep "$seconds" &
      stats+=($!)
      perf stat -x, -e task-clock -p "${daemon[$which]}" -o "$work/sound.$which" -- sleep "$seconds" &
      stats+=($!)
    done
    pids+=("${stats[@]}")
    wait "${stats[@]}" || true
    for which in before after; do
      while kill -0 "${prog[$which]}" 2>/dev/null; do sleep 0.1; done
      sleep 0.2
      cpu[$which]="${cpu[$which]:-} $(share_of "$work/cpu.$which" .)"
      audio[$which]="${audio[$which]:-} $(share_of "$work/cpu.$which" '^SDLAudio')"
      server[$which]="${server[$which]:-} $(task_share "$work/xvfb.$which")"
      local_sound=$(awk -v a="$(task_share "$work/sound.$which")" -v i="${sound_idle[$which]}" \
        'BEGIN { v = a - i; printf "%.3f", v < 0 ? 0 : v }')
      sound[$which]="${sound[$which]:-} $local_sound"
      total[$which]="${total[$which]:-} $(awk -v a="$(share_of "$work/cpu.$which" .)" -v b="$local_sound" \
        'BEGIN { printf "%.3f", a + b }')"
      rss[$which]="${rss[$which]:-} $(awk '{ printf "%.1f", $1 / 1024 }' "$work/rss.$which")"
      gl[$which]="${gl[$which]:-} $(cat "$work/gl.$which")"
      fps[$which]="${fps[$which]:-} $(sed -n 's/.*: \([0-9.]*\) s, \([0-9]*\) frames presented.*/\1 \2/p' "$work/stats.$which" |
        tail -1 | awk '{ if ($1 > 0) printf "%.1f", $2 / $1 }')"
      kill "${xvfb[$which]}" "${daemon[$which]}" 2>/dev/null || true
      wait "${xvfb[$which]}" "${daemon[$which]}" 2>/dev/null || true
    done
  done
  b[$figure.$ed]=$(echo "${cpu[before]}" | median)
  a[$figure.$ed]=$(echo "${cpu[after]}" | median)
  b[fps.$figure.$ed]=$(echo "${fps[before]}" | median)
  a[fps.$figure.$ed]=$(echo "${fps[after]}" | median)
  b[xvfb.$figure.$ed]=$(echo "${server[before]}" | median)
  a[xvfb.$figure.$ed]=$(echo "${server[after]}" | median)
  b[server.$figure.$ed]=$(echo "${sound[before]}" | median)
  a[server.$figure.$ed]=$(echo "${sound[after]}" | median)
  b[total.$figure.$ed]=$(echo "${total[before]}" | median)
  a[total.$figure.$ed]=$(echo "${total[after]}" | median)
  if [ $figure = play ]; then
    b[play_audio.$ed]=$(echo "${audio[before]}" | median)
    a[play_audio.$ed]=$(echo "${audio[after]}" | median)
    b[peak_rss.play.$ed]=$(echo "${rss[before]}" | median)
    a[peak_rss.play.$ed]=$(echo "${rss[after]}" | median)
    b[gl_rss.play.$ed]=$(echo "${gl[before]}" | median)
    a[gl_rss.play.$ed]=$(echo "${gl[after]}" | median)
  fi
  cpu=() audio=() server=() rss=() gl=() fps=() sound=() total=()
done
done

# ---- start to the first frame ----

echo "compare.sh: start to first frame" >&2
fifo=$work/frame.fifo
mkfifo "$fifo"
start_xvfb "$work/display.first"
display=$REPLY
start_sound "$work/pulse.first"
first_sound=$REPLY REPLY=$display
declare -A frames
for _ in 1 2 3 4 5; do
  for ed in q-vel q-velmax; do
    stars=$([ $ed = q-vel ] && echo 300 || echo 200)
    for which in before after; do
      # A pause between the runs: see bench_us.
      frames[$which.browse.$ed]="${frames[$which.browse.$ed]:-} $(cd "$work/$which" && env $first_sound DISPLAY=$REPLY \
        QVEL_SCRIPT="frame $fifo; wait 100; key esc" python3 "$bench_dir/first_frame.py" "$fifo" ./$ed)"
      sleep 0.1
      frames[$which.play.$ed]="${frames[$which.play.$ed]:-} $(cd "$work/$which" && env $first_sound DISPLAY=$REPLY \
        QVEL_SCRIPT="frame $fifo; wait 1000; key x" python3 "$bench_dir/first_frame.py" "$fifo" \
        ./$ed TUNE.MOD 22000 6 /S${stars}CVM)"
      sleep 0.1
    done
  done
done
for ed in q-vel q-velmax; do
  for what in browse play; do
    b[first_frame.window.$what.$ed]=$(echo "${frames[before.$what.$ed]}" | median)
    a[first_frame.window.$what.$ed]=$(echo "${frames[after.$what.$ed]}" | median)
  done
done

{
  for key in $(printf '%s\n' "${!b[@]}" | sort); do
    printf '%s\t%s\t%s\t%s\n' "$key" "${b[$key]}" "${a[$key]}" "$(unit_of "$key")"
  done
} >"$results"
