#!/usr/bin/env bash
# The host's lines on standard error, headless, in both editions: a module that cannot be
# played (missing, no module, cut short) gives one line with its host path and why, and
# the run ends with status 0 as before; when standard error is a terminal, a module that
# starts playing gives one line with its host path (long name and all), its title, its
# channels, the card's rate and the song's length, and otherwise none; a module's folder
# that cannot be entered is named in one line, and the module is read from the folder the
# drive stays in.
source "$(dirname "$0")/lib/common.sh"
command -v script >/dev/null || fail "script (util-linux) is not installed"
command -v soxi >/dev/null || fail "sox is not installed"
enter_program_folder
head -c 3000 DEMO.MOD >CUT.MOD
echo "no module at all" >TEXT.MOD
cp DEMO.MOD "dream fighter.mod"

for prog in q-vel q-velmax; do
  while IFS='|' read -r name why; do
    [ -n "$name" ] || continue
    status=0
    QVEL_VIDEO=none QVEL_SCRIPT="wait 500; key x" timeout 60 "./$prog" "$name" 22000 6 >out.txt 2>err.txt || status=$?
    [ $status -eq 0 ] || problem "$prog $name: exit status $status, not 0"
    want="$prog: $PWD/$name: $why"
    [ "$(cat err.txt)" = "$want" ] || problem "$prog $name: standard error holds '$(cat err.txt)', not '$want'"
    [ ! -s out.txt ] || problem "$prog $name: standard output holds '$(cat out.txt)'"
    case_done
  done <<'CASES'
MISSING.MOD|no such file
TEXT.MOD|not a module that can be played
CUT.MOD|not a module that can be played (the file is cut short)
CASES

  # A module's folder that cannot be entered is named in one line, with the folder the
  # drive stays in; the module is then read from there, as DOS did (here the start
  # folder's own GAME.MOD, a module, while the one up the tree is none).
  rm -rf "$work/tree" && mkdir -p "$work/tree/start" "$work/tree/sub2/DEEP"
  cp "$prog" Q-VEL.OVL "$work/tree/start/" && cp DEMO.MOD "$work/tree/start/GAME.MOD"
  echo "no module at all" >"$work/tree/sub2/DEEP/GAME.MOD"
  while IFS='|' read -r name folder why; do
    [ -n "$name" ] || continue
    status=0
    (cd "$work/tree/start" && QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav QVEL_SCRIPT="wait 500; key x" \
      timeout 60 "./$prog" "$name" 22000 6 >out.txt 2>err.txt) || status=$?
    [ $status -eq 0 ] || problem "$prog $name: exit status $status, not 0"
    want="$prog: $folder: cannot enter this folder ($why); staying in C:\\ ($work/tree/start)"
    [ "$(cat "$work/tree/start/err.txt")" = "$want" ] ||
      problem "$prog $name: standard error holds '$(cat "$work/tree/start/err.txt")', not '$want'"
    samples=$(soxi -s "$work/tree/start/OUT.wav" 2>/dev/null || echo 0)
    [ "$samples" -gt 0 ] || problem "$prog $name: the start folder's GAME.MOD did not play"
    case_done
  done <<'CASES'
..\sub2\DEEP\GAME.MOD|..\sub2\DEEP|it climbs above C:\
C:\..\sub2\GAME.MOD|C:\..\sub2|it climbs above C:\
C:\NODIR\GAME.MOD|C:\NODIR|there is no such folder
CASES

  # A terminal sees the module start; a file does not.
  script -qec "QVEL_VIDEO=none QVEL_SCRIPT='wait 500; key x' ./$prog 'dream fighter.mod' 22000 6" /dev/null >tty.txt ||
    problem "$prog under a terminal failed"
  want="$prog: playing $PWD/dream fighter.mod: \"q-vel demo\", 4 channels, 22096 Hz, 0:53"
  [ "$(tr -d '\r' <tty.txt)" = "$want" ] || problem "$prog on a terminal printed '$(tr -d '\r' <tty.txt)', not '$want'"
  QVEL_VIDEO=none QVEL_SCRIPT="wait 500; key x" timeout 60 "./$prog" "dream fighter.mod" 22000 6 >out.txt 2>err.txt ||
    problem "$prog without a terminal failed"
  [ ! -s err.txt ] || problem "$prog: standard error, no terminal, holds '$(cat err.txt)'"
  case_done
done
finish
