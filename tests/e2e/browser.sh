#!/usr/bin/env bash
# The browser of both programs, headless, in a copy of the program folder with modules
# of both kinds and long host names: the screen's columns and colours, the keys, a module
# played from a template, an outside command, and the missing configuration file.
source "$(dirname "$0")/lib/common.sh"
ok() { case_done; }

frame_reader=$(cd "$(dirname "$0")/lib" && pwd)/frame.py
frame() { python3 "$frame_reader" "$@"; }

# Colours of the test configuration: normal 7 on 1, marked and cursor 0 on 3, directories 14 on 1.
FILE_ATTR=17 CURSOR_ATTR=30 DIRECTORY_ATTR=1E

expect_text() {  # FRAME COLUMN ROW TEXT WHAT
  local got
  got=$(frame "$1" text "$2" "$3" "${#4}") || got="(no frame)"
  [ "$got" = "$4" ] || problem "$prog: $5: expected '$4' at column $2, row $3, found '$got'"
  ok
}
expect_attr() {  # FRAME COLUMN ROW ATTR WHAT
  local got
  got=$(frame "$1" attr "$2" "$3") || got="(no frame)"
  [ "$got" = "$4" ] || problem "$prog: $5: expected attribute $4 at column $2, row $3, found $got"
  ok
}
ends_with_usage() {  # OUTPUT WHAT
  [ "$(tail -c 37 "$1")" = "E = enable Mouse & Harddisk Interrupt" ] || problem "$prog: $2: output does not end with the usage text"
  grep -q "^Usage: q-vel  d:\\\\path\\\\music.mod  Frequenz  Soundcard /Options  (Picture\[.bmp\])$" "$1" \
    || problem "$prog: $2: no usage line"
  grep -q "^$prog -- " "$1" || problem "$prog: $2: no credit line"
  ok
}

for prog in q-vel q-velmax; do
  if [ $prog = q-vel ]; then ini=q-vel.ini INI=Q-VEL.INI mode_line=""; else ini=q-velmax.ini INI=Q-VELMAX.INI mode_line="2E"; fi
  dir="$work/$prog"
  mkdir -p "$dir"
  cp -r "$dist"/. "$dir"/
  rm -f "$dir"/*.ini
  cp "$dist/DEMO.MOD" "$dir/my favourite song.mod"
  cp "$dist/DEMO.MOD" "$dir/Second Tune.nst"
  mkdir -p "$dir/Long Folder Name" "$dir/SAVED" "$dir/MUSIC"
  for i in $(seq -w 0 59); do cp "$dist/DEMO.MOD" "$dir/MUSIC/tune $i.mod"; done
  {
    [ -n "$mode_line" ] && echo "$mode_line"
    printf '1\n7\n3\n0\n1\n14\n*.MOD\n*.NST\n-\n'
    echo "$prog % 22000 6 /S100C"
    echo 'cp % C:\SAVED'
  } >"$dir/$ini"
  run() {  # SCRIPT [ENVIRONMENT...]: runs the program without arguments, status in $status
    local script=$1
    shift
    status=0
    (cd "$dir" && env QVEL_VIDEO=none "$@" QVEL_SCRIPT="$script" timeout 60 "./$prog" >"$dir/out.txt" 2>"$dir/err.txt") || status=$?
    [ $status -ne 124 ] || fail "$prog: timed out; the script was: $script"
  }

  # ---- The screen and the keys ----
  # The list: LONGFO~1, MUSIC, SAVED (directories first), DEMO.MOD, MYFAVO~1.MOD (the first
  # mask), SECOND~1.NST (the second).
  f="$dir/f"
  run "wait 300; frame $f.0; key down; wait 50; key down; wait 50; key down; wait 50; frame $f.1;
       key space; wait 50; frame $f.2; key up; wait 400; frame $f.3;
       type q; wait 400; frame $f.4; type c; wait 100; frame $f.5;
       key f1; wait 300; frame $f.6; key space; wait 100; frame $f.7;
       key down; wait 50; key enter; wait 300; frame $f.8; key right; wait 50; frame $f.9; key esc"
  [ $status -eq 0 ] || problem "$prog: browser run exited $status: $(cat "$dir/err.txt")"
  [ -s "$dir/err.txt" ] && problem "$prog: wrote to standard error: $(cat "$dir/err.txt")"
  [ "$(frame "$f.0" geometry)" = "1 80x50" ] || problem "$prog: the browser is not an 80x50 text screen: $(frame "$f.0" geometry)"
  ok
  n=0
  for name in LONGFO~1 MUSIC SAVED DEMO.MOD MYFAVO~1.MOD SECOND~1.NST; do
    expect_text "$f.0" 0 $n "$name " "entry $n"
    n=$((n + 1))
  done
  expect_attr "$f.0" 0 0 $CURSOR_ATTR "the cursor starts on the first entry"
  expect_attr "$f.0" 0 1 $DIRECTORY_ATTR "directory colours"
  expect_attr "$f.0" 0 3 $FILE_ATTR "file colours"
  expect_attr "$f.1" 0 3 $CURSOR_ATTR "three times down"
  expect_attr "$f.1" 0 0 $DIRECTORY_ATTR "the cursor left the first entry"
  expect_attr "$f.2" 0 3 $CURSOR_ATTR "space marks the file"
  expect_attr "$f.2" 0 4 $CURSOR_ATTR "space moves the cursor on"
  expect_attr "$f.3" 0 4 $FILE_ATTR "up leaves the next entry"
  expect_attr "$f.3" 0 3 $CURSOR_ATTR "the cursor is back on the marked file"
  expect_text "$f.4" 0 0 "LONGFO~1 " "a missing drive brings the list back"
  expect_attr "$f.4" 0 3 $CURSOR_ATTR "a missing drive keeps the mark"
  expect_attr "$f.5" 0 3 $FILE_ATTR "the drive's own letter lists again without marks"
  expect_attr "$f.5" 0 0 $CURSOR_ATTR "the drive's own letter puts the cursor on the first entry"
  frame "$f.6" rows >"$f.6.txt" || true
  grep -qx "$prog % 22000 6 /S100C" "$f.6.txt" || problem "$prog: F1 does not show the configuration file"
  ok
  expect_text "$f.7" 0 0 "LONGFO~1 " "a key after F1 brings the browser back"
  expect_text "$f.8" 0 0 ".. " "Enter on a directory enters it"
  expect_text "$f.8" 0 1 "TUNE00~1.MOD" "the directory's files"
  expect_text "$f.8" 13 0 "TUNE49~1.MOD" "entry 50 heads the second column"
  expect_attr "$f.8" 0 0 $CURSOR_ATTR "the cursor on the first entry of the new directory"
  expect_attr "$f.9" 13 0 $CURSOR_ATTR "right moves to the next column"
  ends_with_usage "$dir/out.txt" "after Esc"

  # ---- A module played through template 1 ----
  rm -f "$dir/OUT.WAV"
  run "wait 300; key down; wait 50; key down; wait 50; key down; wait 50; key space; wait 50; key up; wait 300;
       key 1; wait 2000; key q; wait 500; frame $f.10; key esc" QVEL_AUDIO=wav:OUT.WAV
  [ $status -eq 0 ] || problem "$prog: playing run exited $status: $(cat "$dir/err.txt")"
  [ -s "$dir/OUT.WAV" ] || problem "$prog: the playback wrote no sound"
  peak=$(sox "$dir/OUT.WAV" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}') || true
  awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || problem "$prog: the playback is silent (peak $peak)"
  ok
  seconds=$(sox "$dir/OUT.WAV" -n stat 2>&1 | awk '/Length/ {print $3}') || true
  awk -v s="$seconds" 'BEGIN { exit !(s > 1.5 && s < 3) }' || problem "$prog: the playback lasted $seconds s, not about 2"
  ok
  expect_text "$f.10" 0 0 "LONGFO~1 " "the browser comes back after the playback"
  expect_attr "$f.10" 0 3 $FILE_ATTR "the module played is no longer marked"
  expect_attr "$f.10" 0 4 $CURSOR_ATTR "the cursor stands on the entry after the module"
  ends_with_usage "$dir/out.txt" "after a playback"

  # ---- An outside command through template 2 ----
  run "wait 300; key down; wait 50; key down; wait 50; key down; wait 50; key down; wait 50; key space; wait 50;
       key space; wait 50; key 2; wait 500; frame $f.11; key esc"
  [ $status -eq 0 ] || problem "$prog: outside command run exited $status: $(cat "$dir/err.txt")"
  cmp -s "$dir/SAVED/my favourite song.mod" "$dir/my favourite song.mod" || problem "$prog: cp did not copy 'my favourite song.mod' into SAVED"
  cmp -s "$dir/SAVED/Second Tune.nst" "$dir/Second Tune.nst" || problem "$prog: cp did not copy 'Second Tune.nst' into SAVED"
  [ "$(ls "$dir/SAVED" | wc -l)" -eq 2 ] || problem "$prog: SAVED holds more than the two marked files: $(ls "$dir/SAVED")"
  ok
  expect_attr "$f.11" 0 4 $FILE_ATTR "the marks are gone after the run"
  expect_attr "$f.11" 0 5 $FILE_ATTR "the marks are gone after the run"
  expect_attr "$f.11" 0 0 $CURSOR_ATTR "after the last entry the cursor goes back to the first"

  # ---- The shipped configuration file ----
  cp "$dist/$ini" "$dir/$ini"
  run "wait 300; frame $f.12; key esc"
  [ $status -eq 0 ] || problem "$prog: run with the shipped $ini exited $status"
  frame "$f.12" rows >"$f.12.txt" || true
  grep -qx "DEMO.BMP" "$f.12.txt" || problem "$prog: the shipped $ini does not list pictures"
  ok

  # ---- No configuration file ----
  rm "$dir/$ini"
  run "wait 300; key esc"
  [ $status -eq 1 ] || problem "$prog: exit status $status without $ini, not 1"
  [ "$(od -An -c "$dir/out.txt" | tr -s ' ')" = "$(printf '\nERROR: Can'"'"'t find %s\n' "$INI" | od -An -c | tr -s ' ')" ] \
    || problem "$prog: without $ini the output is '$(cat "$dir/out.txt")'"
  ok
done
finish
