#!/usr/bin/env bash
# A sound server that stops answering while the window plays (a PulseAudio stopped with
# SIGSTOP) cannot hold the program: after x, SIGTERM or SIGINT it is gone within 2 s,
# status 0, with one line saying the device was left behind. SDL's audio thread waits in
# the server's socket then, and closing the device waits for that thread. The server is a
# daemon of the test's own with a null sink (lib/window.sh), let go on (SIGCONT) after
# each case.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
END_MS=2000
times=""

# The window tests' own daemon (lib/window.sh), stopped and let go on here.
pulse=$pulse_pid
end_all() {
  # A program held by the stopped server would outlive the test: the server goes on first.
  { [ -n "$pulse" ] && kill -CONT "$pulse" 2>/dev/null; } || true
  { [ -n "$prog" ] && kill -KILL "$prog" 2>/dev/null; } || true
  window_cleanup
}
trap end_all EXIT
server_answers() { pactl info >/dev/null; }
plays_to_server() { pactl list short sink-inputs | grep -q .; }

# stopped_then WHAT ACTION: a direct playback whose stream reaches the server; the server
# stopped; ACTION, the key x or a signal's name; the program must be gone within END_MS.
stopped_then() {
  local what=$1 action=$2
  # A script's `&` leaves SIGINT ignored, which the program keeps; a terminal's job has it.
  QVEL_AUDIO=device env --default-signal=INT \
    setsid ./q-vel DEMO.MOD 22000 6 /S100C >"$aux/out.txt" 2>"$aux/err.txt" &
  prog=$!
  find_window
  wait_until 10000 "$what: no stream of the program reached the sound server" plays_to_server
  sleep 0.5
  kill -STOP "$pulse"
  sleep 0.5   # SDL's audio thread now waits for the server
  if [ "$action" = x ]; then xdotool key x; else kill -"$action" "$prog"; fi
  ended_within "$END_MS" "$what"
  times="$times $ended_after_ms"
  kill -CONT "$pulse"
  [ "$(cat "$aux/err.txt")" = "q-vel: the sound device did not close within 1000 ms; left behind" ] ||
    problem "$what: standard error: $(cat "$aux/err.txt")"
  wait_until 5000 "the sound server does not answer again" server_answers
  case_done
}

stopped_then "x, the server stopped" x
stopped_then "SIGTERM, the server stopped" TERM
stopped_then "SIGINT, the server stopped" INT
echo "window_sound_server_stopped: ended after$times ms"
finish
