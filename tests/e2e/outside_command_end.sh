#!/usr/bin/env bash
# However the program ends while the browser runs an outside command, the command's
# process group goes with it: SIGHUP (the terminal closed), SIGQUIT, SIGINT, SIGTERM,
# SIGUSR1, SIGUSR2 and SIGALRM headless, Ctrl+Break and Ctrl+C in the window (the browser
# runs on), the window killed by another client (xdotool windowkill) and the X server
# killed under the window. The command is a script with a child of its own, both asleep;
# a second one closes its output first, and the wait for it answers the signals and the
# window all the same, the program gone within 2 s. Started under nohup, SIGHUP stays
# ignored. TYPE of a sparse file of 64 GiB stops at 1 MiB and says so, and SIGTERM then
# ends the window within 2 s.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
enter_program_folder
printf '%s\n' 1 7 3 0 1 14 '*.MOD' - 'q-vel % 22000 6' 'tail -f %' 'C:\WAIT.SH %' 'C:\QUIET.SH %' 'TYPE %' >q-vel.ini
printf '#!/bin/sh\nsleep 300 &\nsleep 301\n' >WAIT.SH
printf '#!/bin/sh\nexec >/dev/null 2>&1\nsleep 300 &\nsleep 301\n' >QUIET.SH
chmod +x WAIT.SH QUIET.SH
prog="" group="" own_x=""
end_all() {
  { [ -n "$prog" ] && kill "$prog" 2>/dev/null; } || true
  { [ -n "$own_x" ] && kill "$own_x" 2>/dev/null; } || true
  { [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null; } || true
  cleanup
}
trap end_all EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# start ENV...: the browser in a session of its own runs template $template (3 unless
# set) on DEMO.MOD, through $launcher when set; `group` is the command's process group
# once both sleeps run (command_runs). A script's `&` starts its program with SIGINT and
# SIGQUIT ignored, which the program keeps: they are given back their default first, as a
# terminal's job has them.
start() {
  env --default-signal=INT,QUIT "$@" QVEL_AUDIO=none QVEL_SCRIPT="wait 300; key ${template:-3}" setsid ${launcher:-} ./q-vel >out.txt 2>err.txt &
  prog=$!
  command_runs
}

command_runs() {
  local limit=$(($(now_ms) + 10000))
  until [ "$(pgrep -s "$prog" -x sleep | wc -l)" = 2 ]; do
    kill -0 "$prog" 2>/dev/null || fail "$what: the program ended before the command ran ($(cat err.txt))"
    [ "$(now_ms)" -lt "$limit" ] || fail "$what: the command does not run"
    sleep 0.05
  done
  group=$(ps -o pgid= -p "$(pgrep -s "$prog" -x sleep | head -1)" | tr -d ' ')
  [ "$group" != "$prog" ] || fail "$what: the command runs in the program's own group"
}

# gone [MS]: the program ends within MS (5000 unless given), and nothing of the command's
# group is left. What is left is recorded and ended, so that the next case starts clean.
gone() {
  local limit=$(($(now_ms) + ${1:-5000}))
  while kill -0 "$prog" 2>/dev/null; do
    if [ "$(now_ms)" -ge "$limit" ]; then
      problem "$what: the program still runs after ${1:-5000} ms"
      kill -KILL "$prog" 2>/dev/null || true
      break
    fi
    sleep 0.02
  done
  wait "$prog" 2>/dev/null || true
  prog=""
  group_gone
}

# group_gone: within a second no process of the command's group is left.
group_gone() {
  local left limit=$(($(now_ms) + 1000))
  while left=$(ps -e -o pgid=,pid=,stat=,args= | awk -v g="$group" '$1 == g && $3 !~ /^Z/'); [ -n "$left" ]; do
    if [ "$(now_ms)" -ge "$limit" ]; then
      problem "$what: left running: $(echo $left)"
      kill -KILL -- "-$group" 2>/dev/null || true
      break
    fi
    sleep 0.05
  done
  group=""
}

for template in 3 4; do
  for sig in HUP QUIT INT TERM USR1 USR2 ALRM; do
    what="SIG$sig, template $template"
    start QVEL_VIDEO=none
    kill -"$sig" "$prog"
    gone 2000
    case_done
  done
done
template=3

# Started under nohup, SIGHUP is ignored as it was given: the program and its command run
# on, and SIGTERM ends both.
what="SIGHUP under nohup"
launcher=nohup start QVEL_VIDEO=none
kill -HUP "$prog"
sleep 1
kill -0 "$prog" 2>/dev/null || problem "$what: the program ended"
[ "$(pgrep -s "$prog" -x sleep | wc -l)" = 2 ] || problem "$what: the command ended"
kill -TERM "$prog" 2>/dev/null || true
gone
case_done

if command -v Xvfb >/dev/null; then
  what="the X server killed"
  # The server picks its display itself: one chosen here could be another test's.
  XVFB_SCREEN=640x480x24 xvfb_on "$work/own_display"
  own_x=$REPLY_PID
  display=$REPLY
  start QVEL_VIDEO=window DISPLAY="$display"
  grep -q "running headless" err.txt && fail "$what: no window opened"
  # In the window Ctrl+Break (Ctrl+Pause) and Ctrl+C end the command, and the browser
  # runs on; template 3 runs it again.
  window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$prog" | head -1)
  [ -n "$window" ] || fail "no window of the program"
  keys_end_the_command() {  # TEMPLATE [WHAT]: each key a case, the template run again after it
    local keys
    for keys in ctrl+Pause ctrl+c; do
      what="$keys in the window${2:-}"
      DISPLAY=$display xdotool windowfocus --sync "$window" key "$keys"
      group_gone
      kill -0 "$prog" 2>/dev/null || fail "$what: the program ended ($(cat err.txt))"
      DISPLAY=$display xdotool windowfocus --sync "$window" key "$1"
      command_runs
      case_done
    done
  }
  keys_end_the_command 3
  # The command that closed its output: the same keys, and the window is answered.
  DISPLAY=$display xdotool windowfocus --sync "$window" key 4
  command_runs
  keys_end_the_command 4 ", the command's output closed"
  what="the window killed by another client"
  DISPLAY=$display xdotool windowkill "$window"
  gone
  case_done

  for sig in TERM HUP; do
    what="SIG$sig in the window, the command's output closed"
    template=4 start QVEL_VIDEO=window DISPLAY="$display"
    kill -"$sig" "$prog"
    gone 2000
    case_done
  done

  # TYPE % on a file of 64 GiB, holes all through, the first entry: a MiB is shown and a
  # line says the rest is not; the window answers SIGTERM.
  what="TYPE of 64 GiB in the window"
  truncate -s 64G BIG.MOD
  env QVEL_VIDEO=window DISPLAY="$display" QVEL_AUDIO=none QVEL_SCRIPT='wait 300; key 5' setsid ./q-vel >out.txt 2>err.txt &
  prog=$!
  limit=$(($(now_ms) + 10000))
  until grep -aqF 'Longer than 1 MiB, the rest not shown - c:\BIG.MOD' out.txt; do
    [ "$(now_ms)" -lt "$limit" ] || { problem "$what: no line says where TYPE stopped"; break; }
    sleep 0.05
  done
  kill -TERM "$prog"
  group=$prog
  gone 2000
  rm BIG.MOD
  case_done

  what="the X server killed"
  start QVEL_VIDEO=window DISPLAY="$display"
  grep -q "running headless" err.txt && fail "$what: no window opened"
  kill -KILL "$own_x"
  wait "$own_x" 2>/dev/null || true
  own_x=""
  gone
  case_done
else
  fail "Xvfb is not installed"
fi
finish
