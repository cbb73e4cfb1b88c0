#!/usr/bin/env bash
# What the browser could not do, said by the host in one line on standard error, in both
# editions; the DOS program passed over each in silence, and the screens stay as they
# were: a folder with more entries than the list holds (300, 220 of them folders) names
# how many were left out and where; a chosen module whose DOS path passes the 59
# characters of the program's module name is named with its host path, as a file that
# cannot be played is; so is the file of an outside command too long for the program's
# 159-character line.
source "$(dirname "$0")/lib/common.sh"
enter_program_folder
export QVEL_VIDEO=none QVEL_AUDIO=none QVEL_PROGRAM_FOLDER=$PWD
command -v script >/dev/null || fail "script (util-linux) is not installed"
x70=$(printf 'x%.0s' $(seq 70))
for ini in q-vel.ini q-velmax.ini; do
  { [ $ini = q-velmax.ini ] && echo 257; printf '%s\n' 1 7 3 0 1 14 '*.MOD' - 'q-vel % 22000 6' "echo $x70 %"; } >$ini
done
LIMITS="(it holds 300, 220 of them folders at most)"

# Folders of empty modules and of folders, each the start folder (C:\) of a run; with
# "sub" the entries are in C:\SUB\, whose list begins with "..".
make_case() {  # NAME FOLDERS FILES WHERE
  local at=$1
  mkdir -p "$1"
  [ "$4" = sub ] && at=$1/SUB && mkdir -p "$at"
  for n in $(seq 1 "$2"); do mkdir "$at/DIR$n"; done
  for n in $(seq 1 "$3"); do : >"$at/M$n.MOD"; done
}
while IFS='|' read -r name folders files where want; do
  make_case "$name" "$folders" "$files" "$where"
  keys="wait 100"
  [ "$where" = sub ] && keys="wait 100; key enter; wait 100"
  for prog in q-vel q-velmax; do
    (cd "$name" && QVEL_SCRIPT="$keys; key esc" timeout 60 "../$prog" >../out.txt 2>../err.txt) ||
      problem "$prog $name: exit status $?"
    line="" host=$PWD/$name dos='C:\'
    [ "$where" != sub ] || host=$host/SUB dos='C:\SUB\'
    [ -z "$want" ] || line="$prog: $host ($dos): $want $LIMITS"
    [ "$(cat err.txt)" = "$line" ] || problem "$prog $name: standard error holds '$(cat err.txt)', not '$line'"
    case_done
  done
done <<'CASES'
full|0|300|root|
modules|0|350|root|50 of 350 entries left out of the list
folders|230|0|root|10 of 230 entries left out of the list
both|100|250|root|50 of 350 entries left out of the list
sub|0|300|sub|1 of 301 entries left out of the list
CASES

# Eight folders deep: C:\FOLDER_1\...\FOLDER_5\ is 48 characters, so ABCDEFG.MOD (59)
# plays and "a long song name.mod" (ALONGS~1.MOD, 60) does not; eight down, template 2's
# command for the same name would be 163 characters.
deep=FOLDER_1/FOLDER_2/FOLDER_3/FOLDER_4/FOLDER_5
mkdir -p "start/$deep/FOLDER_6/FOLDER_7/FOLDER_8"
cp DEMO.MOD "start/$deep/ABCDEFG.MOD"
cp DEMO.MOD "start/$deep/a long song name.mod"
cp DEMO.MOD "start/$deep/FOLDER_6/FOLDER_7/FOLDER_8/a long song name.mod"
cd start
down() { local s="key enter; wait 50" i; for i in $(seq 2 "$1"); do s="$s; key down; wait 50; key enter; wait 50"; done; echo "$s"; }
for prog in q-vel q-velmax; do
  # 59 characters: it plays (a terminal is told so).
  script -qec "QVEL_SCRIPT='$(down 5); key down; wait 50; key down; wait 50; key 1; wait 500; key x; wait 300; key esc' ../$prog" \
    /dev/null >tty.txt || problem "$prog: the run under a terminal failed"
  grep -qF "$prog: playing $PWD/$deep/ABCDEFG.MOD: " tty.txt || problem "$prog: a DOS path of 59 characters did not play: $(tr -d '\r' <tty.txt)"
  grep -q "too long" tty.txt && problem "$prog: 59 characters said to be too long"
  case_done

  while IFS='|' read -r what keys want; do
    QVEL_SCRIPT="$keys; wait 300; key esc" timeout 60 "../$prog" >out.txt 2>err.txt || problem "$prog $what: exit status $?"
    [ "$(cat err.txt)" = "$prog: $want" ] || problem "$prog $what: standard error holds '$(cat err.txt)', not '$prog: $want'"
    grep -q "$x70" out.txt && problem "$prog $what: the command ran"
    case_done
  done <<CASES
60 characters|$(down 5); key down; wait 50; key down; wait 50; key down; wait 50; key 1|$PWD/$deep/a long song name.mod: DOS path too long to play (C:\\FOLDER_1\\FOLDER_2\\FOLDER_3\\FOLDER_4\\FOLDER_5\\ALONGS~1.MOD: 60 characters, 59 at most)
a long command|$(down 8); key down; wait 50; key 2|$PWD/$deep/FOLDER_6/FOLDER_7/FOLDER_8/a long song name.mod: outside command too long to run (over 159 characters)
CASES
done
finish
