#!/usr/bin/env bash
# QVEL_SPEED=max takes the pacing away and nothing else: a headless run with a script goes
# on the virtual clock as without it, so it is over at least as soon (with some room for
# a loaded machine), and its WAV holds the same time the script waited.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
enter_program_folder

# run NAME [SETTING]: the run's wall time in ms, and its WAV's length in frames.
run() {
  local start status=0
  start=$(date +%s%N)
  env ${2:+"$2"} QVEL_VIDEO=none QVEL_AUDIO=wav:$1.wav QVEL_SCRIPT="wait 20000; key x" \
    timeout 100 ./q-vel DEMO.MOD 22000 6 /S100CVM >/dev/null 2>"$1.err" || status=$?
  [ "$status" = 0 ] || problem "$1: exit status $status ($(cat "$1.err"))"
  echo $((($(date +%s%N) - start) / 1000000)) "$(python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' "$1.wav" 2>/dev/null || echo 0)"
}
read -r paced_ms paced_frames <<<"$(run paced)"
read -r max_ms max_frames <<<"$(run max QVEL_SPEED=max)"
[ "$max_ms" -le $((paced_ms * 2 + 1000)) ] ||
  problem "QVEL_SPEED=max took $max_ms ms for 20 s of music, without it $paced_ms ms"
case_done
[ "$paced_frames" -ge $((22096 * 20)) ] || problem "without QVEL_SPEED=max the WAV holds $paced_frames frames, less than 20 s"
[ "$max_frames" -eq "$paced_frames" ] || problem "with QVEL_SPEED=max the WAV holds $max_frames frames, without it $paced_frames"
case_done
finish
