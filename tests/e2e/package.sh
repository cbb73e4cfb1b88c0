#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it: its name, its files and dependencies,
# what lintian, appstreamcli and desktop-file-validate say of it, and the programs and
# the thumbnailer run from its files unpacked into a folder of their own.
source "$(dirname "$0")/lib/common.sh"
build=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for tool in cpack dpkg-deb lintian appstreamcli desktop-file-validate soxi; do
  command -v $tool >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

(cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1 || fail "cpack: $(tail -5 "$work/cpack.log")"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
release=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$work/pkg/q-vel_${version}-${release}_$arch.deb
[ -s "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/pkg")"
case_done

# Every file where it belongs, and no other.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort >"$work/files.txt"
{
  for f in q-vel q-velmax Q-VEL.OVL q-vel.ini q-velmax.ini DEMO.MOD DEMO.BMP recorder/q-vel-record.so; do echo "usr/lib/q-vel/$f"; done
  for f in q-vel q-velmax q-vel-thumbnailer; do echo "usr/bin/$f"; done
  for f in q-vel q-velmax q-vel-thumbnailer; do echo "usr/share/man/man1/$f.1.gz"; done
  for s in 16 22 24 32 48 64 128 256; do echo "usr/share/icons/hicolor/${s}x$s/apps/q-vel.png"; done
  echo usr/share/icons/hicolor/scalable/apps/q-vel.svg
  echo usr/share/applications/q-vel.desktop
  echo usr/share/metainfo/org.qvel.qvel.metainfo.xml
  echo usr/share/thumbnailers/q-vel.thumbnailer
  echo usr/share/doc/q-vel/copyright
  echo usr/share/doc/q-vel/changelog.Debian.gz
} | sort >"$work/expected.txt"
diff "$work/expected.txt" "$work/files.txt" >"$work/files.diff" || problem "the package's files differ (< expected, > packaged): $(cat "$work/files.diff")"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2 libopenmpt0 libstdc++6 libavcodec libavformat libswresample; do
  [[ "$depends" == *"$lib"* ]] || problem "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = q-vel ] || problem "the package is not named q-vel"
case_done

# lintian: no error. Its one warning, initial-upload-closes-no-bugs, is for uploads to
# Debian's archive, which this package is not made for.
lintian --allow-root "$deb" >"$work/lintian.txt" 2>&1 || true
grep -E '^E: ' "$work/lintian.txt" && problem "lintian finds errors: $(grep -E '^E: ' "$work/lintian.txt")"
others=$(grep -E '^W: ' "$work/lintian.txt" | grep -v initial-upload-closes-no-bugs || true)
[ -z "$others" ] || problem "lintian warns: $others"
case_done

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

# The desktop entry, the AppStream data and the thumbnailer entry.
desktop=$root/usr/share/applications/q-vel.desktop
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || problem "desktop-file-validate: $out"
metainfo=$root/usr/share/metainfo/org.qvel.qvel.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/as.txt" 2>&1 || problem "appstreamcli validate: $(cat "$work/as.txt")"
types=$(sed -n 's/^MimeType=//p' "$desktop")
provided=$(grep -o '<mediatype>[^<]*</mediatype>' "$metainfo" | sed 's/<[^>]*>//g' | tr '\n' ';')
[ "$provided" = "$types" ] || problem "the AppStream data provides \"$provided\", the desktop entry opens \"$types\""
grep -q '<launchable type="desktop-id">q-vel.desktop</launchable>' "$metainfo" || problem "no launchable q-vel.desktop"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" || problem "no release entry for $version"
for picture in $(grep -o 'docs/images/[a-z-]*\.png' "$source_dir/README.md" | sort -u); do
  grep -q "<image>[^<]*/$(basename "$picture")</image>" "$metainfo" || problem "no screenshot $(basename "$picture") of the README"
done
thumbnailer=$root/usr/share/thumbnailers/q-vel.thumbnailer
[ "$(sed -n 's/^MimeType=//p' "$thumbnailer")" = "$types" ] || problem "the thumbnailer's types are not the desktop entry's"
grep -qx 'TryExec=q-vel-thumbnailer' "$thumbnailer" && grep -qx 'Exec=q-vel-thumbnailer -s %s %i %o' "$thumbnailer" \
  || problem "the thumbnailer entry: $(cat "$thumbnailer")"
head -1 "$root/usr/share/doc/q-vel/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || problem "the copyright file is not in the machine-readable format"
zcat "$root/usr/share/doc/q-vel/changelog.Debian.gz" | head -1 | grep -q "^q-vel ($version-$release) " || problem "the changelog does not start with $version-$release"
for s in 16 22 24 32 48 64 128 256; do
  got=$(python3 "$(dirname "$0")/lib/thumbnail.py" size "$root/usr/share/icons/hicolor/${s}x$s/apps/q-vel.png") || got=none
  [ "$got" = "${s}x$s" ] || problem "the ${s}x$s icon is $got"
done
for page in q-vel q-velmax q-vel-thumbnailer; do
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1) || true
  [ -z "$warnings" ] || problem "$page.1: groff warns: $warnings"
done
case_done

# The unpacked commands play from an empty folder, the program folder's files found
# through their own place.
empty=$work/empty
mkdir "$empty"
for prog in q-vel q-velmax; do
  rm -f "$work/out.wav"
  (cd "$empty" && QVEL_VIDEO=none QVEL_AUDIO=wav:"$work/out.wav" QVEL_SCRIPT="wait 2000; key x" \
    timeout 60 "$root/usr/bin/$prog" DEMO.MOD 22000 6 >"$work/out.txt" 2>&1) || problem "$prog DEMO.MOD exited $?: $(cat "$work/out.txt")"
  seconds=$(soxi -D "$work/out.wav" 2>/dev/null) || seconds=0
  awk -v s="$seconds" 'BEGIN { exit !(s >= 1.9 && s <= 2.2) }' || problem "$prog played $seconds s of DEMO.MOD, not 2"
  [ -z "$(ls -A "$empty")" ] || problem "$prog left files in the folder: $(ls -A "$empty")"
  case_done
done

# The unpacked program records through the library in its recorder folder.
rm -f "$work/rec.mkv"
(cd "$empty" && QVEL_VIDEO=none QVEL_RECORD="$work/rec.mkv" QVEL_RECORD_QUALITY=small QVEL_SCRIPT="wait 500; key x" \
  timeout 60 "$root/usr/bin/q-vel" DEMO.MOD 22000 6 >"$work/out.txt" 2>&1) || problem "q-vel recording exited $?: $(cat "$work/out.txt")"
[ "$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/rec.mkv" 2>/dev/null | sort | tr '\n' ' ')" = "audio video " ] ||
  problem "the unpacked q-vel recorded no video and sound: $(cat "$work/out.txt")"
case_done

# The unpacked thumbnailer finds its program folder by its own place, for a MOD and an XM.
unset QVEL_PROGRAM_FOLDER
python3 "$(dirname "$0")/lib/short_xm.py" "$work/song.xm" 16 49
for input in "$root/usr/lib/q-vel/DEMO.MOD" "$work/song.xm"; do
  rm -f "$work/thumb.png"
  (cd "$empty" && timeout 10 "$root/usr/bin/q-vel-thumbnailer" -s 128 "$input" "$work/thumb.png" 2>"$work/err.txt") \
    || problem "the thumbnailer on $(basename "$input") exited $?: $(cat "$work/err.txt")"
  [ "$(python3 "$(dirname "$0")/lib/thumbnail.py" size "$work/thumb.png" 2>/dev/null)" = 128x96 ] || problem "no 128x96 thumbnail of $(basename "$input")"
done
case_done

# With QVEL_TEST_SYSTEM_PACKAGE=1 (as root, on a machine of its own such as CI's): the
# package installed by apt-get, over an older version of itself, played from PATH, and
# removed again with nothing of it left behind.
if [ "${QVEL_TEST_SYSTEM_PACKAGE:-0}" = 1 ]; then
  [ "$(id -u)" = 0 ] || fail "QVEL_TEST_SYSTEM_PACKAGE=1 needs root"
  # CI's machine is its own: what a run ended midway left installed is removed first.
  if dpkg-query -W q-vel >/dev/null 2>&1; then
    [ -n "${CI:-}" ] || fail "q-vel is installed already; the test would remove it"
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq q-vel >/dev/null 2>&1 || fail "a q-vel left installed could not be removed"
  fi
  # The older one: the same files under a lower version.
  mkdir -p "$work/old"
  cp -a "$root" "$work/old/tree"
  mkdir "$work/old/tree/DEBIAN"
  dpkg-deb -e "$deb" "$work/old/tree/DEBIAN"
  sed -i "s/^Version: .*/Version: 0.9.0-1/" "$work/old/tree/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$work/old/tree" "$work/old/q-vel_0.9.0-1_$arch.deb" >/dev/null || fail "no older package"
  find /usr -xdev | sort >"$work/usr.before"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$work/old/q-vel_0.9.0-1_$arch.deb" >"$work/apt.log" 2>&1 \
    || fail "apt-get install of the older package: $(tail -5 "$work/apt.log")"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 \
    || problem "apt-get install over the older package: $(tail -5 "$work/apt.log")"
  [ "$(dpkg-query -W -f='${Version}' q-vel)" = "$version-$release" ] || problem "the installed version is not $version-$release"
  rm -f "$work/out.wav"
  (cd "$empty" && QVEL_VIDEO=none QVEL_AUDIO=wav:"$work/out.wav" QVEL_SCRIPT="wait 2000; key x" \
    timeout 60 q-vel DEMO.MOD 22000 6 >"$work/out.txt" 2>&1) || problem "q-vel from PATH exited $?: $(cat "$work/out.txt")"
  seconds=$(soxi -D "$work/out.wav" 2>/dev/null) || seconds=0
  awk -v s="$seconds" 'BEGIN { exit !(s >= 1.9 && s <= 2.2) }' || problem "q-vel from PATH played $seconds s of DEMO.MOD, not 2"
  for input in /usr/lib/q-vel/DEMO.MOD "$work/song.xm"; do
    rm -f "$work/thumb.png"
    (cd "$empty" && timeout 10 q-vel-thumbnailer -s 256 "$input" "$work/thumb.png" 2>/dev/null) || problem "q-vel-thumbnailer from PATH on $input exited $?"
    [ "$(python3 "$(dirname "$0")/lib/thumbnail.py" size "$work/thumb.png" 2>/dev/null)" = 256x192 ] || problem "no thumbnail of $input"
  done
  listed=$(dpkg -L q-vel | grep -c '^/usr/') || true
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq q-vel >"$work/apt.log" 2>&1 || problem "apt-get remove: $(tail -5 "$work/apt.log")"
  [ -z "$(dpkg -L q-vel 2>/dev/null)" ] || problem "dpkg -L q-vel still lists files"
  find /usr -xdev | sort >"$work/usr.after"
  stray=$(comm -13 "$work/usr.before" "$work/usr.after" | grep -E 'q-vel|qvel' || true)
  [ -z "$stray" ] || problem "left behind in /usr: $stray"
  [ "$listed" -gt 20 ] || problem "dpkg -L listed $listed files under /usr"
  case_done
fi

finish
