#!/usr/bin/env bash
# One argument: both programs print their credit and usage text and need no other file.
source "$(dirname "$0")/lib/common.sh"

for prog in q-vel q-velmax; do
  cp "$dist/$prog" "$work/"
  (cd "$work" && QVEL_VIDEO=none "./$prog" song.mod >"$work/out.txt" 2>"$work/err.txt") || fail "$prog exited $?"
  [ -s "$work/err.txt" ] && fail "$prog wrote to standard error: $(cat "$work/err.txt")"
  head -c 2 "$work/out.txt" | od -An -c | grep -q '\\n  *\\n' || fail "$prog: text does not open with two line ends"
  grep -q "^Usage: q-vel  d:\\\\path\\\\music.mod  Frequenz  Soundcard /Options  (Picture\[.bmp\])$" "$work/out.txt" \
    || fail "$prog: usage line"
  grep -q "^Soundcard =  6        (Soundblaster  Pro               \[stereo\])$" "$work/out.txt" || fail "$prog: card 6 line"
  last=$(tail -c 37 "$work/out.txt")
  [ "$last" = "E = enable Mouse & Harddisk Interrupt" ] || fail "$prog: text must end without a line break: '$last'"
  if [ "$prog" = q-vel ]; then
    grep -q "T = Textmode (no graphics)" "$work/out.txt" || fail "q-vel: option T line"
    grep -q "F = switch Output" "$work/out.txt" && fail "q-vel: has the F line"
  else
    grep -q "F = switch Output - Filter ON" "$work/out.txt" || fail "q-velmax: option F line"
    grep -q "Textmode" "$work/out.txt" && fail "q-velmax: has the T line"
  fi
  [ "$(wc -l <"$work/out.txt")" -eq $([ $prog = q-vel ] && echo 25 || echo 24) ] || fail "$prog: line count $(wc -l <"$work/out.txt")"
done
echo "usage: 2 passed, 0 failed"
