#!/usr/bin/env bash
# The real window with a sound server, as on a desktop: SDL's pulseaudio backend into a
# PulseAudio daemon of the test's own (lib/pulse.sh). A playback started from the browser
# gives the server a running stream of the program; once the playback has ended the
# program leaves no running stream behind (a paused device kept the server mixing silence
# for as long as the browser stayed), and a playback after that plays again. The server
# holds a long latency of the program's sound; x still silences the null sink at once
# (the device's close drops what the server holds: a pause let it play on). Pause
# silences it as quickly (the device is let go while the machine stands still) and
# leaves the server no running stream; the key that ends the hold (space, x, Esc: each is
# swallowed) brings the sound back, and a window closed while paused ends the program.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
# Two modules: after a playback the cursor is on the next entry.
rm -f DEMO.BMP
mv DEMO.MOD ALPHA.MOD
cp ALPHA.MOD BRAVO.MOD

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

# quick_silence WHAT MS: sound that stopped within the bound MS after the key.
quick_silence() {
  [ "$2" != - ] && [ "$2" -le "$SOUND_AFTER_KEY_MS" ] 2>/dev/null ||
    problem "$1: sound on the server's monitor $2 ms after the key (at most $SOUND_AFTER_KEY_MS)"
}
mark() { : >"$aux/key.fifo"; }
paused() { xprop -id "$window" WM_NAME 2>/dev/null | grep -q '= "\[paused\] '; }
# One recording from before Pause to after x: the sound stops at Pause, comes back after
# the key that ends the hold (space, or x or Esc, which the hold swallows), stops at x.
for resume in space x Escape; do
  xdotool key Return
  wait_until 10000 "Pause, $resume: Enter gave the server no running stream of the program" playing
  wait_until 5000 "Pause, $resume: no graphics in the window while the module plays" grab_says graphics
  python3 "$here/lib/sound_marks.py" "$aux/key.fifo" 3 >"$aux/marks.txt" &
  listener=$!
  sleep 1
  mark
  xdotool key Pause
  wait_until 5000 "Pause, $resume: the title does not say [paused]" paused
  wait_until 5000 "Pause, $resume: a running stream of the program while paused" none_running
  sleep 0.3
  mark
  xdotool key "$resume"
  wait_until 5000 "Pause, $resume: the hold did not end" eval '! paused'
  wait_until 10000 "Pause, $resume: no running stream after the hold" playing
  sleep 1
  mark
  xdotool key x
  wait $listener || true
  read -r before pause_first pause_last back_first back_last x_first x_last <"$aux/marks.txt"
  pause_times="${pause_times:-} $pause_last"
  [ "$before" = sound ] || problem "Pause, $resume: no sound on the server's monitor before Pause"
  quick_silence "Pause" "$pause_last"
  [ "$back_first" != - ] && [ "$back_last" -ge 900 ] ||
    problem "Pause, $resume: the sound did not come back after the hold (from $back_first to $back_last ms)"
  quick_silence "x after Pause and $resume" "$x_last"
  wait_until 10000 "Pause, $resume: the browser did not come back after the music" grab_says browser
  wait_until 10000 "Pause, $resume: a running stream of the program is left after the playback" none_running
  case_done
done

# The window closed while paused (after a second of music): the program ends at once,
# leaving no stream behind.
xdotool key Return
wait_until 10000 "Enter gave the server no running stream of the program" playing
sleep 1
xdotool key Pause
wait_until 5000 "the title does not say [paused]" paused
x_helper close "$window" || fail "the close message could not be sent"
ended_within 5000 "the window closed while paused"
none_running || problem "a running stream of the program after it ended"
grep -q "no sound device\|left behind" "$aux/err.txt" && problem "the sound device failed: $(cat "$aux/err.txt")"
case_done
echo "window_sound_server: sound after x for$after_times ms, after Pause for$pause_times ms"
finish
