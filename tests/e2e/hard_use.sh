#!/usr/bin/env bash
# Hard use of both programs, headless:
#  - a session over a folder of awkward files (read-only, cut short, empty, a FIFO, links,
#    a picture, subfolders) with every key that runs no outside command, the mouse, and
#    playbacks with every effect key: no file or folder changes, not even in its mtime;
#  - host names full of shell syntax handed to a host script by an outside command: it
#    gets each real file as its one argument, and nothing the names spell is carried out;
#  - no mouse driver: the keys alone mark and run, the pointer and its buttons do nothing.
source "$(dirname "$0")/lib/common.sh"
command -v sox >/dev/null || fail "sox is not installed"
ok() { case_done; }

frame_reader=$(cd "$(dirname "$0")/lib" && pwd)/frame.py
FILE_ATTR=17 CURSOR_ATTR=30  # normal 7 on 1, marked and cursor 0 on 3

expect_frame() {  # FRAME kind KIND | FRAME attr ROW ATTR | FRAME text ROW TEXT (in the first column)
  local file=$1 what=$2 got want
  if [ ! -e "$file.txt" ] && ! python3 "$frame_reader" "$file" column >"$file.txt"; then
    rm -f "$file.txt"
    problem "$prog: ${file##*/} is no frame"
    ok
    return 0
  fi
  case $what in
    kind) got=$(head -1 "$file.txt") want=$3 ;;
    attr) got=$(sed -n "$(($3 + 2))p" "$file.txt" | cut -c1-2) want=$4 ;;
    text) got=$(sed -n "$(($3 + 2))p" "$file.txt" | cut -c4- | cut -c1-${#4}) want=$4 ;;
  esac
  [ "$got" = "$want" ] || problem "$prog: ${file##*/}: $what ${3} is '$got', not '$want'"
  ok
}

# Every entry's type, mode, size, mtime and link target, and every file's checksum.
snapshot() {
  (cd "$1" && find . -printf '%p\t%y\t%m\t%s\t%T@\t%l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

ini() {  # ini PROG MASK... -- TEMPLATE...: a configuration file on standard output
  local prog=$1
  shift
  [ "$prog" = q-velmax ] && echo 2E
  printf '1\n7\n3\n0\n1\n14\n'
  while [ "$1" != -- ]; do echo "$1"; shift; done
  echo -
  shift
  for t in "$@"; do echo "$t"; done
}

ends_with_usage() {  # OUTPUT
  [ "$(tail -c 37 "$1")" = "E = enable Mouse & Harddisk Interrupt" ] || problem "$prog: the run did not end with the usage text"
  ok
}

# ---- A session that runs no outside command leaves every file as it was ----

# The browser starts in the program folder; E: holds the user's files. Listed there:
#   0 SUB2  1 SUBFOL~1  2 CUTSHO~1.MOD  3 EMPTY.MOD  4 FIRSTS~1.MOD  5 LINK.MOD
#   6 LOCKED.MOD  7 PIPE.MOD  8 SECOND.NST  9 HOLIDA~1.BMP
# (notes.txt matches no mask; .hidden.mod and the dangling link are hidden.)
listed=(SUB2 SUBFOL~1 CUTSHO~1.MOD EMPTY.MOD FIRSTS~1.MOD LINK.MOD LOCKED.MOD PIPE.MOD SECOND.NST HOLIDA~1.BMP)

# Every key but Esc, Tab, Enter and the digits, plain and with shift; shifted digits are
# punctuation. F1 shows the configuration file and waits for the next key. The keys go
# 250 ms apart: the cursor blinks for 200 ms on a marked entry, and the BIOS buffer
# holds only 15 keys.
sweep=""
for code in $(seq 2 88); do
  case $code in 15 | 28) continue ;; esac
  hex=$(printf '0x%02x' "$code")
  [ "$code" -gt 11 ] && sweep+="key $hex; wait 250; "
  sweep+="down shift; key $hex; up shift; wait 250; "
done

for prog in q-vel q-velmax; do
  dir=$work/$prog music=$work/music-$prog elsewhere=$work/elsewhere-$prog out=$work/out-$prog
  mkdir -p "$dir" "$music/Sub Folder" "$music/SUB2/deeper" "$elsewhere" "$out"
  cp -r "$dist"/. "$dir"/
  ini $prog '*.MOD' '*.NST' '*.BMP' -- "$prog % 22000 6 /S100C" 'cp % C:\NEVER' >"$dir/$prog.ini"
  cp "$dist/DEMO.MOD" "$music/first song.mod"
  cp "$dist/DEMO.MOD" "$music/SECOND.NST"
  cp "$dist/DEMO.MOD" "$music/locked.mod"
  chmod 444 "$music/locked.mod"
  head -c 600 "$dist/DEMO.MOD" >"$music/cut short.mod"
  : >"$music/empty.mod"
  mkfifo "$music/pipe.mod"
  cp "$dist/DEMO.MOD" "$elsewhere/real.mod"
  ln -s "$elsewhere/real.mod" "$music/link.mod"
  ln -s "$elsewhere/missing.mod" "$music/dangling.mod"
  cp "$dist/DEMO.MOD" "$music/.hidden.mod"
  cp "$dist/DEMO.BMP" "$music/Holiday picture.bmp"
  cp "$dist/DEMO.MOD" "$music/Sub Folder/inner.mod"
  cp "$dist/DEMO.MOD" "$music/SUB2/deeper/x.mod"
  echo "a note" >"$music/notes.txt"
  touch -h -d '2001-02-03 04:05:06' "$music" "$music"/* "$music"/*/ "$elsewhere" "$elsewhere"/* "$dir" "$dir"/*
  before=$(snapshot "$music"; snapshot "$elsewhere"; snapshot "$dir")

  # E: first, the mouse's right button twice, the sweep; then E: again, the cursor onto
  # CUTSHO~1.MOD and template 1 on one file after another (the cursor moves on past each):
  # two that cannot be loaded, FIRSTS~1.MOD with every effect key and ended by Esc, LINK.MOD
  # by Tab and LOCKED.MOD by Enter (keys that would act in the browser), the FIFO,
  # SECOND.NST, the picture; then Enter into SUBFOL~1, INNER.MOD by Enter, and back up.
  effects="key f; wait 300; key e; wait 300; key v; wait 300; key l; wait 300; key i; wait 300; key n; wait 300;
           key c; wait 300; key s; wait 300; key kp+; wait 300; key kp-; wait 300"
  script="wait 300; key e; wait 100;
    mouse 0 24; wait 50; click right; wait 50; mouse 200 8; wait 50; click right; wait 50; click middle; wait 50;
    $sweep key e; wait 100; key down; wait 30; key down; wait 30; frame $out/list.frm;
    key 1; wait 300; key 1; wait 300;
    key 1; wait 1000; frame $out/play.frm; $effects; key esc; wait 500;
    key 1; wait 1000; key tab; wait 500;
    key 1; wait 1000; key enter; wait 500;
    key 1; wait 300;
    key 1; wait 1000; key x; wait 500;
    key 1; wait 500; frame $out/picture.frm; key space; wait 500; frame $out/back.frm;
    key down; wait 30; key enter; wait 300; key down; wait 30; key enter; wait 1000; key x; wait 500;
    frame $out/sub.frm; key enter; wait 300; frame $out/end.frm; key esc"
  status=0
  (cd "$dir" && QVEL_VIDEO=none QVEL_AUDIO=wav:$out/sound.wav QVEL_DRIVES="e=$music" QVEL_SCRIPT="$script" \
    timeout 100 "./$prog" >"$out/stdout.txt" 2>"$out/stderr.txt") || status=$?
  [ $status -eq 0 ] || problem "$prog: the session exited $status: $(cat "$out/stderr.txt")"
  # The three files that cannot be played each say why, once; nothing else is said.
  want="$prog: $music/cut short.mod: not a module that can be played
$prog: $music/empty.mod: not a module that can be played (the file is empty)
$prog: $music/pipe.mod: not a file"
  [ "$(cat "$out/stderr.txt")" = "$want" ] || problem "$prog: the session wrote to standard error: $(cat "$out/stderr.txt")"
  ends_with_usage "$out/stdout.txt"

  after=$(snapshot "$music"; snapshot "$elsewhere"; snapshot "$dir")
  [ "$before" = "$after" ] || problem "$prog: the session changed files: $(diff <(echo "$before") <(echo "$after"))"
  ok

  # The session did what the script meant: the listing, the playbacks, the picture, the way back.
  for row in "${!listed[@]}"; do expect_frame "$out/list.frm" text "$row" "${listed[$row]} "; done
  expect_frame "$out/list.frm" attr 2 "$CURSOR_ATTR"
  expect_frame "$out/play.frm" kind graphics
  expect_frame "$out/picture.frm" kind graphics
  expect_frame "$out/back.frm" attr 0 "$CURSOR_ATTR"  # on past the last entry: the first
  expect_frame "$out/sub.frm" text 0 ".. "
  expect_frame "$out/sub.frm" text 1 "INNER.MOD "
  expect_frame "$out/end.frm" text 0 "SUB2 "
  for row in 2 3 4 5 6 7 8 9; do expect_frame "$out/end.frm" attr $row "$FILE_ATTR"; done
  # Five modules played: 4 s with the effect keys, four for 1 s each.
  seconds=$(soxi -D "$out/sound.wav") || seconds=0
  awk -v s="$seconds" 'BEGIN { exit !(s > 7.5 && s < 10) }' || problem "$prog: the playbacks lasted $seconds s, not about 8.5"
  peak=$(sox "$out/sound.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }') || true
  awk -v p="$peak" 'BEGIN { exit !(p > 0.01) }' || problem "$prog: the playbacks were silent"
  ok
done

# ---- Host names full of shell syntax, through an outside command ----

prog=q-vel
dir=$work/names-run
mkdir -p "$dir/names"
cp -r "$dist"/. "$dir"/
ini q-vel '*.MOD' -- 'sh C:\ARGS.SH %' >"$dir/q-vel.ini"
# Each argument it is given, after the count of them, ended by a NUL.
printf '#!/bin/sh\nprintf %%s "$#" >> ARGS.LOG\nfor a; do printf ":%%s\\0" "$a"; done >> ARGS.LOG\n' >"$dir/ARGS.SH"
names=('a b.mod' "it's.mod" 'q"uote".mod' 'x;touch PWNED1.mod' '$(touch PWNED2).mod' '`touch PWNED3`.mod'
  $'new\nline.mod' $'tab\there.mod' 'café.mod' '日本.mod' '-rf.mod' 'a|b&c>d.mod' '*.mod' 'back\slash.mod'
  '$HOME.mod' '%PATH%.mod' 'x>PWNED4.mod')
for n in "${names[@]}"; do printf 'content of %s' "$n" >"$dir/names/$n"; done
# In the program folder: NAMES first, then DEMO.MOD; Enter goes into NAMES.
marks=""
for _ in "${names[@]}"; do marks+="key space; wait 30; "; done
status=0
(cd "$dir" && QVEL_VIDEO=none QVEL_SCRIPT="wait 300; key enter; wait 300; key down; wait 30; $marks key 1; wait 1000; key esc" \
  timeout 60 ./q-vel >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
[ $status -eq 0 ] || problem "names: exited $status: $(cat "$dir/stderr.txt")"
[ -s "$dir/stderr.txt" ] && problem "names: wrote to standard error: $(cat "$dir/stderr.txt")"
python3 - "$dir" <<'EOF' || problem "names: the script did not get each real file as its one argument"
import os, sys
folder = os.path.realpath(sys.argv[1])
records = open(os.path.join(folder, 'ARGS.LOG'), 'rb').read().split(b'\0')
if records.pop() != b'' or not all(r.startswith(b'1:') for r in records):
    sys.exit('not one argument per run: %r' % records)
got = sorted(r[2:] for r in records)
want = sorted(os.fsencode(os.path.join(folder, 'names', n)) for n in os.listdir(os.path.join(folder, 'names')))
if got != want:
    sys.exit('got %r\nwant %r' % (got, want))
EOF
ok
[ -z "$(find "$work" -name '*PWNED*' ! -path '*/names/*')" ] || problem "names: a file named by the injected text exists: $(find "$work" -name '*PWNED*')"
[ "$(find "$dir/names" -mindepth 1 -printf . | wc -c)" -eq "${#names[@]}" ] || problem "names: the folder of names changed"
ok

# ---- No mouse driver ----

for prog in q-vel q-velmax; do
  dir=$work/nomouse-$prog
  mkdir -p "$dir/SAVED"
  cp -r "$dist"/. "$dir"/
  rm -f "$dir"/DEMO.BMP
  ini $prog '*.MOD' -- 'cp % C:\SAVED' >"$dir/$prog.ini"
  for n in A B C; do cp "$dist/DEMO.MOD" "$dir/$n.MOD"; done
  # Listed: SAVED, A.MOD, B.MOD, C.MOD, DEMO.MOD. With a driver the pointer would put the
  # cursor on B.MOD and the right button would mark it; the left button would copy it.
  f=$dir/frame
  status=0
  (cd "$dir" && QVEL_VIDEO=none QVEL_MOUSE=none QVEL_SCRIPT="wait 300; mouse 0 16; wait 50; click right; wait 50;
      click left; wait 300; frame $f.0; key down; wait 30; key down; wait 30; key space; wait 30; key down; wait 30;
      key space; wait 250; frame $f.1; key 1; wait 500; mouse 0 8; wait 50; click left; wait 300; frame $f.2; key esc" \
    timeout 60 "./$prog" >"$dir/stdout.txt" 2>"$dir/stderr.txt") || status=$?
  [ $status -eq 0 ] || problem "$prog without a mouse: exited $status: $(cat "$dir/stderr.txt")"
  [ -s "$dir/stderr.txt" ] && problem "$prog without a mouse: wrote to standard error: $(cat "$dir/stderr.txt")"
  ends_with_usage "$dir/stdout.txt"
  expect_frame "$f.0" attr 0 "$CURSOR_ATTR"
  expect_frame "$f.0" attr 2 "$FILE_ATTR"
  expect_frame "$f.1" attr 2 "$CURSOR_ATTR"
  expect_frame "$f.1" attr 3 "$FILE_ATTR"
  expect_frame "$f.1" attr 4 "$CURSOR_ATTR"
  expect_frame "$f.2" attr 0 "$CURSOR_ATTR"
  [ "$(cd "$dir/SAVED" && ls | tr '\n' ' ')" = "B.MOD DEMO.MOD " ] || problem "$prog without a mouse: SAVED holds: $(ls "$dir/SAVED")"
  cmp -s "$dir/SAVED/B.MOD" "$dist/DEMO.MOD" || problem "$prog without a mouse: B.MOD was not copied whole"
  ok
done
finish
