#!/usr/bin/env bash
# q-velmax on the Sound Blaster Pro: the F key puts the card's low-pass filter in the
# path, and the WAV output shows it: above 5 kHz the sound after the key is far weaker
# than the same stretch of the same music played without it.
source "$(dirname "$0")/lib/common.sh"
enter_program_folder
play() {  # play WAV SCRIPT
  QVEL_VIDEO=none QVEL_AUDIO=wav:$1 QVEL_SCRIPT="$2" ./q-velmax DEMO.MOD 22000 6 /S100 >/dev/null || fail "q-velmax exited $?"
}
treble() {  # treble WAV START LENGTH: RMS above 5 kHz
  sox "$1" -n trim "$2" "$3" highpass 5000 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}
play plain.wav "wait 3000; key x"
play filtered.wav "wait 1500; key f; wait 1500; key x"
before_plain=$(treble plain.wav 0 1.4) before_filtered=$(treble filtered.wav 0 1.4)
after_plain=$(treble plain.wav 1.7 1.2) after_filtered=$(treble filtered.wav 1.7 1.2)
[ "$before_plain" = "$before_filtered" ] || problem "before the key the two runs differ: $before_plain vs $before_filtered"
case_done
awk -v p="$after_plain" -v f="$after_filtered" 'BEGIN { exit !(f < p / 2) }' \
  || problem "the filter did not cut the treble: $after_filtered vs $after_plain"
case_done
finish
