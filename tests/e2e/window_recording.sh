#!/usr/bin/env bash
# A recording with the window (QVEL_RECORD): what the window shows as it plays, on the real
# clock, with the sound the device played as its track, the sound going to a sound server
# of the test's own (lib/pulse.sh) as on a desktop, which is given far more ahead than a
# refresh: a playback ended by its key and one ended by closing the window both leave a
# file of one size and rate, read to its last frame, with as many frames as the run had
# refreshes and a sound track as long that is not silent.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
source "$here/lib/sound.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
source "$here/lib/recording.sh"
command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null || fail "ffmpeg and ffprobe are not installed"

# The sound track's loudest sample, of 32767.
peak() { ffmpeg -v error -i "$1" -map 0:a -f s16le -ac 1 - | python3 -c '
import struct, sys
d = sys.stdin.buffer.read()
print(max((abs(v) for v in struct.unpack("<%dh" % (len(d) // 2), d)), default=0))'; }
check_file() {  # FILE WHAT
  local size
  size=$(probe "$1" v width,height | tr '\n' ' ')
  [ "$size" = "width=1280 height=960 " ] || problem "$2: the video is $size"
  read_to_end "$1" || problem "$2: the file is not read to its last frame: $(head -3 "$work/decode.txt")"
  [ "$(peak "$1")" -gt 1000 ] || problem "$2: the sound track is silent"
}

# Ended by the playback's own key, after 3 s.
QVEL_STATS=1 QVEL_RECORD="$work/keyed.mkv" QVEL_SCRIPT="wait 3000; stats; key x" run_program DEMO.MOD 22000 6 /S150CV
find_window
status=0
wait "$prog" || status=$?
[ $status -eq 0 ] || problem "ended by its key: status $status ($(cat "$aux/err.txt"))"
check_file "$work/keyed.mkv" "ended by its key"
# The frames by the real clock: as many as the run's refreshes; the sound as long, give or
# take the heard position's error and the stream's start (a tenth of a second), never the
# fifth of a second the server was given ahead and let go at the key.
count=$(probe "$work/keyed.mkv" v nb_read_frames | value nb_read_frames)
near "$count" "$(awk -v s="$(machine_seconds "$aux/err.txt")" 'BEGIN { print s * 70 - 1 }')" \
  "$(awk -v s="$(end_seconds "$aux/err.txt")" 'BEGIN { print s * 70 + 1 }')" ||
  problem "ended by its key: $count frames for $(machine_seconds "$aux/err.txt") s"
near "$(sound_seconds "$work/keyed.mkv")" "$(awk -v c="$count" 'BEGIN { print c / 70 - 0.1 }')" \
  "$(awk -v c="$count" 'BEGIN { print c / 70 + 0.1 }')" ||
  problem "ended by its key: $(sound_seconds "$work/keyed.mkv") s of sound for $count frames"
case_done

# Ended by closing the window in the middle of the playback.
QVEL_RECORD="$work/closed.mp4" run_program DEMO.MOD 22000 6 /S150CV
find_window
wait_until 10000 "the direct playback gave no sound" sound_is_playing
sleep 1
x_helper close "$window" || fail "the close message could not be sent"
status=0
wait "$prog" || status=$?
[ $status -eq 0 ] || problem "closed: status $status ($(cat "$aux/err.txt"))"
check_file "$work/closed.mp4" "closed"
case_done
finish
