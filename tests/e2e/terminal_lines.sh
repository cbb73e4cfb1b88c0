#!/usr/bin/env bash
# The terminal after a run, in both editions. The DOS program leaves lines open
# ("Waiting for Directory ..." and its usage text end without a line end); the host ends
# such a line before a line of its own when standard output and standard error go to one
# place (a terminal, 2>&1), and at the end on a terminal, so that no two lines run
# together and the shell's prompt starts a line of its own. Standard output alone in a
# file keeps the DOS program's bytes exactly. Without a sound device, the host's one line
# says so and ALSA's own lines stay away unless QVEL_DEBUG=1 asks for them.
source "$(dirname "$0")/lib/common.sh"
command -v script >/dev/null || fail "script (util-linux) is not installed"
enter_program_folder
export QVEL_VIDEO=none
echo "no module at all" >TEXT.MOD
for ini in q-vel.ini q-velmax.ini; do
  { [ $ini = q-velmax.ini ] && echo 257; printf '%s\n' 1 7 3 0 1 14 '*.MOD' - 'q-vel % 22000 6'; } >$ini
done
WAITING="Waiting for Directory   (CD-ROM is not so fast!)"
LAST="                                 E = enable Mouse & Harddisk Interrupt"
line() { sed -n "$1p" "$2" | tr -d '\r'; }
ends_with_line_end() { [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]; }

for prog in q-vel q-velmax; do
  # A terminal: DEMO.MOD (entry 0) played from the browser, then Esc.
  script -qec "QVEL_SCRIPT='wait 300; key 1; wait 500; key x; wait 300; key esc' ./$prog" /dev/null >tty.txt ||
    problem "$prog: the run under a terminal failed"
  [ "$(line 1 tty.txt)" = "$WAITING" ] || problem "$prog on a terminal: line 1 is '$(line 1 tty.txt)'"
  want="$prog: playing $PWD/DEMO.MOD: \"q-vel demo\", 4 channels, 22096 Hz, 0:53"
  [ "$(line 2 tty.txt)" = "$want" ] || problem "$prog on a terminal: line 2 is '$(line 2 tty.txt)', not '$want'"
  [ "$(tail -n 1 tty.txt | tr -d '\r')" = "$LAST" ] || problem "$prog on a terminal: the last line is '$(tail -n 1 tty.txt)'"
  ends_with_line_end tty.txt || problem "$prog on a terminal: the output does not end with a line end"
  case_done

  # The usage text alone, on a terminal.
  script -qec "./$prog song.mod" /dev/null >tty.txt || problem "$prog song.mod under a terminal failed"
  [ "$(tail -n 1 tty.txt | tr -d '\r')" = "$LAST" ] || problem "$prog song.mod: the last line is '$(tail -n 1 tty.txt)'"
  ends_with_line_end tty.txt || problem "$prog song.mod on a terminal: the usage text does not end with a line end"
  case_done

  # 2>&1 into a file: TEXT.MOD (entry 1) is no module; its line starts a line of its own,
  # and the file ends as the DOS text does.
  QVEL_SCRIPT='wait 300; key down; wait 50; key 1; wait 300; key esc' timeout 60 "./$prog" >both.txt 2>&1 ||
    problem "$prog 2>&1: exit status $?"
  [ "$(line 1 both.txt)" = "$WAITING" ] || problem "$prog 2>&1: line 1 is '$(line 1 both.txt)'"
  want="$prog: $PWD/TEXT.MOD: not a module that can be played"
  [ "$(line 2 both.txt)" = "$want" ] || problem "$prog 2>&1: line 2 is '$(line 2 both.txt)', not '$want'"
  [ "$(tail -c ${#LAST} both.txt)" = "$LAST" ] || problem "$prog 2>&1: the file does not end with the usage text's last line"
  case_done

  # Standard output alone: the DOS program's bytes, the usage text right after the open line.
  QVEL_SCRIPT='wait 300; key down; wait 50; key 1; wait 300; key esc' timeout 60 "./$prog" >out.txt 2>err.txt ||
    problem "$prog >file: exit status $?"
  [ "$(head -c $((${#WAITING} + 2)) out.txt | od -An -c)" = "$(printf '%s\n\n' "$WAITING" | od -An -c)" ] ||
    problem "$prog >file: standard output begins '$(head -c 60 out.txt)'"
  [ "$(tail -c ${#LAST} out.txt)" = "$LAST" ] || problem "$prog >file: standard output does not end as the usage text does"
  [ "$(cat err.txt)" = "$want" ] || problem "$prog >file: standard error holds '$(cat err.txt)'"
  case_done

  # No sound device: the host's line alone; with QVEL_DEBUG=1 ALSA's own lines too.
  quiet() {
    env "$@" SDL_AUDIODRIVER=alsa AUDIODEV=qvel-no-such-device QVEL_AUDIO=device QVEL_SCRIPT='wait 300; key x' \
      timeout 60 "./$prog" DEMO.MOD 22000 6 >out.txt 2>err.txt
  }
  quiet || problem "$prog without a sound device: exit status $?"
  grep -q "^$prog: no sound device could be opened (.*); playing silently (QVEL_AUDIO=none)$" err.txt ||
    problem "$prog without a sound device: the host's line is missing: $(cat err.txt)"
  [ "$(wc -l <err.txt)" = 1 ] || problem "$prog without a sound device: more than the host's line: $(cat err.txt)"
  case_done
  if ldconfig -p 2>/dev/null | grep -q 'libasound\.so\.2'; then
    quiet QVEL_DEBUG=1 || problem "$prog QVEL_DEBUG=1: exit status $?"
    grep -q "^ALSA lib " err.txt || problem "$prog QVEL_DEBUG=1: ALSA's lines did not come through: $(cat err.txt)"
    grep -q "^$prog: no sound device could be opened" err.txt || problem "$prog QVEL_DEBUG=1: the host's line is missing"
    case_done
  fi
done

# A QVEL_DEBUG of another value: one line, and the libraries stay quiet.
QVEL_DEBUG=yes QVEL_SCRIPT='wait 10; key esc' ./q-vel >out.txt 2>err.txt || problem "QVEL_DEBUG=yes: exit status $?"
want='q-vel: QVEL_DEBUG is 0 or 1, not "yes"; the libraries'"'"' own messages stay hidden'
[ "$(cat err.txt)" = "$want" ] || problem "QVEL_DEBUG=yes: standard error holds '$(cat err.txt)'"
case_done
finish
