#!/usr/bin/env bash
# The install: every file where it belongs, manual pages that render cleanly, a valid
# desktop entry, and installed commands that work from any folder with names taken from
# that folder, which is their C:, the program's own files coming from the program folder.
source "$(dirname "$0")/lib/common.sh"
build=$2
command -v sox >/dev/null || fail "sox is not installed"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"

# The program folder lies under the library folder GNUInstallDirs chose.
ovl=$(find "$prefix" -name Q-VEL.OVL -path '*/q-vel/Q-VEL.OVL' | head -1)
[ -n "$ovl" ] || fail "no q-vel/Q-VEL.OVL under $prefix"
folder=$(dirname "$ovl")
for f in q-vel q-velmax Q-VEL.OVL q-vel.ini q-velmax.ini DEMO.MOD DEMO.BMP; do
  [ -e "$folder/$f" ] || problem "$folder/$f is not installed"
  cmp -s "$folder/$f" "$dist/$f" || problem "$folder/$f differs from $dist/$f"
done
for f in bin/q-vel bin/q-velmax; do [ -x "$prefix/$f" ] || problem "$prefix/$f is not an installed command"; done
for f in share/man/man1/q-vel.1 share/man/man1/q-velmax.1 share/applications/q-vel.desktop; do
  [ -s "$prefix/$f" ] || problem "$prefix/$f is not installed"
done
case_done

# Manual pages: no warnings, each for its own edition.
for page in q-vel q-velmax; do
  file=$prefix/share/man/man1/$page.1
  warnings=$(groff -man -ww -z "$file" 2>&1) || true
  [ -z "$warnings" ] || problem "$page.1: groff warns: $warnings"
  if command -v man >/dev/null; then
    text=$(LC_ALL=C MANWIDTH=80 man -l "$file" 2>"$work/man.err") || problem "$page.1: man -l failed"
    [ -s "$work/man.err" ] && problem "$page.1: man -l warns: $(cat "$work/man.err")"
  else
    text=$(groff -man -Tascii "$file" 2>/dev/null) || true
  fi
  grep -q "^NAME" <<<"$text" || problem "$page.1 has no NAME section"
  grep -qE "^ +$page +- " <<<"$text" || problem "$page.1 does not name $page"
  grep -q "$page\.ini" <<<"$text" || problem "$page.1 does not name $page.ini"
  grep -q "Can't find Q-VEL.OVL" <<<"$text" || problem "$page.1 does not explain the missing player"
  for card in "1, 2" 3 4 5 6 "7, 8"; do
    grep -q "^       $card  " <<<"$text" || problem "$page.1 does not describe card $card"
  done
  if [ "$page" = q-vel ]; then edition_option=T; other_option=F; else edition_option=F; other_option=T; fi
  grep -qE "^       $edition_option {6}[A-Z]" <<<"$text" || problem "$page.1 does not describe option $edition_option"
  grep -qE "^       $other_option {6}Switches|^       $other_option {6}Text" <<<"$text" \
    && problem "$page.1 describes the other edition's option $other_option"
done
case_done

# The desktop entry.
desktop=$prefix/share/applications/q-vel.desktop
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || problem "desktop-file-validate: $out"
  [ -z "$out" ] || problem "desktop-file-validate: $out"
fi
while IFS= read -r line; do
  program=${line#Exec=}
  program=${program%% *}
  [ -x "$prefix/bin/$program" ] || problem "desktop entry runs $program, which is not installed"
done < <(grep -E '^Exec=' "$desktop" || true)
# "Open with" in a file manager: the entries take files (%F) and name the module types.
[ "$(grep -cE '^Exec=q-vel(max)? %F$' "$desktop")" = 2 ] || problem "the desktop entries do not take files: $(grep '^Exec=' "$desktop")"
types=$(sed -n 's/^MimeType=//p' "$desktop")
for type in audio/x-mod audio/x-xm audio/x-s3m audio/x-it; do
  [[ ";$types" == *";$type;"* ]] || problem "the desktop entry does not name $type"
done
if [ -d /usr/share/mime/audio ]; then
  for type in ${types//;/ }; do
    [ -e "/usr/share/mime/$type.xml" ] || problem "the desktop entry names $type, which shared-mime-info does not know"
  done
fi
case_done

# How many of an 8-bit BMP's distinct colours (its table at byte 54: blue, green, red, 0,
# 8 bits each) a frame file's palette (at byte 16: red, green, blue, 6 bits each) holds,
# and how many there are.
palette_overlap() {
  { od -An -v -tu1 -j54 -N1024 "$1" | tr -s ' \n' '\n' | grep . | awk '{ print "B", $1 }'
    od -An -v -tu1 -j16 -N768 "$2" | tr -s ' \n' '\n' | grep . | awk '{ print "F", $1 }'; } |
    awk '$1 == "B" { b[nb++] = $2 } $1 == "F" { f[nf++] = $2 }
         END {
           for (i = 0; i < nf; i += 3) have[f[i] " " f[i + 1] " " f[i + 2]] = 1
           for (i = 0; i < nb; i += 4) {
             key = int(b[i + 2] / 4) " " int(b[i + 1] / 4) " " int(b[i] / 4)
             if (!(key in all)) { all[key] = 1; total++; if (key in have) n++ }
           }
           print n + 0, total + 0
         }'
}

# The installed command from another folder: a relative module path with blanks, a
# script file, a WAV and a shot, all taken from there; nothing lands in the program folder.
elsewhere=$work/elsewhere
mkdir -p "$elsewhere/my music" "$elsewhere/pics"
cp "$dist/DEMO.MOD" "$elsewhere/my music/First Song.mod"
cp "$dist/DEMO.BMP" "$elsewhere/pics/back.bmp"
printf '# two seconds, then a picture of the screen\nwait 2000\nshot screen.png; frame raw.frm\nkey x\n' >"$elsewhere/play.txt"
ls "$folder" >"$work/before.txt"
for prog in q-vel q-velmax; do
  rm -f "$elsewhere"/out.wav "$elsewhere"/screen.png "$elsewhere"/raw.frm
  status=0
  (cd "$elsewhere" && QVEL_VIDEO=none QVEL_AUDIO=wav:out.wav QVEL_SCRIPT=@play.txt \
    timeout 60 "$prefix/bin/$prog" "my music/First Song.mod" 22000 6 /S100C pics/back.bmp >out.txt 2>err.txt) || status=$?
  [ $status -eq 0 ] || problem "$prog exited $status: $(cat "$elsewhere/out.txt" "$elsewhere/err.txt")"
  if [ -s "$elsewhere/out.wav" ]; then
    seconds=$(soxi -D "$elsewhere/out.wav") || seconds=0
    awk -v s="$seconds" 'BEGIN { exit !(s >= 1.9 && s <= 2.2) }' || problem "$prog: WAV lasts $seconds s, not about 2"
    level=$(sox "$elsewhere/out.wav" -n stat 2>&1 | awk -F: '/^RMS +amplitude/ { gsub(/ /, "", $2); print $2 }') || true
    awk -v l="$level" 'BEGIN { exit !(l > 0.003) }' || problem "$prog: the WAV is silent (RMS $level)"
  else
    problem "$prog wrote no WAV in the folder it was started from"
  fi
  [ -s "$elsewhere/screen.png" ] || problem "$prog: the script's shot is not in the folder it was started from"
  # The background is the picture: the screen's palette holds every colour of the
  # picture's own (colour cycling only moves them round), which no plasma does.
  read -r found total <<<"$(palette_overlap "$elsewhere/pics/back.bmp" "$elsewhere/raw.frm")"
  [ "$total" -gt 16 ] && [ "$found" -eq "$total" ] \
    || problem "$prog: the picture named relative to the start folder was not shown ($found of $total colours)"
  case_done
done
ls "$folder" >"$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" || problem "files appeared in the program folder: $(diff "$work/before.txt" "$work/after.txt")"

# What a file manager runs for "Open with" on a module with a blank in its name: the Exec
# line with the file in place of %F, from a folder of its own; the song (1.92 s) plays to
# its end through template 1 (card 6, stereo). The script only makes the clock virtual.
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -1)
python3 "$(dirname "$0")/lib/short_module.py" "$elsewhere/my music/Short Song.mod" 16 428
rm -f "$elsewhere/open.wav"
(cd / && QVEL_VIDEO=none QVEL_AUDIO=wav:"$elsewhere/open.wav" QVEL_SCRIPT="wait 60000" \
  timeout 60 "$prefix/bin/${exec_line%% *}" "$elsewhere/my music/Short Song.mod" >/dev/null 2>"$work/err.txt") \
  || problem "the desktop entry's command on a file exited $?: $(cat "$work/err.txt")"
[ "$(soxi -c "$elsewhere/open.wav" 2>/dev/null)" = 2 ] || problem "the desktop entry's command did not play the file through template 1"
seconds=$(soxi -D "$elsewhere/open.wav" 2>/dev/null) || seconds=0
awk -v s="$seconds" 'BEGIN { exit !(s >= 1.9 && s <= 2.2) }' || problem "the desktop entry's command played $seconds s, not the song's 1.92"
rm "$elsewhere/my music/Short Song.mod"
case_done

# A name that exists only in the program folder is found there.
rm -f "$elsewhere/out.wav"
(cd "$elsewhere" && QVEL_VIDEO=none QVEL_AUDIO=wav:out.wav QVEL_SCRIPT="wait 1000; key x" \
  timeout 60 "$prefix/bin/q-vel" DEMO.MOD 22000 3 >/dev/null 2>&1) || problem "q-vel DEMO.MOD from elsewhere exited $?"
[ "$(soxi -c "$elsewhere/out.wav" 2>/dev/null)" = 1 ] || problem "q-vel DEMO.MOD from elsewhere did not play it"
case_done

# The characters of a text frame, one row a line.
frame_text() {
  od -An -v -tu1 -j784 "$1" | tr -s ' \n' '\n' | grep . |
    awk 'NR % 2 == 1 { c = $1; line = line (c >= 32 && c < 127 ? sprintf("%c", c) : " ") }
         NR % 160 == 0 { print line; line = "" }'
}

# The character and attribute at a text frame's row and column.
frame_cell() {
  od -An -v -tu1 -j$((784 + 2 * ($2 * 80 + $3))) -N2 "$1" | awk '{ print $1, $2 }'
}

# The browser: C: is the folder it was started from, the program's own files are not
# listed there, and a drive of QVEL_DRIVES given relative is found from there too. Through
# a link to the command, as a PATH entry elsewhere would have it.
mkdir "$work/links"
ln -s "$prefix/bin/q-vel" "$work/links/q-vel"
(cd "$elsewhere" && QVEL_VIDEO=none QVEL_DRIVES="f=my music" \
  QVEL_SCRIPT="wait 300; frame c.frm; key f; wait 300; frame f.frm; key esc" \
  timeout 60 "$work/links/q-vel" >out.txt 2>err.txt) || problem "the browser exited $?: $(cat "$elsewhere/err.txt")"
frame_text "$elsewhere/c.frm" | grep -q "^MYMUSI~1" || problem "the browser did not start in the folder the command was started from"
frame_text "$elsewhere/c.frm" | grep -qE "^(DEMO|Q-VEL)" && problem "the program's own files are listed in the folder started from"
frame_text "$elsewhere/f.frm" | grep -q "^FIRSTS~1\.MOD" || problem "a relative QVEL_DRIVES folder was not found"
grep -q "Usage: q-vel" "$elsewhere/out.txt" || problem "the usage text did not follow the browser"
case_done

# A folder of modules with no configuration file of its own: the installed command lists
# its modules at once and plays one through template 1; nothing of the program's is
# listed, and nothing lands in the folder but what was asked for.
songs=$work/songs
mkdir "$songs"
cp "$dist/DEMO.MOD" "$songs/first.mod"
cp "$dist/DEMO.MOD" "$songs/Second Song.mod"
for prog in q-vel q-velmax; do
  rm -f "$songs"/*.frm "$songs"/out.wav
  (cd "$songs" && QVEL_VIDEO=none QVEL_AUDIO=wav:out.wav \
    QVEL_SCRIPT="wait 300; frame list.frm; key space; wait 50; key 1; wait 2000; key q; wait 500; frame back.frm; key esc" \
    timeout 60 "$prefix/bin/$prog" >"$work/out.txt" 2>"$work/err.txt") || problem "$prog in a folder of modules exited $?: $(cat "$work/err.txt")"
  listed=$(frame_text "$songs/list.frm" | awk '{ print $1 }' | grep . | tr '\n' ' ')
  [ "$listed" = "FIRST.MOD SECOND~1.MOD " ] || problem "$prog: the folder of modules shows \"$listed\", not its two modules"
  if [ -s "$songs/out.wav" ]; then
    level=$(sox "$songs/out.wav" -n stat 2>&1 | awk -F: '/^RMS +amplitude/ { gsub(/ /, "", $2); print $2 }') || true
    awk -v l="$level" 'BEGIN { exit !(l > 0.003) }' || problem "$prog: template 1's playback is silent (RMS $level)"
  else
    problem "$prog: template 1 played nothing in the folder of modules"
  fi
  frame_text "$songs/back.frm" | grep -q "^FIRST\.MOD" || problem "$prog: the browser did not come back after the playback"
  extra=$(ls "$songs" | grep -vxE 'first\.mod|Second Song\.mod|list\.frm|back\.frm|out\.wav' || true)
  [ -z "$extra" ] || problem "$prog: files appeared in the folder of modules: $extra"
  case_done
done

# A q-vel.ini of the folder is the one used: red behind the names instead of the installed
# file's blue. A DEMO.MOD really there is listed.
sed '1s/^1 /4 /' "$folder/q-vel.ini" >"$songs/q-vel.ini"
(cd "$songs" && QVEL_VIDEO=none QVEL_SCRIPT="wait 300; frame own.frm; key esc" \
  timeout 60 "$prefix/bin/q-vel" >/dev/null 2>"$work/err.txt") || problem "q-vel with a q-vel.ini of its own exited $?: $(cat "$work/err.txt")"
cp "$dist/DEMO.MOD" "$songs/DEMO.MOD"
[ "$(frame_cell "$songs/own.frm" 1 0)" = "83 71" ] \
  || problem "the folder's own q-vel.ini was not used: the second entry is $(frame_cell "$songs/own.frm" 1 0), not S on red"
(cd "$songs" && QVEL_VIDEO=none QVEL_SCRIPT="wait 300; frame demo.frm; key esc" timeout 60 "$prefix/bin/q-vel" >/dev/null 2>&1) || true
frame_text "$songs/demo.frm" | grep -q "^DEMO\.MOD" || problem "a DEMO.MOD in the folder is not listed"
rm "$songs/q-vel.ini" "$songs/DEMO.MOD"
case_done

# A start folder that cannot be listed (nor entered, nor written): the browser shows no
# entries, the program's own files still come from its folder, and it ends as usual.
# Root reads any folder, so then the run goes without that power.
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --bounding-set=-dac_override,-dac_read_search -- "$@"; else "$@"; fi
}
locked=$work/locked
mkdir "$locked"
cp "$dist/DEMO.MOD" "$locked/hidden.mod"
status=0
(cd "$locked" && chmod 000 . && QVEL_VIDEO=none QVEL_SCRIPT="wait 300; frame $work/locked.frm; key 1; wait 300; key esc" \
  as_user timeout 60 "$prefix/bin/q-vel" >"$work/out.txt" 2>"$work/err.txt") || status=$?
chmod 755 "$locked"
[ $status -eq 0 ] || problem "q-vel in an unreadable folder exited $status: $(cat "$work/err.txt")"
if [ -s "$work/locked.frm" ]; then
  listed=$(frame_text "$work/locked.frm" | tr -d ' \n')
  [ -z "$listed" ] || problem "an unreadable folder lists \"$listed\""
  [ "$(frame_cell "$work/locked.frm" 0 0)" = "32 23" ] || problem "no empty browser for an unreadable folder: $(frame_cell "$work/locked.frm" 0 0)"
else
  problem "no browser in an unreadable folder"
fi
grep -q "Usage: q-vel" "$work/out.txt" || problem "the usage text did not follow the browser in an unreadable folder"
case_done

# Outside the program folder the programs themselves find neither file; the commands do.
status=0
(cd "$elsewhere" && QVEL_VIDEO=none timeout 60 "$folder/q-vel" >out.txt 2>&1) || status=$?
[ $status -eq 1 ] && grep -q "Can't find Q-VEL.INI" "$elsewhere/out.txt" || problem "q-vel outside its folder: $(cat "$elsewhere/out.txt")"
case_done

finish
