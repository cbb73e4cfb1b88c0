#!/usr/bin/env bash
# The host's edges: host settings the program cannot use are refused with one line and
# status 2 (a script past 1 MiB too); QVEL_DRIVES entries it skips say why; WAV outputs
# that cannot be written (a socket, /dev/tty, past ulimit -f) are said once; F1 on a
# configuration file of 64 GiB stops at a MiB; a reader of standard output that goes
# away ends nothing; a terminal is never sent control bytes or escape sequences; and
# q-velmax's messages name q-velmax.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
enter_program_folder
export QVEL_VIDEO=none QVEL_AUDIO=none
command -v script >/dev/null || fail "script (util-linux) is not installed"

# Refused settings: status 2, one line on standard error naming the setting, nothing run.
# A script past 1 MiB is refused before it is read whole (/dev/zero would never end).
mkdir FOLDER
truncate -s 2G BIG.TXT
head -c 1048577 /dev/zero | tr '\0' ';' >LONG.TXT
while IFS='|' read -r setting value says; do
  status=0
  if [ "$setting" = QVEL_SCRIPT ]; then
    QVEL_SCRIPT="$value" timeout -k 5 60 ./q-vel >out.txt 2>err.txt || status=$?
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
QVEL_SCRIPT|@/dev/zero|q-vel: the input script /dev/zero is longer than 1 MiB; not read
QVEL_SCRIPT|@/dev/urandom|q-vel: the input script /dev/urandom is longer than 1 MiB; not read
QVEL_SCRIPT|@BIG.TXT|q-vel: the input script BIG.TXT is longer than 1 MiB; not read
QVEL_SCRIPT|@LONG.TXT|q-vel: the input script LONG.TXT is longer than 1 MiB; not read
CASES
rm BIG.TXT LONG.TXT
# A script of 1 MiB is read.
{ printf 'wait 10; key esc'; head -c $((1048576 - 16)) /dev/zero | tr '\0' ';'; } >EXACT.TXT
QVEL_SCRIPT=@EXACT.TXT ./q-vel >out.txt 2>err.txt || problem "a script of 1 MiB: status $? ($(cat err.txt))"
[ ! -s err.txt ] || problem "a script of 1 MiB: $(cat err.txt)"
rm EXACT.TXT
case_done

# Odd outputs for the WAV file: a UNIX socket and /dev/tty without a terminal cannot be
# written (open gives ENXIO, as a FIFO without a reader does): one line, the music plays
# silently and the script runs to its end.
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/SOCK"
for out in "$work/SOCK" /dev/tty; do
  status=0
  QVEL_AUDIO=wav:$out QVEL_SCRIPT='wait 500; key x' timeout -k 5 20 setsid ./q-vel DEMO.MOD 22000 6 >out.txt 2>err.txt </dev/null ||
    status=$?
  [ "$status" = 0 ] || problem "wav:$out: status $status ($(cat err.txt))"
  [ "$(cat err.txt)" = "q-vel: cannot write $out (No such device or address); playing silently" ] ||
    problem "wav:$out: \"$(cat err.txt)\""
  case_done
done
rm "$work/SOCK"

# Past the file size limit (ulimit -f) the WAV's write fails with EFBIG: said once, the run
# goes on to its end, and the sizes count what the file holds (SIGXFSZ ended the program).
status=0
(ulimit -f 100 && QVEL_AUDIO=wav:$work/limit.wav QVEL_SCRIPT='wait 20000; key x' exec ./q-vel DEMO.MOD 22000 1) \
  >out.txt 2>err.txt || status=$?
[ "$status" = 0 ] || problem "ulimit -f: status $status ($(cat err.txt))"
[ "$(cat err.txt)" = "q-vel: the WAV file $work/limit.wav cannot be written (File too large); the recording ends there" ] ||
  problem "ulimit -f: \"$(cat err.txt)\""
python3 - "$work/limit.wav" <<'PY' || problem "ulimit -f: the WAV's header is wrong"
import struct, sys
d = open(sys.argv[1], 'rb').read()
riff, data = struct.unpack('<I', d[4:8])[0], struct.unpack('<I', d[40:44])[0]
ok = d[:4] == b'RIFF' and d[36:40] == b'data' and riff == len(d) - 8 and data == len(d) - 44 and 0 < len(d) <= 102400
print(len(d), riff, data, file=sys.stderr) if not ok else None
sys.exit(0 if ok else 1)
PY
case_done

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

# F1 on a configuration file of 64 GiB, holes all through: a MiB is shown, a line says
# the rest is not, and the run goes on (it read for an hour).
cp q-vel.ini INI.SAVED
truncate -s 64G q-vel.ini
status=0
QVEL_SCRIPT='wait 100; key f1; wait 100; key esc; wait 100; key esc' timeout -k 5 60 ./q-vel >out.txt 2>err.txt || status=$?
[ "$status" = 0 ] || problem "F1 on 64 GiB: status $status ($(cat err.txt))"
grep -aqF 'Longer than 1 MiB, the rest not shown - c:\q-vel.ini' out.txt || problem "F1 on 64 GiB: no line says where it stopped"
mv INI.SAVED q-vel.ini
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
