#!/usr/bin/env bash
# An outside command the browser runs gets the user's environment, not what the program
# set for itself: the sound server's latency the program asks for its own stream
# (PULSE_LATENCY_MSEC=200) does not reach it, while a latency the user set does, as does
# every other variable.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
enter_program_folder
printf '%s\n' 1 7 3 0 1 14 '*.MOD' - 'C:\ENV.SH %' >q-vel.ini
printf '#!/bin/sh\nenv >"%s/env.txt"\n' "$PWD" >ENV.SH
chmod +x ENV.SH

# WHAT|THE USER'S LATENCY (- for none)|THE COMMAND'S LINE FOR IT (empty for none)
for c in "none set by the user|-|" "the user's 40|40|PULSE_LATENCY_MSEC=40" "the user's empty one||PULSE_LATENCY_MSEC="; do
  IFS='|' read -r what user expected <<<"$c"
  rm -f env.txt
  (
    if [ "$user" = - ]; then unset PULSE_LATENCY_MSEC; else export PULSE_LATENCY_MSEC=$user; fi
    QVEL_VIDEO=none QVEL_AUDIO=none QVEL_TEST_USERS_OWN=kept \
      QVEL_SCRIPT="wait 300; key 1; wait 1500; key esc" timeout 20 ./q-vel >out.txt 2>err.txt </dev/null
  ) || problem "$what: the run failed ($(cat err.txt))"
  if [ ! -f env.txt ]; then
    problem "$what: the outside command did not run ($(cat out.txt err.txt))"
  else
    got=$(grep '^PULSE_LATENCY_MSEC=' env.txt || true)
    [ "$got" = "$expected" ] ||
      problem "$what: the command's environment has '$got' for the sound server's latency"
    grep -qx 'QVEL_TEST_USERS_OWN=kept' env.txt || problem "$what: the user's own variable did not reach the command"
  fi
  case_done
done
finish
