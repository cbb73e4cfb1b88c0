#!/usr/bin/env bash
# Recordings (QVEL_RECORD): a headless run's video holds one frame per refresh of 10 s of
# music, frames equal to the script's `frame` dumps at the same instants (identical when
# lossless, over 40 dB when lossy) and the sound of the WAV the same run writes, without
# drift; each container with its codecs; a run through the browser, a playback and the
# browser again on one size and rate; a run ended by SIGTERM and one whose disk fills
# keep a file that is read to its last frame; and every setting that cannot be recorded
# is refused with one line and status 2, writing nothing.
source "$(dirname "$0")/lib/common.sh"
source "$(dirname "$0")/lib/sound.sh"
source "$(dirname "$0")/lib/recording.sh"
enter_program_folder
command -v ffprobe >/dev/null && command -v ffmpeg >/dev/null || fail "ffmpeg and ffprobe are not installed"
seed=4711
# The frame that a dump taken at script time MS of a 70 Hz run shows: the first refresh
# at or after it (one every 14,285 us), at the video's rate.
frame_at() { awk -v ms="$1" 'BEGIN { k = int((ms * 1000 + 14284) / 14285); print int(k * 14285 * 70 / 1000000) }'; }
# FILE FRAME N: frame N of the video as raw RGB.
decode_frame() { ffmpeg -v error -y -i "$1" -vf "select=eq(n\,$3)" -vframes 1 -f rawvideo -pix_fmt rgb24 "$2"; }
play_10s() {  # FILE [SETTINGS...]: DEMO.MOD for 10 s with dumps at 2, 5 and 8 s; the status in $status
  local file=$1
  shift
  rm -f "$file" "$work"/dump.* "$work/run.wav"
  status=0
  env QVEL_VIDEO=none QVEL_SEED=$seed QVEL_STATS=1 QVEL_AUDIO="wav:$work/run.wav" QVEL_RECORD="$file" "$@" \
    QVEL_SCRIPT="wait 2000; frame $work/dump.2000; wait 3000; frame $work/dump.5000; wait 3000; frame $work/dump.8000;
                 wait 2000; stats; key x; wait 100; key esc" \
    timeout 100 ./q-vel DEMO.MOD 22000 6 /S150CVM >/dev/null 2>"$work/err.txt" || status=$?
}

# ---- 10 s of music, lossy (mkv: H.264 and FLAC) and lossless (FFV1 and FLAC) ----
for quality in good lossless; do
  size=1280x960
  [ $quality = lossless ] && size=640x480
  play_10s "$work/song.mkv" QVEL_RECORD_QUALITY=$quality QVEL_RECORD_SIZE=$size
  [ $status -eq 0 ] || fail "$quality: the run ended with status $status: $(cat "$work/err.txt")"
  grep -v '^q-vel: [0-9.]* s, ' "$work/err.txt" | grep -q . && problem "$quality: said on standard error: $(cat "$work/err.txt")"
  s=$(machine_seconds "$work/err.txt")
  near "$s" 10 10.5 || problem "$quality: the run took $s s of machine time"
  check_streams "$work/song.mkv" 70 "$work/err.txt" "$quality"
  [ "$(probe "$work/song.mkv" v width,height | tr '\n' ' ')" = "width=${size%x*} height=${size#*x} " ] ||
    problem "$quality: the video is $(probe "$work/song.mkv" v width,height | tr '\n' ' '), not $size"
  for ms in 2000 5000 8000; do
    n=$(frame_at $ms)
    rec expect "$work/dump.$ms" "${size%x*}" "${size#*x}" "$work/expected.rgb"
    decode_frame "$work/song.mkv" "$work/decoded.rgb" "$n"
    db=$(rec psnr "$work/expected.rgb" "$work/decoded.rgb")
    if [ $quality = lossless ]; then
      [ "$db" = inf ] || problem "lossless: frame $n differs from the dump at $ms ms ($db dB)"
    else
      [ "$db" = inf ] || near "$db" 40 1000 || problem "good: frame $n is $db dB from the dump at $ms ms"
    fi
  done
  # The sound at the WAV's rate: the same sound at one lag from start to end.
  ffmpeg -v error -y -i "$work/song.mkv" -map 0:a -f s16le -ac 2 -ar "$(soxi -r "$work/run.wav")" "$work/sound.raw"
  read -r lag first last < <(rec correlate "$work/run.wav" "$work/sound.raw")
  near "$first" 0.99 1 || problem "$quality: the first second correlates $first with the WAV (lag $lag)"
  near "$last" 0.99 1 || problem "$quality: the last second correlates $last with the WAV at the same lag $lag"
  case_done
done

# ---- Each container with its codecs ----
for row in "mp4 h264 aac" "webm vp9 opus" "mkv h264 flac"; do
  read -r ext video audio <<<"$row"
  play_10s "$work/song.$ext" QVEL_RECORD_QUALITY=small
  [ $status -eq 0 ] || problem "$ext: the run ended with status $status: $(cat "$work/err.txt")"
  got=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/song.$ext" | tr '\n' ' ')
  [ "$got" = "$video $audio " ] || problem "$ext: the streams are $got, not $video and $audio"
  check_streams "$work/song.$ext" 70 "$work/err.txt" "$ext"
  case_done
done

# ---- A 60 Hz rate for a 70 Hz show: frames by time ----
play_10s "$work/song60.mkv" QVEL_RECORD_RATE=60 QVEL_RECORD_QUALITY=small
check_streams "$work/song60.mkv" 60 "$work/err.txt" "QVEL_RECORD_RATE=60"
case_done

# ---- The browser, a playback in 640x480 at 60 Hz, the browser: one size and rate ----
mkdir "$work/modes" && cp -r "$dist"/. "$work/modes"/ && rm -f "$work/modes"/*.ini
printf '2E\n1\n7\n3\n0\n1\n14\n*.MOD\n*.NST\n-\nq-velmax %% 22000 6 /S100C\n' >"$work/modes/q-velmax.ini"
status=0
(cd "$work/modes" && QVEL_VIDEO=none QVEL_SEED=$seed QVEL_STATS=1 QVEL_RECORD="$work/modes.mkv" QVEL_RECORD_QUALITY=small \
  QVEL_SCRIPT="wait 500; frame $work/modes.1; key space; wait 50; key up; wait 300; key 1; wait 2000;
               frame $work/modes.2; key q; wait 1000; frame $work/modes.3; stats; key esc" \
  timeout 100 ./q-velmax >/dev/null 2>"$work/err.txt") || status=$?
[ $status -eq 0 ] || problem "modes: the run ended with status $status: $(cat "$work/err.txt")"
geometry="$(python3 "$lib/frame.py" "$work/modes.1" geometry) $(python3 "$lib/frame.py" "$work/modes.2" geometry) $(python3 "$lib/frame.py" "$work/modes.3" geometry)"
[ "$geometry" = "1 80x50 0 640x480 1 80x50" ] || problem "modes: the screens were $geometry, not the browser, a 640x480 playback and the browser"
sizes=$(ffprobe -v error -select_streams v -show_entries frame=width,height -of default=nw=1 "$work/modes.mkv" | sort -u | tr '\n' ' ')
[ "$sizes" = "height=960 width=1280 " ] || problem "modes: the frames are of the sizes $sizes"
check_streams "$work/modes.mkv" 70 "$work/err.txt" "modes"
case_done

# ---- Ends that keep the file ----
long_run() {  # FILE: a recording of ten minutes of music, in the background; its id in $pid
  rm -f "$1"
  QVEL_VIDEO=none QVEL_SEED=$seed QVEL_RECORD="$1" QVEL_RECORD_QUALITY=small QVEL_SCRIPT="wait 600000; key x; wait 100; key esc" \
    timeout 200 ./q-vel DEMO.MOD 22000 6 /S150CVM >/dev/null 2>"$work/err.txt" &
  pid=$!
}
long_run "$work/term.mkv"
for _ in $(seq 100); do [ "$(stat -c %s "$work/term.mkv" 2>/dev/null || echo 0)" -gt 2000000 ] && break; sleep 0.1; done
kill -TERM $pid
status=0
wait $pid || status=$?
[ $status -eq 0 ] || problem "SIGTERM: the run ended with status $status: $(cat "$work/err.txt")"
read_to_end "$work/term.mkv" || problem "SIGTERM: the file is not read to its last frame: $(head -3 "$work/decode.txt")"
case_done

# Killed outright, nothing finished: an MP4 in fragments is read up to its last one.
long_run "$work/killed.mp4"
for _ in $(seq 100); do [ "$(stat -c %s "$work/killed.mp4" 2>/dev/null || echo 0)" -gt 4000000 ] && break; sleep 0.1; done
kill -KILL "$(pgrep -P $pid)"   # the program itself, not the timeout around it
wait $pid || true
read_to_end "$work/killed.mp4" || problem "SIGKILL: the MP4 is not read to its last frame: $(head -3 "$work/decode.txt")"
case_done

full=$work/full
mkdir "$full"
if mount -t tmpfs -o size=2M tmpfs "$full" 2>/dev/null; then
  long_run "$full/full.mkv"
  status=0
  wait $pid || status=$?
  [ $status -eq 1 ] || problem "a full disk: the run ended with status $status"
  [ "$(wc -l <"$work/err.txt")" = 1 ] && grep -q "$full/full.mkv.*No space left on device" "$work/err.txt" ||
    problem "a full disk: standard error said: $(cat "$work/err.txt")"
  cp "$full/full.mkv" "$work/kept.mkv"
  umount "$full"
  read_to_end "$work/kept.mkv" || problem "a full disk: the file is not read to its last frame: $(head -3 "$work/decode.txt")"
  case_done
else
  echo "$test_name: a full disk not tried: a small tmpfs cannot be mounted here (not root, or no permission)"
fi

# ---- What cannot be recorded: one line, status 2, nothing written ----
touch "$work/there.mkv"
mkdir "$work/folder.mkv"
: >"$work/a_file"
while IFS='|' read -r settings said; do
  [ -z "$settings" ] && continue
  rm -f "$work/out.mkv"
  status=0
  env QVEL_VIDEO=none QVEL_RECORD="$work/out.mkv" $settings QVEL_SCRIPT="key x" \
    timeout 20 ./q-vel DEMO.MOD 22000 6 /S150 >/dev/null 2>"$work/err.txt" || status=$?
  [ $status -eq 2 ] || problem "$settings: status $status, not 2"
  [ "$(wc -l <"$work/err.txt")" = 1 ] && grep -qF "$said" "$work/err.txt" ||
    problem "$settings: standard error said \"$(cat "$work/err.txt")\", not a line with \"$said\""
  [ ! -e "$work/out.mkv" ] || problem "$settings: $work/out.mkv was written"
  [ ! -s "$work/there.mkv" ] || problem "$settings: the existing file was written"
  case_done
done <<EOT
QVEL_RECORD=$work/out.avi|QVEL_RECORD is a file ending in .mkv, .mp4 or .webm, not "$work/out.avi"
QVEL_RECORD=$work/no/such/folder/out.mkv|the recording $work/no/such/folder/out.mkv cannot be written (No such file or directory)
QVEL_RECORD=$work/a_file/out.mkv|cannot be written (Not a directory)
QVEL_RECORD=$work/folder.mkv|QVEL_RECORD names the folder $work/folder.mkv; a file ending in .mkv, .mp4 or .webm is needed
QVEL_RECORD=$work/there.mkv|the recording $work/there.mkv exists; QVEL_RECORD_OVERWRITE=1 replaces it
QVEL_RECORD=$work/there.mkv QVEL_RECORD_OVERWRITE=yes|QVEL_RECORD_OVERWRITE is 0 or 1, not "yes"
QVEL_RECORD_SIZE=1281x960|QVEL_RECORD_SIZE is WIDTHxHEIGHT in even numbers from 160x120 to 7680x4320, not "1281x960"
QVEL_RECORD_SIZE=7682x4320|QVEL_RECORD_SIZE is WIDTHxHEIGHT in even numbers from 160x120 to 7680x4320, not "7682x4320"
QVEL_RECORD_SIZE=7680x4322|not "7680x4322"
QVEL_RECORD_SIZE=1280|not "1280"
QVEL_RECORD_RATE=0|QVEL_RECORD_RATE is refresh or frames a second from 1 to 240, not "0"
QVEL_RECORD_RATE=fast|not "fast"
QVEL_RECORD_QUALITY=best|QVEL_RECORD_QUALITY is good, small or lossless, not "best"
QVEL_RECORD=$work/out.mp4 QVEL_RECORD_QUALITY=lossless|QVEL_RECORD_QUALITY=lossless records into a .mkv file (FFV1 and FLAC)
QVEL_RECORD=$work/out.webm QVEL_RECORD_QUALITY=lossless|.mp4 and .webm take good or small
EOT
# An existing file is replaced when the setting says so.
play_10s "$work/there.mkv" QVEL_RECORD_OVERWRITE=1 QVEL_RECORD_QUALITY=small
[ $status -eq 0 ] && [ -s "$work/there.mkv" ] || problem "QVEL_RECORD_OVERWRITE=1: the existing file was not replaced (status $status)"
case_done
finish
