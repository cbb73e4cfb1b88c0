#!/usr/bin/env bash
# The host's lines on standard error, headless, in both editions: a module that cannot be
# played (missing, no module, cut short) gives one line with its host path and why, and
# the run ends with status 0 as before; when standard error is a terminal, a module that
# starts playing gives one line with its host path (long name and all), its title, its
# channels, the card's rate and the song's length, and otherwise none.
source "$(dirname "$0")/lib/common.sh"
command -v script >/dev/null || fail "script (util-linux) is not installed"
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
