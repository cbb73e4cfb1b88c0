# What the WAV-measuring scripts share: near VALUE LOW HIGH, seconds FILE (0 when there is
# no sound), pitch FILE FROM LENGTH (the square wave's frequency there: its crossings of
# the middle, 80h, per second in the first channel, halved).
near() { awk -v a="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(a >= lo && a <= hi) }'; }
seconds() { [ -s "$1" ] && soxi -D "$1" || echo 0; }
pitch() {
  python3 - "$@" <<'PY'
import sys, wave
w = wave.open(sys.argv[1])
rate = w.getframerate()
w.setpos(min(int(float(sys.argv[2]) * rate), w.getnframes()))
data = w.readframes(int(float(sys.argv[3]) * rate))[::w.getnchannels()]
crossings = sum(1 for a, b in zip(data, data[1:]) if (a >= 128) != (b >= 128))
print(round(crossings / 2 / float(sys.argv[3])))
PY
}
