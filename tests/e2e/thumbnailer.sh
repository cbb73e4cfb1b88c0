#!/usr/bin/env bash
# The thumbnailer: a module's card as the program draws it, at the size asked, 4:3; for
# anything that is no module a status and no file; nothing written but its output.
source "$(dirname "$0")/lib/common.sh"
build=$2
thumbnailer=$build/tools/q-vel-thumbnailer
check=$(dirname "$0")/lib/thumbnail.py
[ -x "$thumbnailer" ] || fail "no $thumbnailer"
export QVEL_PROGRAM_FOLDER=$dist
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR" "$work/in" "$work/out"
unset QVEL_SEED

as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --bounding-set=-dac_override,-dac_read_search -- "$@"; else "$@"; fi
}

# The inputs: a MOD with a blank in its name, an XM, and what is no module.
in=$work/in
cp "$dist/DEMO.MOD" "$in/My Song.mod"
python3 "$(dirname "$0")/lib/short_xm.py" "$in/short.xm" 16 49
python3 "$(dirname "$0")/lib/short_module.py" "$in/other.mod" 16 428
printf 'just some words, no music\n' >"$in/notes.mod"
: >"$in/empty.mod"
head -c 600 "$dist/DEMO.MOD" >"$in/cut.mod"
head -c 1084 /dev/urandom >"$in/noise.xm"
mkdir "$in/folder.mod"
mkfifo "$in/pipe.mod"
mkdir "$work/locked"
chmod 555 "$work/locked"
ls -lA --time-style=full-iso "$in" >"$work/in.before"

# INPUT SIZE OUTPUT STATUS WIDTHxHEIGHT (- for no file)
while read -r input size output status dims; do
  input=${input//_/ }  # the table's _ stands for a blank
  out=$work/out/$output
  [ "$output" = locked ] && out=$work/locked/thumb.png
  rm -f "$work/out"/* "$work/err.txt"
  code=0
  as_user timeout 10 "$thumbnailer" -s "$size" "$in/$input" "$out" 2>"$work/err.txt" || code=$?
  [ "$code" = "$status" ] || problem "$input -s $size: status $code, not $status: $(cat "$work/err.txt")"
  if [ "$dims" = - ]; then
    [ -e "$out" ] && problem "$input: a thumbnail was written"
    [ -s "$work/err.txt" ] || problem "$input: status $code said nothing"
  else
    [ -s "$out" ] && got=$(python3 "$check" size "$out") || got=none
    [ "$got" = "$dims" ] || problem "$input -s $size: the thumbnail is $got, not $dims"
    [ -s "$work/err.txt" ] && problem "$input: said $(cat "$work/err.txt")"
  fi
  stray=$(ls -A "$work/out" "$work/locked" "$TMPDIR" | grep -vxE "$output|.*:|" || true)
  [ -z "$stray" ] || problem "$input: files left behind: $stray"
  case_done
done <<'TABLE'
My_Song.mod 256 a.png 0 256x192
short.xm 128 b.png 0 128x96
other.mod 1000 c.png 0 1000x750
My_Song.mod 1 d.png 0 1x1
notes.mod 128 e.png 1 -
empty.mod 128 f.png 1 -
cut.mod 128 g.png 1 -
noise.xm 128 h.png 1 -
missing.mod 128 i.png 1 -
folder.mod 128 j.png 1 -
pipe.mod 128 k.png 1 -
My_Song.mod 128 locked 1 -
My_Song.mod 0 l.png 2 -
My_Song.mod 1025 m.png 2 -
My_Song.mod 12x n.png 2 -
TABLE
ls -lA --time-style=full-iso "$in" >"$work/in.after"
cmp -s "$work/in.before" "$work/in.after" || problem "the input folder changed: $(diff "$work/in.before" "$work/in.after")"
case_done

# An existing thumbnail is replaced whole, and nothing else lands beside it.
printf 'old' >"$work/out/again.png"
"$thumbnailer" -s 64 "$in/My Song.mod" "$work/out/again.png" 2>"$work/err.txt" || problem "replacing a thumbnail: $(cat "$work/err.txt")"
[ "$(python3 "$check" size "$work/out/again.png" 2>/dev/null)" = 64x48 ] || problem "the old thumbnail was not replaced"
[ "$(ls -A "$work/out")" = again.png ] || problem "files beside the replaced thumbnail: $(ls -A "$work/out")"
case_done

# The picture is the program's card: the thumbnail of a seed is the program's screen with
# that seed, scaled, and not the screen of another seed. Without a seed a module always
# gets the same picture, and another module another.
run_card() {  # SEED SHOT
  (cd "$work/in" && QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SEED=$1 QVEL_SCRIPT="wait 50; shot $2; key x" \
    timeout 20 "$dist/q-vel" "My Song.mod" 22000 6 /M >/dev/null 2>&1) || problem "the program's card with seed $1 exited $?"
}
run_card 7 "$work/own.png"
run_card 8 "$work/other.png"
QVEL_SEED=7 "$thumbnailer" -s 320 "$in/My Song.mod" "$work/t7.png" 2>"$work/err.txt" || problem "seed 7: $(cat "$work/err.txt")"
if [ -s "$work/own.png" ] && [ -s "$work/other.png" ] && [ -s "$work/t7.png" ]; then
  likeness=$(python3 "$check" likeness "$work/t7.png" "$work/own.png" "$work/other.png") \
    || problem "the thumbnail is not the program's card (mean differences from it and another plasma: $likeness)"
else
  problem "no card to compare"
fi
rm -f "$work/own.png" "$work/other.png"
"$thumbnailer" -s 96 "$in/My Song.mod" "$work/s1.png" && "$thumbnailer" -s 96 "$in/My Song.mod" "$work/s2.png" \
  && "$thumbnailer" -s 96 "$in/other.mod" "$work/s3.png" || problem "the repeat runs failed"
cmp -s "$work/s1.png" "$work/s2.png" || problem "the same module gave two pictures"
cmp -s "$work/s1.png" "$work/s3.png" && problem "two modules gave the same picture"
code=0
QVEL_SEED=abc "$thumbnailer" -s 96 "$in/My Song.mod" "$work/s4.png" 2>/dev/null || code=$?
[ $code = 1 ] && [ ! -e "$work/s4.png" ] || problem "a QVEL_SEED that is no number: status $code"
[ -z "$(ls -A "$TMPDIR")" ] || problem "files left in TMPDIR: $(ls -A "$TMPDIR")"
case_done

finish
