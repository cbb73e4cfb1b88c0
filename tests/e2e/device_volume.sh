#!/usr/bin/env bash
# The host's output volume, measured where the sound leaves the program: a private
# PulseAudio server of the test's own with a null sink, its monitor recorded. At
# QVEL_VOLUME=50, or after five presses of Volume Down, the device gets half the amplitude
# it gets at 100; muted it gets silence; a WAV at any volume holds the same sound, what
# the card plays. An empty or unknown QVEL_VOLUME gives one line naming the values, and
# the run goes on at full volume.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
for tool in pulseaudio parec pactl; do command -v $tool >/dev/null || fail "$tool is not installed"; done
enter_program_folder
export QVEL_VIDEO=none
pulse="" recorder=""
volume_cleanup() {
  { [ -n "$recorder" ] && kill "$recorder" 2>/dev/null; } || true
  { [ -n "$pulse" ] && kill "$pulse" 2>/dev/null && wait "$pulse"; } || true
  cleanup
}
trap volume_cleanup EXIT

# Bad values: one line, and the browser runs as ever.
while IFS='|' read -r value; do
  env QVEL_VOLUME="$value" QVEL_AUDIO=none QVEL_SCRIPT='wait 10; key esc' ./q-vel >out.txt 2>err.txt ||
    problem "QVEL_VOLUME=\"$value\": exit status $?"
  want="q-vel: QVEL_VOLUME is a whole number from 0 to 100, not \"$value\"; playing at 100"
  [ "$(cat err.txt)" = "$want" ] || problem "QVEL_VOLUME=\"$value\": standard error holds '$(cat err.txt)', not '$want'"
  grep -q "Usage: q-vel" out.txt || problem "QVEL_VOLUME=\"$value\": the browser did not run"
  case_done
done <<'CASES'

abc
101
-1
50%
 50
1e2
99999999999999999999
CASES
for value in 0 50 100; do
  QVEL_VOLUME=$value QVEL_AUDIO=none QVEL_SCRIPT='wait 10; key esc' ./q-vel >out.txt 2>err.txt ||
    problem "QVEL_VOLUME=$value: exit status $?"
  [ ! -s err.txt ] || problem "QVEL_VOLUME=$value: $(cat err.txt)"
done
case_done

# The WAV keeps what the card plays, whatever the volume.
for volume in 100 50 0; do
  QVEL_VOLUME=$volume QVEL_AUDIO=wav:$volume.wav QVEL_SCRIPT='wait 2000; key x' ./q-vel DEMO.MOD 22000 6 ||
    problem "the WAV run at volume $volume failed"
done
cmp -s 100.wav 50.wav && cmp -s 100.wav 0.wav || problem "the host volume changed the WAV"
case_done

# A server of our own, nothing of the user's: its sockets, state and cookie in the work folder.
export HOME=$work/pulse-home PULSE_RUNTIME_PATH=$work/pulse-run PULSE_STATE_PATH=$work/pulse-state
mkdir -p "$HOME" "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
export PULSE_SERVER=unix:$work/pulse.sock SDL_AUDIODRIVER=pulseaudio
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  -L "module-null-sink sink_name=qvel rate=48000 channels=2" \
  -L "module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" >pulse.log 2>&1 &
pulse=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || fail "the test's PulseAudio server did not start: $(cat pulse.log)"

# A square note held for ever: the same amplitude all the time.
python3 "$here/lib/short_module.py" SQUARE.MOD 64 214
# record NAME SCRIPT [VOLUME]: what reaches the sink while the program plays for SCRIPT.
record() {
  parec -d qvel.monitor --format=float32le --rate=48000 --channels=2 --latency-msec=20 >"$1.raw" &
  recorder=$!
  sleep 0.3
  QVEL_VOLUME=${3:-100} QVEL_AUDIO=device QVEL_SCRIPT="$2" ./q-vel SQUARE.MOD 22000 5 >/dev/null 2>"$1.err" ||
    problem "$1: the run failed ($(cat "$1.err"))"
  [ ! -s "$1.err" ] || problem "$1: $(cat "$1.err")"
  sleep 0.3
  kill "$recorder" && wait "$recorder" 2>/dev/null || true
  recorder=""
}
# The root mean square of 0.6 s from 0.2 s after the first sound (48 kHz stereo): the
# note has begun, a key at the start has acted, and the device, which may take a second
# to open, plays on for longer.
level() {
  python3 -c '
import sys
from array import array
data = open(sys.argv[1], "rb").read()
s = array("f", data[:len(data) // 4 * 4])
first = next((i for i, v in enumerate(s) if abs(v) > 0.002), None)
if first is None:
    print(0.0)
    sys.exit()
part = s[first + 19200:first + 19200 + 57600]
print((sum(v * v for v in part) / max(len(part), 1)) ** 0.5)' "$1"
}
ratio_near() { python3 -c 'import sys; a, b, want = map(float, sys.argv[1:]); sys.exit(0 if b > 0 and abs(a / b - want) < 0.05 else 1)' "$@"; }

record full 'wait 3000; key x'
record half 'wait 3000; key x' 50
record stepped 'key volumedown; key volumedown; key volumedown; key volumedown; key volumedown; wait 3000; key x'
record muted 'key mute; wait 3000; key x'
full=$(level full.raw) half=$(level half.raw) stepped=$(level stepped.raw) muted=$(level muted.raw)
echo "device levels (RMS): 100: $full, 50: $half, five Volume Down: $stepped, muted: $muted"
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) > 0.1 else 1)' "$full" || fail "at volume 100 the device got no sound (level $full; $(ls -l *.raw))"
ratio_near "$half" "$full" 0.5 || problem "QVEL_VOLUME=50: level $half against $full at 100, not half"
case_done
ratio_near "$stepped" "$full" 0.5 || problem "five Volume Down: level $stepped against $full at 100, not half"
case_done
python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 0.001 else 1)' "$muted" || problem "muted, the device got sound (level $muted)"
case_done
finish
