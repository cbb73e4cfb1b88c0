#!/usr/bin/env bash
# Does a /VV window playback end by itself under load? RUNS windows of
# `q-vel TUNE.MOD 22000 6 /VV` at once, each on an X server of its own without a window
# manager (as in latency.sh), SDL's dummy audio driver, LOADERS busy loops beside them, for
# SECONDS.
# The runs take turns at these cases:
#   alone    nothing else on the server; QVEL_SCALE 1, 2, 3 and 4 in turn
#   beside   a second window (DEMO.MOD /S100, which takes `n` as a new plasma) started after
#            the /VV window, and XTest `n` to it every 200-250 ms, focused before every key
#   once     the second window started first and focused once, XTest `n` to the focus every
#            200-250 ms, the /VV window started meanwhile
#   root     the focus on the root window, the pointer over the /VV window, XTest `n` every
#            200-250 ms (the focus that is left when a focused window goes)
#   probe    the browser, and x_probe.c's series of latency.sh's `back` measurement on it
#            (Enter, then x a second later), the /VV window started meanwhile
# One line per run: case, scale, "survived" or "ended after S s" with its exit status, the
# keys sent on its server, the end of its standard error (QVEL_STATS: its time, frames and
# keyboard reads). All runs and what they wrote stay in the folder it names.
#
#   bench/vv_trial.sh [-n RUNS] [-s SECONDS] [-l LOADERS] [-c CASES] DIST
#
# Defaults: 12 runs, 300 s, 8 loaders, all cases (a comma list). Needs Xvfb, xdotool,
# xwininfo, tecnoballz-data (QVEL_BENCH_MODULE names another module); the probe case also
# a C compiler and libxtst-dev.
source "$(dirname "$0")/lib/common.sh"
usage="[-n RUNS] [-s SECONDS] [-l LOADERS] [-c CASES] DIST"
runs=12 seconds=300 loaders=8 cases=alone,beside,once,root,probe
options "n:runs s:seconds l:loaders c:cases" 1 "$@"
shift $((OPTIND - 1))
[[ $runs =~ ^[1-9][0-9]*$ && $seconds =~ ^[1-9][0-9]*$ && $loaders =~ ^[0-9]+$ ]] || usage_exit
[[ ,$cases, =~ ^(,(alone|beside|once|root|probe))+,$ ]] ||
  cannot_start "CASES is a comma list of alone, beside, once, root, probe"
dist=$(cd "$1" && pwd)
need_module
need Xvfb xdotool xwininfo
IFS=, read -r -a case_list <<<"$cases"

keep_work=1  # every run's output stays for a look
make_work_dir vvtrial
source "$bench_dir/xvfb.sh"
export SDL_AUDIODRIVER=dummy
unset_host_settings
mkdir -p "$work/prog"
cp -r "$dist"/. "$work/prog"/
cp "$module" "$work/prog/TUNE.MOD"
if [[ ,$cases, == *,probe,* ]]; then
  # shellcheck disable=SC2046  # the flags are words
  ${CC:-cc} -O2 -o "$work/x_probe" "$bench_dir/x_probe.c" $(pkg-config --cflags --libs xtst x11)
fi

for _ in $(seq "$loaders"); do (while :; do :; done) & pids+=($!); done

# XTest `n` every 200-250 ms until the file $2 is gone: to whatever holds the focus, or
# (with a window) focused just before each key.
keys() {  # display stopfile [window]
  while [ -e "$2" ]; do
    if [ -n "${3:-}" ]; then DISPLAY=$1 xdotool windowfocus --sync "$3" key n 2>/dev/null || true
    else DISPLAY=$1 xdotool key n 2>/dev/null || true; fi
    echo >>"$2.sent"
    sleep "0.2$((RANDOM % 5))"
  done
}
window_named() {  # display name
  DISPLAY=$1 timeout 20 xdotool search --sync --onlyvisible --name "$2" 2>/dev/null | head -1
}
other() {  # run display [arguments]: the second window, in a folder of its own
  local r=$1 d=$2
  shift 2
  mkdir -p "$work/other$r"
  cp "$work/prog"/{q-vel,Q-VEL.OVL,q-vel.ini,DEMO.MOD} "$work/other$r"/
  for i in 1 2 3; do cp "$work/prog/DEMO.MOD" "$work/other$r/SONG$i.MOD"; done
  (cd "$work/other$r" && DISPLAY=$d exec ./q-vel "$@" >/dev/null 2>&1) &
  pids+=($!)
}
vv() {  # run display scale
  (cd "$work/prog"
   DISPLAY=$2 QVEL_SCALE=$3 QVEL_STATS=1 ./q-vel TUNE.MOD 22000 6 /VV >"$work/out$1" 2>"$work/err$1" &
   echo $! >"$work/pid$1"
   wait $!
   echo $? >"$work/status$1") &
  pids+=($!)
  while [ ! -s "$work/pid$1" ]; do sleep 0.05; done
  VV_PID=$(cat "$work/pid$1")
  pids+=("$VV_PID")
}

# Each run in its own subshell: set up its case, then watch its /VV window.
trial() {  # run case scale
  local r=$1 c=$2 scale=$3 d w start
  pids=()
  trap end_work EXIT
  start_xvfb "$work/display$r"
  d=$REPLY
  : >"$work/keys$r"
  case $c in
    beside)
      vv "$r" "$d" "$scale"; window_named "$d" TUNE >/dev/null
      other "$r" "$d" DEMO.MOD 22000 6 /S100; w=$(window_named "$d" DEMO)
      keys "$d" "$work/keys$r" "$w" & ;;
    once)
      other "$r" "$d" DEMO.MOD 22000 6 /S100; w=$(window_named "$d" DEMO)
      DISPLAY=$d xdotool windowfocus --sync "$w"
      keys "$d" "$work/keys$r" & sleep 1.$((RANDOM % 10))
      vv "$r" "$d" "$scale" ;;
    root)
      vv "$r" "$d" "$scale"; w=$(window_named "$d" TUNE)
      DISPLAY=$d xdotool mousemove --window "$w" 100 100
      DISPLAY=$d xdotool windowfocus "$(DISPLAY=$d xwininfo -root | awk '/Window id:/ {print $4}')"
      keys "$d" "$work/keys$r" & ;;
    probe)
      other "$r" "$d"; w=$(window_named "$d" q-vel)
      sleep 1
      DISPLAY=$d "$work/x_probe" back "$w" Return x 1000 500 >/dev/null 2>&1 &
      pids+=($!)
      sleep "$((1 + RANDOM % 5)).$((RANDOM % 10))"
      vv "$r" "$d" "$scale" ;;
    *) vv "$r" "$d" "$scale" ;;
  esac
  start=$SECONDS
  while [ $((SECONDS - start)) -lt "$seconds" ] && [ ! -e "$work/status$r" ]; do sleep 0.2; done
  rm -f "$work/keys$r"
  local result sent=0
  [ -e "$work/keys$r.sent" ] && sent=$(wc -l <"$work/keys$r.sent")
  [ "$c" = probe ] && sent=-  # x_probe's own
  if [ -e "$work/status$r" ]; then result="ended after $((SECONDS - start)) s, status $(cat "$work/status$r")"
  else
    result="survived $seconds s"
    kill -TERM "$VV_PID" 2>/dev/null || true
    while [ ! -e "$work/status$r" ]; do sleep 0.05; done
  fi
  sleep 0.5
  printf '%-3s %-7s scale %s  %-28s %5s keys  %s\n' "$r" "$c" "$scale" "$result" "$sent" "$(tail -n 2 "$work/err$r" | tr '\n' ' ')"
  kill -KILL "$REPLY_PID" 2>/dev/null || true
  wait "$REPLY_PID" 2>/dev/null || true
}

echo "vv_trial.sh: $runs runs of $seconds s, $loaders busy loops, cases $cases; files in $work" >&2
trial_pids=()
for r in $(seq "$runs"); do
  c=${case_list[$(((r - 1) % ${#case_list[@]}))]}
  scale=2
  [ "$c" = alone ] && scale=$((((r - 1) / ${#case_list[@]}) % 4 + 1))
  trial "$r" "$c" "$scale" & trial_pids+=($!)
done
wait "${trial_pids[@]}"
