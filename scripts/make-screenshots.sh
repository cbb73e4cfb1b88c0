#!/usr/bin/env bash
# Makes the README's pictures with the programs themselves, headless, from input scripts,
# so they stay true as the code changes. Usage: scripts/make-screenshots.sh [DIST]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$root/build/dist}" && pwd)
out=$root/docs/images
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$dist"/. "$work"/
mkdir -p "$work/MUSIC" "$work/AMIGA" "$work/saved" "$work/Demoscene Classics"
for name in "second tune.mod" SPACEDEB.MOD ELEKFUNK.MOD "hymn to aurora.mod" STARDUST.MOD TECHNO.NST \
            "lost in the fourth dimension.mod" GUITAR.MOD CHIPTUNE.MOD ENIGMA.MOD OCEAN.NST BEAST.MOD; do
  cp "$work/DEMO.MOD" "$work/$name"
done
cd "$work"

shot() {  # shot NAME PROGRAM ARGS... : 2.5 s into the run
  local name=$1; shift
  QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SCRIPT="wait 2500; shot $out/$name.png; key x" "$@" >/dev/null
}
shot plasma-stars ./q-vel DEMO.MOD 22000 6 /S150C
shot picture-info ./q-vel DEMO.MOD 22000 6 /S100M DEMO.BMP
shot column-plasma ./q-vel DEMO.MOD 22000 6 /NS150CM
shot text-mode ./q-vel DEMO.MOD 22000 6 /T
shot max-plasma-info ./q-velmax DEMO.MOD 22000 6 /S200CM
QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SCRIPT="wait 500; key down; wait 100; key down; wait 100; key down; wait 100; key down; wait 100; key space; wait 100; key space; wait 100; key down; wait 300; shot $out/browser.png; key esc" \
  ./q-vel >/dev/null
ls -1 "$out"
