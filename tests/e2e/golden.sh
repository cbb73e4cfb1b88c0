#!/usr/bin/env bash
# Golden runs: each case of tests/golden/runs.txt runs the built program headless with the
# time of day fixed (QVEL_SEED) and a key script, and the hash of what it made must be the
# one the table holds: the raw frame (pixels or text cells, and the DAC) at the script's
# end, or the WAV the sound card played. A deliberate change of a picture or a sound
# updates the table in the same commit: QVEL_GOLDEN_UPDATE=1 rewrites its hashes.
source "$(dirname "$0")/lib/common.sh"
table=$(cd "$(dirname "$0")/../golden" && pwd)/runs.txt
enter_program_folder
pristine=$work/pristine
mkdir "$pristine" && cp -r "$dist"/. "$pristine"/
seed=4711
updated=()

# run_case EDITION KIND ARGUMENTS SCRIPT: the hash of the run's frame or WAV, or an error.
# No golden run plays another format than MOD: each gives its hash with every format
# (QVEL_FORMATS=all) and with only the DOS program's (dos), checked in turn.
run_case() {
  local all dos
  all=$(QVEL_FORMATS=all run_with_formats "$@") || return 1
  dos=$(QVEL_FORMATS=dos run_with_formats "$@") || return 1
  [ "$all" = "$dos" ] || { echo "$all with QVEL_FORMATS=all, $dos with dos"; return 0; }
  echo "$all"
}
run_with_formats() {
  local edition=$1 kind=$2 args=$3 script=$4 out
  rm -rf "$work/run" && mkdir "$work/run" && cp -r "$pristine"/. "$work/run"/
  if [ "$kind" = wav ]; then
    out=$work/run.wav
    (cd "$work/run" && QVEL_VIDEO=none QVEL_AUDIO="wav:$out" QVEL_SEED=$seed \
      QVEL_SCRIPT="$script; key x" timeout 60 "./$edition" $args >/dev/null 2>"$work/err.txt") || return 1
  else
    out=$work/run.frm
    # x ends a playback; Esc then ends the browser.
    (cd "$work/run" && QVEL_VIDEO=none QVEL_AUDIO=none QVEL_SEED=$seed \
      QVEL_SCRIPT="$script; frame $out; key x; wait 100; key esc; wait 100; key esc" \
      timeout 60 "./$edition" $args >/dev/null 2>"$work/err.txt") || return 1
  fi
  [ -s "$out" ] || return 1
  sha256sum "$out" | cut -c1-16
  rm -f "$out"
}

while IFS= read -r line; do
  if [ -z "${line// }" ] || [ "${line:0:1}" = "#" ]; then
    updated+=("$line")
    continue
  fi
  IFS='|' read -r hash edition kind args script what <<<"$line"
  hash=$(echo $hash) edition=$(echo $edition) kind=$(echo $kind) args=$(echo $args)
  got=$(run_case "$edition" "$kind" "$args" "$script") || got="(the run failed: $(tail -1 "$work/err.txt"))"
  [ "$got" = "$hash" ] || problem "$edition $args ($(echo $what)): $kind hash $got, the table holds $hash"
  case_done
  updated+=("$(printf '%-16s' "$got")|${line#*|}")
done <"$table"

# The seed is a decimal number; anything else is refused before the program starts.
for bad in abc -1 12x 4294967296 " 5"; do
  status=0
  (cd "$work/run" && QVEL_VIDEO=none QVEL_SEED=$bad QVEL_SCRIPT="key x" timeout 20 ./q-vel DEMO.MOD 22000 6 /S10 \
    >/dev/null 2>"$work/err.txt") || status=$?
  [ "$status" = 2 ] && [ "$(wc -l <"$work/err.txt")" = 1 ] && grep -q "QVEL_SEED" "$work/err.txt" ||
    problem "QVEL_SEED=\"$bad\": status $status, $(wc -l <"$work/err.txt") lines on standard error"
  case_done
done

if [ "${QVEL_GOLDEN_UPDATE:-0}" = 1 ]; then
  printf '%s\n' "${updated[@]}" >"$table"
  echo "golden: $table rewritten"
fi
# A rewrite of the table is the run's purpose: the hashes it replaced fail it not.
report || [ "${QVEL_GOLDEN_UPDATE:-0}" = 1 ]
