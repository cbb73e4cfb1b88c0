#!/usr/bin/env bash
# The real window with a sound server, as on a desktop: SDL's pulseaudio backend into a
# PulseAudio daemon of the test's own (lib/pulse.sh). A playback started from the browser
# gives the server a running stream of the program; once the playback has ended the
# program leaves no running stream behind (a paused device kept the server mixing silence
# for as long as the browser stayed), and a playback after that plays again. The server
# holds a long latency of the program's sound; x still silences the null sink at once
# (the device's close drops what the server holds: a pause let it play on).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
source "$here/lib/pulse.sh"
trap 'pulse_stop; window_cleanup' EXIT
# Two modules: after a playback the cursor is on the next entry.
rm -f DEMO.BMP
mv DEMO.MOD ALPHA.MOD
cp ALPHA.MOD BRAVO.MOD
pulse_start "$aux/pulse" || fail "the sound server did not start"

playing() { pulse_streams | grep -qx "q-vel no"; }
# Gone, or corked: the server no longer mixes it.
none_running() {
  local streams
  streams=$(pulse_streams)
  ! echo "$streams" | grep -qx "q-vel no" || { echo "still running: $(echo $streams)" >&2; return 1; }
}

setsid ./q-vel >"$aux/out.txt" 2>"$aux/err.txt" &
prog=$!
find_window
wait_until 10000 "the browser did not show in the window" grab_says browser
none_running || problem "a running stream before any playback"
case_done

# Sound after the key, in ms: far less than the server holds (over 100 ms), far more than
# it took (10 to 30 ms), so that a loaded machine does not fail it.
SOUND_AFTER_KEY_MS=80
mkfifo "$aux/key.fifo"
for round in 1 2; do
  xdotool key Return
  wait_until 10000 "round $round: Enter gave the server no running stream of the program" playing
  wait_until 5000 "round $round: no graphics in the window while the module plays" grab_says graphics
  case_done
  python3 "$here/lib/sound_after.py" "$aux/key.fifo" >"$aux/after.txt" &
  listener=$!
  sleep 1   # the monitor hears the music
  : >"$aux/key.fifo"
  xdotool key x
  wait $listener || true
  after=$(cat "$aux/after.txt")
  after_times="${after_times:-} $after"
  if [ "$after" = silent ]; then
    problem "round $round: no sound on the server's monitor before x"
  elif ! [ "$after" -le "$SOUND_AFTER_KEY_MS" ] 2>/dev/null; then
    problem "round $round: sound on the server's monitor ${after} ms after x (at most $SOUND_AFTER_KEY_MS)"
  fi
  wait_until 10000 "round $round: the browser did not come back after the music" grab_says browser
  # The device closes as the playback ends; the limit leaves room for a loaded machine.
  wait_until 10000 "round $round: a running stream of the program is left after the playback" none_running
  case_done
done

xdotool key Escape
ended_within 10000 "Esc in the browser"
grep -q "no sound device" "$aux/err.txt" && problem "the program found no sound device: $(cat "$aux/err.txt")"
case_done
echo "window_sound_server: sound after x for$after_times ms"
finish
