#!/usr/bin/env bash
# Host arguments reach the program in DOS form: files as DOS names, everything else as
# typed, "/mnt" (a host folder) as the option string it is, deep relative names playable.
source "$(dirname "$0")/lib/common.sh"
enter_program_folder
frame_kind() { python3 -c "import sys; d=open(sys.argv[1],'rb').read(); print(d[10])" "$1"; }

# /mnt exists on the host, but as the fourth word it is the options M, N and T.
[ -d /mnt ] || mkdir -p /mnt
QVEL_VIDEO=none QVEL_SCRIPT="wait 500; frame t.frm; key x" ./q-vel DEMO.MOD 22000 6 /mnt >/dev/null || problem "the run with /mnt exited $?"
[ "$(frame_kind t.frm 2>/dev/null)" = 1 ] || problem "/mnt was not read as options (no text mode)"
case_done

# A module three folders down, its relative name longer than the player's file field.
mkdir -p "music/amiga classics/Old Times"
cp DEMO.MOD "music/amiga classics/Old Times/the very first song.mod"
QVEL_VIDEO=none QVEL_AUDIO=wav:deep.wav QVEL_SCRIPT="wait 1000; key x" \
  ./q-vel "music/amiga classics/Old Times/the very first song.mod" 22000 6 >/dev/null || problem "the deep relative run exited $?"
if [ -s deep.wav ]; then
  rms=$(sox deep.wav -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  awk -v r="$rms" 'BEGIN { exit !(r > 0.01) }' || problem "the deep relative module played silence ($rms)"
else
  problem "the deep relative module did not play"
fi
case_done

# The same file named by its absolute host path.
rm -f abs.wav
QVEL_VIDEO=none QVEL_AUDIO=wav:abs.wav QVEL_SCRIPT="wait 1000; key x" \
  ./q-vel "$work/music/amiga classics/Old Times/the very first song.mod" 22000 6 >/dev/null || problem "the absolute path run exited $?"
[ -s abs.wav ] || problem "the module named by its absolute path did not play"
case_done
finish
