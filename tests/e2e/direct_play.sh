#!/usr/bin/env bash
# Direct play, headless: a module plays with sound for the time the script waits, the
# screen shows the plasma, a missing overlay ends the run with status 1, and a frequency
# the timer cannot make is refused with one line that names it as written.
source "$(dirname "$0")/lib/common.sh"
command -v sox >/dev/null || fail "sox is not installed"
for f in q-vel q-velmax Q-VEL.OVL DEMO.MOD; do [ -e "$dist/$f" ] || fail "$dist/$f is missing"; done

# A fresh copy of the program folder for each run.
fresh() {
  rm -rf "$work/run"
  mkdir "$work/run"
  cp -r "$dist"/. "$work/run"/
}

# RMS amplitude of one channel (or of the whole file with no channel).
rms() {
  local file=$1 channel=${2:-}
  if [ -n "$channel" ]; then sox "$file" -n remix "$channel" stat 2>&1; else sox "$file" -n stat 2>&1; fi |
    awk -F: '/^RMS +amplitude/ { gsub(/ /, "", $2); print $2 }'
}

# 1193182 / 22000 = 54 ticks, so the card runs at 1193182 / 54 = 22095.96 Hz; a WAV
# header holds whole hertz.
for prog in q-vel q-velmax; do
  for card in 6 3; do
    fresh
    status=0
    (cd "$work/run" && QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav QVEL_SCRIPT="wait 4000; shot P.png; frame P.frm; key x" \
      timeout 60 "./$prog" DEMO.MOD 22000 "$card" /S100C >out.txt 2>err.txt) || status=$?
    [ $status -eq 0 ] || problem "$prog card $card exited $status: $(cat "$work/run/err.txt")"
    wav=$work/run/OUT.wav
    if [ ! -s "$wav" ]; then
      problem "$prog card $card wrote no WAV"
    elif ! rate=$(soxi -r "$wav"); then
      problem "$prog card $card: soxi cannot read the WAV"
    else
      [ "$rate" = 22096 ] || [ "$rate" = 22095 ] || problem "$prog card $card: WAV at $rate Hz, not 22096"
      channels=$(soxi -c "$wav")
      want=$([ "$card" = 6 ] && echo 2 || echo 1)
      [ "$channels" = "$want" ] || problem "$prog card $card: $channels channels, not $want"
      seconds=$(soxi -D "$wav")
      awk -v s="$seconds" 'BEGIN { exit !(s >= 3.8 && s <= 4.3) }' || problem "$prog card $card: WAV lasts $seconds s, not about 4"
      for ch in $(seq "$channels"); do
        level=$(rms "$wav" "$ch")
        awk -v l="$level" 'BEGIN { exit !(l > 0.003) }' || problem "$prog card $card: channel $ch is silent (RMS $level)"
      done
    fi
    want_size=$([ $prog = q-vel ] && echo 320x200 || echo 640x480)
    if [ -s "$work/run/P.png" ]; then
      # PNG width and height, big-endian at bytes 16..23.
      size=$(od -An -tu1 -j16 -N8 "$work/run/P.png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
      [ "$size" = "$want_size" ] || problem "$prog card $card: screenshot is $size, not the $want_size graphics frame"
    else
      problem "$prog card $card: no screenshot"
    fi
    # The frame's pixels (after its 16-byte header and the DAC): a plasma has many colours.
    pixels=$(echo "$want_size" | awk -Fx '{ print $1 * $2 }')
    colours=$({ tail -c "$pixels" "$work/run/P.frm" 2>/dev/null || true; } | od -An -v -tu1 | tr -s ' ' '\n' | sort -u | grep -c . || true)
    [ "$colours" -gt 50 ] || problem "$prog card $card: the screen shows only $colours colours, no plasma"
    case_done
  done
done

# Without the overlay file the run ends at once with its message and status 1.
for prog in q-vel q-velmax; do
  fresh
  rm "$work/run/Q-VEL.OVL"
  status=0
  (cd "$work/run" && QVEL_VIDEO=none QVEL_SCRIPT="wait 500; key x" timeout 60 "./$prog" DEMO.MOD 22000 6 >out.txt 2>err.txt) || status=$?
  [ $status -eq 1 ] || problem "$prog without Q-VEL.OVL exited $status, not 1"
  [ "$(cat "$work/run/out.txt")" = "$(printf '\nERROR: Can'"'"'t find Q-VEL.OVL')" ] \
    || problem "$prog without Q-VEL.OVL printed: $(cat "$work/run/out.txt")"
  case_done
done

# A frequency outside 4000...64000 Hz is named as it was written, however large, and not
# played; the run ends normally. Each case: the argument, then the number the line names.
long_digits=$(printf '1%.0s' {1..45})
for prog in q-vel q-velmax; do
  for pair in "70 70" "0 0" "64001 64001" "70000 70000" "-4000 -4000" "4294967296 4294967296" \
    "-4294967296 -4294967296" "99999999999999999999999 99999999999999999999999" "+0070 70" "-0 0" "x 0" \
    "$long_digits ${long_digits:0:40}..."; do
    freq=${pair%% *} named=${pair#* }
    fresh
    status=0
    (cd "$work/run" && QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav timeout 60 "./$prog" DEMO.MOD "$freq" 6 >out.txt 2>err.txt) || status=$?
    [ $status -eq 0 ] || problem "$prog at $freq Hz exited $status"
    grep -qxF "ERROR: Frequency $named Hz is outside 4000...64000 Hz" "$work/run/out.txt" \
      || problem "$prog at $freq Hz printed: $(cat "$work/run/out.txt")"
    [ "$(grep -c . "$work/run/out.txt" || true)" -eq 1 ] || problem "$prog at $freq Hz printed more than one line"
    if [ -e "$work/run/OUT.wav" ]; then
      samples=$(soxi -s "$work/run/OUT.wav" 2>/dev/null || echo 0)
      [ "$samples" = 0 ] || problem "$prog at $freq Hz played $samples samples"
    fi
    case_done
  done
done
# Where no display server is named the run goes on headless, with one line that says so
# and names the setting; the screen is still drawn.
for prog in q-vel q-velmax; do
  fresh
  status=0
  (cd "$work/run" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER QVEL_AUDIO=none \
    QVEL_SCRIPT="wait 500; frame P.frm; key x" timeout 60 "./$prog" DEMO.MOD 22000 6 /S100 >out.txt 2>err.txt) || status=$?
  [ $status -eq 0 ] || problem "$prog without a display exited $status: $(cat "$work/run/err.txt")"
  [ "$(cat "$work/run/err.txt")" = "$prog: no display could be opened; running headless (QVEL_VIDEO=none)" ] \
    || problem "$prog without a display said: $(cat "$work/run/err.txt")"
  [ -s "$work/run/P.frm" ] || problem "$prog without a display drew no screen"
  case_done
done
finish
