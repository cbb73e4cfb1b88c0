#!/usr/bin/env bash
# The host's edges: host settings the program cannot use are refused with one line and
# status 2; QVEL_DRIVES entries it skips say why; a reader of standard output that goes
# away ends nothing; a terminal is never sent control bytes or escape sequences; and
# q-velmax's messages name q-velmax.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
enter_program_folder
export QVEL_VIDEO=none QVEL_AUDIO=none
command -v script >/dev/null || fail "script (util-linux) is not installed"

# Refused settings: status 2, one line on standard error naming the setting, nothing run.
mkdir FOLDER
while IFS='|' read -r setting value says; do
  status=0
  if [ "$setting" = QVEL_SCRIPT ]; then
    QVEL_SCRIPT="$value" ./q-vel >out.txt 2>err.txt || status=$?
  else
    env "$setting=$value" QVEL_SCRIPT='wait 10; key esc' ./q-vel >out.txt 2>err.txt || status=$?
  fi
  [ "$status" = 2 ] || problem "$setting=$value: status $status, not 2 ($(cat err.txt))"
  [ "$(wc -l <err.txt)" = 1 ] || problem "$setting=$value: $(wc -l <err.txt) lines on standard error: $(cat err.txt)"
  grep -qF "$says" err.txt || problem "$setting=$value: \"$(cat err.txt)\" does not say \"$says\""
  [ ! -s out.txt ] || problem "$setting=$value: the program ran: $(head -c 200 out.txt)"
  case_done
done <<'CASES'
QVEL_SCALE|0|q-vel: QVEL_SCALE is a whole number from 1 to 32, not "0"
QVEL_SCALE|-1|not "-1"
QVEL_SCALE|abc|not "abc"
QVEL_SCALE|2x|not "2x"
QVEL_SCALE|33|not "33"
QVEL_SCALE|6710887|not "6710887"
QVEL_SCALE|99999999999999999999|not "99999999999999999999"
QVEL_SCRIPT|@FOLDER|q-vel: cannot read the input script FOLDER
QVEL_SCRIPT|@NOFILE|q-vel: cannot read the input script NOFILE
QVEL_SCRIPT|wait 10; drop|q-vel: input script: needs a file name: "drop"
CASES

# A scale in range is taken.
QVEL_SCALE=3 QVEL_SCRIPT='wait 10; key esc' ./q-vel >out.txt 2>err.txt || problem "QVEL_SCALE=3 refused: $(cat err.txt)"
[ ! -s err.txt ] || problem "QVEL_SCALE=3: $(cat err.txt)"
case_done

# QVEL_DRIVES: C: and D: are fixed, a letter counts once; each skipped entry says why.
mkdir -p E1 E2
QVEL_DRIVES="c=$PWD/E1;d=$PWD/E1;e=$PWD/E1;E=$PWD/E2;f=$PWD/E2" QVEL_SCRIPT='wait 10; key esc' ./q-vel >out.txt 2>err.txt ||
  problem "QVEL_DRIVES: exit status $?"
for entry in "c=$PWD/E1" "d=$PWD/E1" "E=$PWD/E2"; do
  grep -qF "QVEL_DRIVES: \"$entry\" skipped: " err.txt || problem "QVEL_DRIVES: nothing said of $entry: $(cat err.txt)"
done
[ "$(wc -l <err.txt)" = 3 ] || problem "QVEL_DRIVES: $(cat err.txt)"
case_done

# QVEL_PROGRAM_FOLDER that is no folder: one line, and the run goes on without it.
for value in "$PWD/NOWHERE" "$PWD/q-vel.ini"; do
  QVEL_PROGRAM_FOLDER=$value QVEL_SCRIPT='wait 10; key esc' ./q-vel >out.txt 2>err.txt ||
    problem "QVEL_PROGRAM_FOLDER=$value: exit status $?"
  [ "$(cat err.txt)" = "q-vel: QVEL_PROGRAM_FOLDER \"$value\" is no folder; not used" ] ||
    problem "QVEL_PROGRAM_FOLDER=$value: \"$(cat err.txt)\""
  grep -q "Usage: q-vel" out.txt || problem "QVEL_PROGRAM_FOLDER=$value: the browser did not run"
  case_done
done

# A standard output whose reader is gone: the run goes on to its normal end.
closed_stdout() {
  python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stdout=w).returncode % 256)' "$@"
}
status=0
closed_stdout ./q-vel DEMO.MOD 2>err.txt || status=$?
[ "$status" = 0 ] || problem "usage to a closed standard output: status $status ($(cat err.txt))"
status=0
QVEL_SCRIPT='wait 100; key esc' closed_stdout ./q-vel 2>err.txt || status=$?
[ "$status" = 0 ] || problem "the browser with a closed standard output: status $status ($(cat err.txt))"
case_done

# A terminal as standard output: F1's file and an outside command's output reach it
# without their control bytes; the emulated screen shows them as glyphs.
rm -rf FOLDER E1 E2   # no folders before the files in the list
printf '%s\n' 1 7 3 0 1 14 '*.MOD' '*.ESC' - 'q-vel % 22000 6' 'cat %' >q-vel.ini
printf 'A\033[2J\033]0;owned\007B\tC\001D\n' >SEQ.ESC
# SEQ.ESC is the second entry, after DEMO.MOD; `script` gives the run a terminal.
QVEL_SCRIPT='wait 100; key f1; wait 100; key esc; wait 100; key down; key 2; wait 300; key esc' \
  script -qc ./q-vel /dev/null >tty.txt || problem "the run on a terminal: exit status $?"
grep -q 'A?\[2J?\]0;owned?B' tty.txt || problem "the outside command's output did not reach the terminal: $(od -c tty.txt | head -12)"
if LC_ALL=C grep -q "$(printf '[\001\007\033]')" tty.txt; then problem "control bytes reached the terminal: $(od -c tty.txt | grep -m3 '033\|001\|007')"; fi
case_done

# q-velmax names itself.
QVEL_SCRIPT='wait 100; shot /nonexistent/x.png; wait 100; key x' ./q-velmax DEMO.MOD 22000 6 >out.txt 2>err.txt || true
grep -qx "q-velmax: cannot write /nonexistent/x.png" err.txt || problem "q-velmax: $(cat err.txt)"
case_done
finish
