#!/usr/bin/env bash
# One argument: both programs print their credit and usage text and need no other file.
source "$(dirname "$0")/lib/common.sh"

for prog in q-vel q-velmax; do
  cp "$dist/$prog" "$work/"
  (cd "$work" && QVEL_VIDEO=none "./$prog" song.mod >"$work/out.txt" 2>"$work/err.txt") || problem "$prog exited $?"
  [ -s "$work/err.txt" ] && problem "$prog wrote to standard error: $(cat "$work/err.txt")"
  head -c 2 "$work/out.txt" | od -An -c | grep -q '\\n  *\\n' || problem "$prog: text does not open with two line ends"
  grep -q "^Usage: q-vel  d:\\\\path\\\\music.mod  Frequenz  Soundcard /Options  (Picture\[.bmp\])$" "$work/out.txt" \
    || problem "$prog: usage line"
  grep -q "^Soundcard =  6        (Soundblaster  Pro               \[stereo\])$" "$work/out.txt" || problem "$prog: card 6 line"
  last=$(tail -c 37 "$work/out.txt")
  [ "$last" = "E = enable Mouse & Harddisk Interrupt" ] || problem "$prog: text must end without a line break: '$last'"
  if [ "$prog" = q-vel ]; then
    grep -q "T = Textmode (no graphics)" "$work/out.txt" || problem "q-vel: option T line"
    grep -q "F = switch Output" "$work/out.txt" && problem "q-vel: has the F line"
  else
    grep -q "F = switch Output - Filter ON" "$work/out.txt" || problem "q-velmax: option F line"
    grep -q "Textmode" "$work/out.txt" && problem "q-velmax: has the T line"
  fi
  [ "$(wc -l <"$work/out.txt")" -eq $([ $prog = q-vel ] && echo 25 || echo 24) ] || problem "$prog: line count $(wc -l <"$work/out.txt")"
  case_done
done
finish
