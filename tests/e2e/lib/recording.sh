# Sourced by the recording tests after common.sh and sound.sh: what they ask of a
# recording through ffprobe and ffmpeg, and recording.py's comparisons.
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rec() { python3 "$lib/recording.py" "$@"; }
probe() {  # FILE ENTRIES: one stream's entries, "key=value" a line
  ffprobe -v error -count_frames -select_streams "$2" -show_entries "stream=$3" -of default=nw=1 "$1"
}
value() { sed -n "s/^$1=//p" | head -1; }
# The machine seconds of the script's `stats` before its last key, and of QVEL_STATS at
# the end (the program's end, and the encoders' last frames in real time, lie between).
machine_seconds() { sed -n 's/^[^:]*: \([0-9.]*\) s, .*/\1/p' "$1" | head -1; }
end_seconds() { sed -n 's/^[^:]*: \([0-9.]*\) s, .*/\1/p' "$1" | tail -1; }
# Seconds of sound in the file, decoded.
sound_seconds() {
  ffmpeg -v error -i "$1" -map 0:a -f s16le -ac 2 -ar 48000 - | wc -c | awk '{ printf "%.4f", $1 / 4 / 48000 }'
}
# FILE RATE ERR WHAT: one video stream at RATE holding the run's seconds of refreshes
# (+-1), one audio stream as long (+-one audio frame); the seconds from ERR's stats lines.
check_streams() {
  local file=$1 rate=$2 s end what=$4 count audio frame_s
  s=$(machine_seconds "$3") end=$(end_seconds "$3")
  [ "$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$file" | sort | tr '\n' ' ')" = "audio video " ] ||
    problem "$what: the streams are $(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$file" | tr '\n' ' ')"
  [ "$(probe "$file" v r_frame_rate | value r_frame_rate)" = "$rate/1" ] ||
    problem "$what: the frame rate is $(probe "$file" v r_frame_rate | value r_frame_rate), not $rate"
  count=$(probe "$file" v nb_read_frames | value nb_read_frames)
  near "$count" "$(awk -v s="$s" -v r="$rate" 'BEGIN { print s * r - 1 }')" \
    "$(awk -v s="$end" -v r="$rate" 'BEGIN { print s * r + 1 }')" ||
    problem "$what: $count frames for $s to $end s at $rate a second"
  audio=$(sound_seconds "$file")
  frame_s=$(ffprobe -v error -select_streams a -show_entries packet=duration_time -of csv=p=0 "$file" | tr -d , | sort -g | tail -1)
  # AAC begins with 1024 samples of the encoder's delay, which an MP4 in fragments does not mark.
  [ "${file##*.}" = mp4 ] && frame_s=$(awk -v f="$frame_s" 'BEGIN { print f + 1024 / 48000 }')
  near "$audio" "$(awk -v c="$count" -v r="$rate" -v f="$frame_s" 'BEGIN { print c / r - f }')" \
    "$(awk -v c="$count" -v r="$rate" -v f="$frame_s" 'BEGIN { print c / r + f }')" ||
    problem "$what: $audio s of sound for $count frames at $rate (audio frames of $frame_s s)"
}
# FILE: read to its last frame: every packet of the video decodes, without an error.
read_to_end() {
  local packets frames
  packets=$(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$1")
  ffmpeg -v error -i "$1" -map 0:v -f null - >"$work/decode.txt" 2>&1 || true
  frames=$(probe "$1" v nb_read_frames 2>/dev/null | value nb_read_frames)
  [ "${frames:-0}" -gt 0 ] && [ "$frames" = "$packets" ]
}
