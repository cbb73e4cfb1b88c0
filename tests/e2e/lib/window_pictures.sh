# Sourced by window_pictures_std.sh and window_pictures_max.sh, with $edition set and the
# case table in $cases: what reaches the real window, option by option. For each case the
# program runs in a window under Xvfb; at two instants its script saves the emulated
# screen (`shot`) right after a refresh and holds the machine still, and the window's own
# pixels, fetched from the X server, must show that picture, scaled as the display
# scales it. Between the two instants the machine counts frames presented and turns of
# the playback loop (port 60h reads), which must keep to the refresh rate. Every case is
# run; the failures are listed at the end.
#
# A case is one line: NAME | REFRESH_HZ | CHANGES | TURNS | MODE | SCALE | ARGUMENTS | START | END
#   CHANGES 1: the picture changes every turn (stars fly), so nearly every refresh is
#              presented and the two instants show different pictures
#   TURNS   1: a playback loop runs, one turn a refresh
#   MODE       a video-mode line for the configuration file, played from the browser
#              through its template 1; - for none
#   SCALE      QVEL_SCALE: the window's size in multiples of 320x240
#   START/END  script commands before the first instant, and after the second
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/lib/common.sh"
start_xvfb
enter_program_folder
source "$here/lib/window.sh"
# Under the sanitizers the program runs many times slower: the pictures are judged, the
# rates only reported.
rates_judged=1
grep -qs '^QVEL_SANITIZE:BOOL=ON' "${2:-}/CMakeCache.txt" && rates_judged=0
pristine=$(mktemp -d -p "$aux")
cp -r . "$pristine"

# A configuration file of the program's shape with MODE first (used by q-velmax) and one
# template that plays with stars; only modules are listed, so DEMO.MOD is entry 0.
write_config() {
  {
    [ "$edition" = q-velmax ] && echo "$1    video mode"
    printf '%s\n' 1 7 3 0 1 14 '*.MOD' - "$edition % 22000 6 /S100"
  } >"$edition.ini"
}

# stats_between FILE: "SECONDS FRAMES READS" from the first to the last counters line.
stats_between() {
  sed -n 's/.*: \([0-9.]*\) s, \([0-9]*\) frames presented.*, \([0-9]*\) port 60h reads.*/\1 \2 \3/p' "$1" |
    awk 'NR == 1 { s = $1; f = $2; r = $3 } END { if (NR >= 2) printf "%.3f %d %d\n", $1 - s, $2 - f, $3 - r }'
}

# look N: the window shows shot N, which the program saved just before holding still.
look() {
  local shot="$aux/shot$1.png" counts
  wait_until 15000 "no shot $1 from the script" test -s "$shot"
  # The program holds still once the file is written; on a loaded machine the X server may
  # show the refresh before it a moment longer, so the window is looked at again for up to
  # a second: a wrong conversion stays wrong.
  local tries
  for tries in 1 2 3 4 5; do
    sleep 0.2
    counts=$(x_helper compare "$window" "$shot") || { echo "the window could not be compared with shot $1"; return 1; }
    read -r different total <<<"$counts"
    [ "$different" -le $((total / 10000)) ] && break
  done
  # The window's path converts and scales the same pixels: it shows them exactly.
  if [ "$different" -gt $((total / 10000)) ]; then
    cp "$shot" "$faildir/$name.shot$1.png"
    x_helper grab "$window" "$faildir/$name.window$1.ppm" || true
    echo "at instant $1 the window differs from the emulated screen in $different of $total pixels"
    return 1
  fi
}

run_case() {
  local name=$1 refresh=$2 changes=$3 turns=$4 mode=$5 scale=$6 args=$7 start=$8 end=$9
  rm -rf ./* && cp -r "$pristine"/. .
  rm -f "$aux"/shot*.png
  [ "$mode" != - ] && write_config "$mode"
  # The pointer rests where the window will open, as it may on a desktop.
  xdotool mousemove 300 560
  QVEL_SCALE=$scale QVEL_SCRIPT="$start; wait 700; stats; shot $aux/shot1.png; hold 1500; wait 1000; stats; shot $aux/shot2.png; hold 1500; wait 200; $end" \
    run_program $args
  find_window
  local why=()
  look 1 >"$aux/why1.txt" || why+=("$(cat "$aux/why1.txt")")
  if [ "$name" = browser ]; then
    local row
    row=$(grab_says cursor_row) || row="?"
    [ "$row" = 0 ] || why+=("the browser's cursor starts on row $row, not on entry 0, with the pointer resting over the window")
  fi
  look 2 >"$aux/why2.txt" || why+=("$(cat "$aux/why2.txt")")
  if [ "$changes" = 1 ] && cmp -s "$aux/shot1.png" "$aux/shot2.png"; then
    why+=("the picture did not change between the two instants")
  fi
  local limit=$(($(now_ms) + 15000))
  while kill -0 "$prog" 2>/dev/null; do
    if [ "$(now_ms)" -ge "$limit" ]; then
      kill "$prog" 2>/dev/null || true
      why+=("the program did not end after its script")
      break
    fi
    sleep 0.05
  done
  wait "$prog" 2>/dev/null || why+=("exit status $? ($(tail -2 "$aux/err.txt" | tr '\n' ' '))")
  prog=""
  local seconds frames reads
  read -r seconds frames reads <<<"$(stats_between "$aux/err.txt")"
  if [ -z "$seconds" ] || [ "$(awk -v s="$seconds" 'BEGIN { print (s > 0.5) }')" != 1 ]; then
    why+=("no counters from the script ($(tail -2 "$aux/err.txt" | tr '\n' ' '))")
  else
    local fps rps
    fps=$(awk -v n="$frames" -v s="$seconds" 'BEGIN { printf "%.1f", n / s }')
    rps=$(awk -v n="$reads" -v s="$seconds" 'BEGIN { printf "%.1f", n / s }')
    if [ "$rates_judged" = 1 ] && [ "$changes" = 1 ] && [ "$(awk -v v="$fps" -v r="$refresh" 'BEGIN { print (v >= 0.85 * r) }')" != 1 ]; then
      why+=("$fps frames presented a second, under 85% of the $refresh Hz refresh")
    fi
    if [ "$rates_judged" = 1 ] && [ "$turns" = 1 ] && [ "$(awk -v v="$rps" -v r="$refresh" 'BEGIN { print (v >= 0.85 * r && v <= 1.15 * r) }')" != 1 ]; then
      why+=("$rps turns of the playback loop a second, not within 15% of the $refresh Hz refresh")
    fi
    echo "  $name: $fps frames/s, $rps turns/s"
  fi
  local w
  for w in "${why[@]}"; do problem "$name: $w"; done
  case_done
}

faildir=${QVEL_FAILED_PICTURES:-$aux/failed}
mkdir -p "$faildir"
while IFS='|' read -r name refresh changes turns mode scale args start end; do
  name=$(echo $name)
  [ -z "$name" ] && continue
  run_case "$name" $refresh $changes $turns $mode $scale "$(echo $args)" "$start" "$end"
done <<<"$cases"

finish "window_pictures $edition"
