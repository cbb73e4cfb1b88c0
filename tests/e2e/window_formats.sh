#!/usr/bin/env bash
# Modules of the trackers after ProTracker in the real window, in both editions: an XM,
# an S3M and an IT of the tests' own making (tests/support/make_modules.cpp) each play
# with the plasma, the stars and the module information, which shows the module's title
# and instrument names in raised text where a MOD's would be; the standard edition's text
# mode shows them too. The window shows the emulated screen, and the WAV the run writes
# holds the song (measured with sox).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
unset QVEL_FORMATS   # each case says which formats it plays
command -v sox >/dev/null || fail "sox is not installed"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
make_modules=${2:-}/tests/make_modules
[ -x "$make_modules" ] || fail "no $make_modules (the tests' build makes it)"
"$make_modules" . || fail "make_modules could not write the modules"
NAMES=("square lead" "wide pad" "third voice")

# sound_of WAV: "SECONDS RMS" as sox measures the file.
sound_of() {
  sox "$1" -n stat 2>&1 | awk '/^Length/ { s = $3 } /^RMS +amplitude/ { r = $3 } END { print s, r }'
}

# run_case EDITION FILE TITLE OPTIONS
run_case() {
  local edition=$1 file=$2 title=$3 options=$4 name="$1 $2 $4"
  rm -f "$aux/shot.png" "$aux/info.frm" "$aux/sound.wav"
  QVEL_AUDIO="wav:$aux/sound.wav" \
    QVEL_SCRIPT="wait 1500; frame $aux/info.frm; shot $aux/shot.png; hold 1200; wait 500; key x" \
    run_program "$file" 22000 6 "$options"
  find_window
  wait_until 20000 "$name: no shot from the script" test -s "$aux/shot.png"
  sleep 0.2
  local counts different total
  counts=$(x_helper compare "$window" "$aux/shot.png") || counts="? ?"
  read -r different total <<<"$counts"
  if [ "$different" = "?" ] || [ "$different" -gt $((total / 10000)) ]; then
    problem "$name: the window differs from the emulated screen in $different of $total pixels"
  fi
  ended_within 20000 "$name"
  if [ "$options" = /T ]; then
    local shown
    shown=$(python3 "$lib/frame.py" "$aux/info.frm" text 21 6 ${#title})
    [ "$shown" = "$title" ] || problem "$name: the text screen shows \"$shown\" as the title, not \"$title\""
    local i
    for i in 0 1 2; do
      shown=$(python3 "$lib/frame.py" "$aux/info.frm" text 20 $((9 + i)) ${#NAMES[$i]})
      [ "$shown" = "${NAMES[$i]}" ] || problem "$name: row $((10 + i)) shows \"$shown\", not \"${NAMES[$i]}\""
    done
  else
    python3 "$lib/module_text.py" "$aux/info.frm" "$edition" "$title" "${NAMES[@]}" >"$aux/text.txt" ||
      problem "$name: $(grep -v '%\|colours in' "$aux/text.txt" | tr '\n' ' ')"
  fi
  local seconds rms
  read -r seconds rms <<<"$(sound_of "$aux/sound.wav")"
  echo "  $name: $seconds s of sound, RMS $rms"
  [ -n "$rms" ] && [ "$(awk -v s="$seconds" -v r="$rms" 'BEGIN { print (s >= 1.5 && r >= 0.05) }')" = 1 ] ||
    problem "$name: the WAV holds ${seconds:-no} s at RMS ${rms:-none}, not the song"
  case_done
}

for edition in q-vel q-velmax; do
  for format in XM S3M IT; do
    lower=$(echo "$format" | tr 'A-Z' 'a-z')
    run_case "$edition" "CHORDS.$format" "chords in $lower" /S100M
  done
done
for format in XM S3M IT; do
  lower=$(echo "$format" | tr 'A-Z' 'a-z')
  run_case q-vel "CHORDS.$format" "chords in $lower" /T
done
finish
