#!/usr/bin/env bash
# The real window driven for real under Xvfb: keys and the pointer through the X server
# (xdotool) reach the browser, and Esc ends it with the usage text.
source "$(dirname "$0")/lib/common.sh"
command -v xdotool >/dev/null || fail "xdotool is not installed"
start_xvfb
enter_program_folder
prog=""
trap '{ [ -n "$prog" ] && kill "$prog" 2>/dev/null; } || true; cleanup' EXIT
for name in ALPHA.MOD BRAVO.MOD CHARLIE.MOD; do cp DEMO.MOD "$name"; done

# The script only takes pictures; keys and pointer come from outside, in real time.
# The cursor bar blinks: three frames 130 ms apart catch it at least once.
frames() { echo "frame $1-1.frm; wait 130; frame $1-2.frm; wait 130; frame $1-3.frm"; }
# Frames at 1.5 s, 3.5 s and 5.5 s; the keys and moves in between, at 0.8, 2.5 and 4.5 s.
QVEL_SCRIPT="wait 1500; $(frames a); wait 1740; $(frames b); wait 1740; $(frames c); wait 20000" \
  ./q-vel >out.txt 2>err.txt &
prog=$!
start=$(date +%s%N)
at() { local until=$((start + $1 * 1000000)) now; now=$(date +%s%N); [ "$now" -lt "$until" ] && sleep "$(awk -v d=$((until - now)) 'BEGIN { print d / 1e9 }')"; return 0; }
window=""
for _ in $(seq 50); do
  window=$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window of the program appeared ($(cat err.txt))"
xdotool windowfocus --sync "$window" 2>/dev/null || true
# The browser's cursor follows the pointer: put it over the first entry first. The
# window's 4:3 picture shows the 50 text rows over its whole height.
read -r width height < <(xdotool getwindowgeometry "$window" | awk '/Geometry/ { split($2, g, "x"); print g[1], g[2] }')
row_y() { echo $(( ($1 * 2 + 1) * height / 100 )); }
at 800; xdotool mousemove --window "$window" 20 "$(row_y 0)"
at 2500; xdotool key Down Down   # through XTEST, like a real keyboard
at 4500; xdotool mousemove --window "$window" 20 "$(row_y 3)"
at 6500; xdotool key Escape
for _ in $(seq 50); do kill -0 $prog 2>/dev/null || break; sleep 0.1; done
kill -0 $prog 2>/dev/null && fail "Esc did not end the browser"
wait $prog || problem "the browser exited $?"

cursor_row() {  # cursor_row NAME: the entry row whose colours differ from the others'
  python3 - "$1" <<'PY'
import sys
from collections import Counter
found = -1
for n in (1, 2, 3):
    d = open(f"{sys.argv[1]}-{n}.frm", 'rb').read()
    w = d[12] | d[13] << 8
    cells = d[16 + 768:]
    attrs = [cells[2 * r * w + 1] for r in range(5)]  # the five entries of column 1
    common = Counter(attrs).most_common(1)[0][0]
    odd = [r for r, a in enumerate(attrs) if a != common]
    if len(odd) == 1:
        found = odd[0]
print(found)
PY
}
a=$(cursor_row a) || a="(no frame)"
b=$(cursor_row b) || b="(no frame)"
c=$(cursor_row c) || c="(no frame)"
[ "$a" = 0 ] || problem "the cursor did not start on the first entry (row $a)"
case_done
[ "$b" = 2 ] || problem "two Down keys did not move the cursor two rows (row $b)"
case_done
[ "$c" = 3 ] || problem "the cursor did not follow the pointer to row 3 (row $c)"
case_done
grep -q "E = enable Mouse & Harddisk Interrupt" out.txt || problem "no usage text after Esc"
case_done
finish
