#!/usr/bin/env bash
# Pause and the song's time in the window, driven from outside as a user would. While a
# module plays, the title shows the time played and the song's length, anew at most once
# a second. The Pause key holds the machine as the BIOS did: the picture stands still,
# the sound device falls silent, a WAV does not grow and the title says [paused], until
# the next key, which only ends the hold; then the picture, the sound and the time go on
# where they stood (the WAV holds the song without a gap). The media key Play/Pause
# holds and ends the hold; Volume Down, Up and Mute set the device's volume, which the
# title names.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
command -v xprop >/dev/null || fail "xprop is not installed"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
ok() { case_done; }

title() { xprop -id "$window" WM_NAME | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p'; }
title_matches() { [[ "$(title)" =~ $1 ]] || { echo "the title is '$(title)'" >&2; return 1; }; }
not_paused() { [[ "$(title)" != "[paused]"* ]] || { echo "the title is '$(title)'" >&2; return 1; }; }
# The seconds played, as the title shows them.
played() { title | sed -n 's/^\(\[paused\] \)\{0,1\}\([0-9]*\):\([0-9][0-9]\) \/ .*/\2 \3/p' | awk '{ print $1 * 60 + $2 }'; }
grab() { x_helper grab "$window" "$1" 2>/dev/null; }
size_of() { stat -c %s "$1"; }
louder_than() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) > float(sys.argv[2]) else 1)' "$1" "$2"; }
grows() { local before; before=$(size_of "$1"); sleep 0.3; [ "$(size_of "$1")" -gt "$before" ]; }
picture_moves() { grab "$aux/a.ppm" && sleep 0.2 && grab "$aux/b.ppm" && ! cmp -s "$aux/a.ppm" "$aux/b.ppm"; }

# Stars and colour cycling: a picture that moves at every refresh.
run_program DEMO.MOD 22000 6 /S100C
find_window
wait_until 10000 "the playback gave no sound" sound_is_playing
wait_until 5000 "playing, the title does not show the time and the length" \
  title_matches "^[0-9]:[0-9][0-9] / 0:53 - q-vel demo - $PWD/DEMO.MOD - q-vel\$"
# Three seconds of the title's changes as X tells them: the time moves, at most once a second.
timeout 3 xprop -spy -id "$window" WM_NAME >"$aux/spy.txt" 2>/dev/null || true
changes=$(($(wc -l <"$aux/spy.txt") - 1))
[ "$changes" -ge 2 ] || problem "the title's time did not move in 3 s: $(cat "$aux/spy.txt")"
[ "$changes" -le 4 ] || problem "the title changed $changes times in 3 s: $(cat "$aux/spy.txt")"
ok

# Pause: the title says so, the picture stands still, the device falls silent.
wait_until 5000 "the picture does not move while playing" picture_moves
xdotool key Pause
wait_until 5000 "after Pause the title does not say [paused]" title_matches '^\[paused\] [0-9]+:[0-9][0-9] / 0:53 - '
stood_at=$(played)
sleep 0.3
from=$(heard_size)
grab "$aux/paused1.ppm" || fail "no grab of the window"
sleep 1.5
grab "$aux/paused2.ppm" || fail "no grab of the window"
to=$(heard_size)
cmp -s "$aux/paused1.ppm" "$aux/paused2.ppm" || problem "the picture moved while paused"
# The device is let go while paused, so that the sound stops at the key: the server
# plays nothing of it meanwhile.
loudest=$(loudest_between "$from" "$to")
louder_than 0.0001 "$loudest" || problem "the sound went on while paused (loudest $loudest)"
[ "$(played)" = "$stood_at" ] || problem "the time moved while paused: $stood_at s, then $(played) s"
ok

# The next key ends the hold and does nothing else: the playback goes on (any key that is
# no effect key would have ended it), and so do the picture, the sound and the time.
xdotool key space
wait_until 5000 "after a key the title still says [paused]" not_paused
wait_until 5000 "after the hold the picture stands still" picture_moves
back=$(heard_size)
sleep 0.5
loudest=$(loudest_between "$back" "$(heard_size)")
louder_than "$loudest" 0.05 || problem "no sound after the hold (loudest $loudest)"
now_at=$(played)
[ "$now_at" -ge "$stood_at" ] && [ "$now_at" -le $((stood_at + 2)) ] ||
  problem "the time did not go on where it stood: $stood_at s before the hold, $now_at s after"
kill -0 "$prog" 2>/dev/null || fail "the key that ended the hold ended the program"
ok

# Play/Pause holds and, pressed again, ends the hold.
xdotool key XF86AudioPlay
wait_until 5000 "after Play/Pause the title does not say [paused]" title_matches '^\[paused\] '
xdotool key XF86AudioPlay
wait_until 5000 "after Play/Pause again the title still says [paused]" not_paused
wait_until 5000 "after Play/Pause again the picture stands still" picture_moves
ok
xdotool key x
ended_within 10000 "x after the pauses"

# The media volume keys: five Volume Down give the device half the amplitude of a square
# note held for ever; Mute silences it; Volume Up ends the mute a step louder.
python3 "$lib/short_module.py" SQUARE.MOD 64 214
run_program SQUARE.MOD 22000 5
find_window
wait_until 10000 "the playback gave no sound" sound_is_playing
# The loudest sample heard in the next 0.4 s. A volume acts on what the device renders
# next, and the server holds about a fifth of a second given before: each key is followed
# by half a second before its level is taken.
level_now() { local at; at=$(heard_size); sleep 0.4; loudest_between "$at" "$(heard_size)"; }
full=$(level_now)
xdotool key XF86AudioLowerVolume XF86AudioLowerVolume XF86AudioLowerVolume XF86AudioLowerVolume XF86AudioLowerVolume
wait_until 5000 "after five Volume Down the title does not say [volume 50%]" title_matches ' - q-vel \[volume 50%\]$'
sleep 0.5
half=$(level_now)
python3 -c 'import sys; a, b = map(float, sys.argv[1:]); sys.exit(0 if b > 0 and abs(a / b - 0.5) < 0.05 else 1)' "$half" "$full" ||
  problem "five Volume Down: the device's loudest sample $half against $full, not half"
xdotool key XF86AudioMute
wait_until 5000 "after Mute the title does not say [muted]" title_matches ' - q-vel \[muted\]$'
sleep 0.5
muted=$(level_now)
louder_than 0.0001 "$muted" || problem "muted, the device still sounds (loudest $muted)"
xdotool key XF86AudioRaiseVolume
wait_until 5000 "after Volume Up the title does not say [volume 60%]" title_matches ' - q-vel \[volume 60%\]$'
ok
xdotool key x
ended_within 10000 "x after the volume keys"

# A WAV does not grow while paused and holds the song without a gap: the same sound as a
# headless run of the song, from its start.
rm -f paused.wav
QVEL_AUDIO=wav:paused.wav run_program DEMO.MOD 22000 6
find_window
wait_until 10000 "no WAV is written" grows paused.wav
sleep 0.5
xdotool key Pause
wait_until 5000 "after Pause the title does not say [paused]" title_matches '^\[paused\] '
sleep 0.2
held=$(size_of paused.wav)
sleep 1.5
[ "$(size_of paused.wav)" = "$held" ] || problem "the WAV grew while paused: $held, then $(size_of paused.wav) bytes"
xdotool key space
wait_until 5000 "after the hold the WAV does not grow" grows paused.wav
sleep 0.5
xdotool key x
ended_within 10000 "x after the pause"
QVEL_VIDEO=none QVEL_AUDIO=wav:whole.wav QVEL_SCRIPT='wait 20000; key x' ./q-vel DEMO.MOD 22000 6 >/dev/null 2>&1 ||
  problem "the headless run failed"
python3 - paused.wav whole.wav <<'EOF' || problem "the paused WAV is not the song without a gap"
import sys
paused, whole = (open(f, 'rb').read()[44:] for f in sys.argv[1:3])
if len(paused) < 22096 * 2 or paused != whole[:len(paused)]:
    at = next((i for i in range(min(len(paused), len(whole))) if paused[i] != whole[i]), None)
    sys.exit(f"{len(paused)} bytes paused, {len(whole)} whole, first difference at {at}")
EOF
ok
finish
