#!/usr/bin/env bash
# Chaos runs: random keys, pointer moves and clicks, drawn from a fixed seed so that any
# run can be replayed, on the browser, its outside commands and its playbacks, headless
# on the virtual clock, under AddressSanitizer and UndefinedBehaviorSanitizer. Not part
# of CI.
#
#   scripts/chaos.sh [--minutes N] SEED...   N minutes of machine time per seed (default 60)
#
# Uses the sanitizer build of the test stage 2 (build-tests/asan; QVEL_CHAOS_BUILD names
# another). Each seed runs in a copy of the program folder with modules, pictures, text
# files and a subfolder; templates play in both ways and run harmless outside commands
# (cat, ls, wc). A run fails on a sanitizer report, an exit status other than 0, or any
# change to the folder but the WAV it writes. The input script of a failed run is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QVEL_CHAOS_BUILD:-build-tests/asan}
minutes=60
if [ "${1:-}" = --minutes ]; then
  minutes=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: scripts/chaos.sh [--minutes N] SEED..." >&2; exit 2; }
[ -x "$build/dist/q-vel" ] || { echo "chaos: no $build/dist/q-vel; build the sanitizer stage first" >&2; exit 2; }

failed=0
for seed in "$@"; do
  work=$(mktemp -d)
  logs=$(mktemp -d)   # outside the folder: an outside command could read its own output
  cp -r "$build/dist"/. "$work"/
  mkdir "$work/Sub Folder"
  cp "$work/DEMO.MOD" "$work/A Long Module Name.mod"
  cp "$work/DEMO.MOD" "$work/Sub Folder/inner.mod"
  cp "$work/DEMO.BMP" "$work/Sub Folder/PIC.BMP"
  printf 'text\033[1mbold\n' >"$work/NOTE.TXT"
  printf '%s\n' 1 7 3 0 1 14 '*.MOD' '*.BMP' '*.TXT' - 'q-vel % 22000 6 /S100CVM' 'q-vel % 11000 3 /N DEMO.BMP' \
    'cat %' 'ls -l %' 'wc %' 'q-vel % 8000 4 /T' >"$work/q-vel.ini"
  python3 - "$seed" "$minutes" >"$work/keys.txt" <<'PY'
import random, sys
rng = random.Random(int(sys.argv[1]))
end_ms = int(float(sys.argv[2]) * 60000)
# Every key the browser and the playback know, but Tab and Esc, which leave the browser.
keys = [chr(c) for c in range(ord('a'), ord('z') + 1)] + [str(d) for d in range(10)] + \
       ['space', 'enter', 'up', 'down', 'left', 'right', 'home', 'end', 'pgup', 'pgdn',
        'f1', 'f2', 'f10', 'kp+', 'kp-', 'kp*', 'backspace', 'del', 'ins']
t = 0
while t < end_ms:
    wait = rng.choice([20, 50, 100, 300, 1000, 3000])
    t += wait
    print(f'wait {wait}')
    r = rng.random()
    if r < 0.6:
        print(f'key {rng.choice(keys)}')
    elif r < 0.7:
        print(f'down shift; key {rng.choice(keys)}; up shift')
    elif r < 0.85:
        print(f'mouse {rng.randrange(-20, 660)} {rng.randrange(-20, 420)}')
    else:
        print(f'click {rng.choice(["left", "left", "right", "middle"])}')
for _ in range(6):
    print('wait 500; key esc')
PY
  before=$(cd "$work" && find . -mindepth 1 -printf '%P %s\n' | sort)
  status=0
  (cd "$work" && QVEL_VIDEO=none QVEL_AUDIO=wav:chaos.wav QVEL_SEED=$seed QVEL_SCRIPT=@keys.txt \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ./q-vel >"$logs/out.txt" 2>"$logs/err.txt") || status=$?
  after=$(cd "$work" && find . -mindepth 1 -printf '%P %s\n' | grep -v '^chaos.wav ' | sort)
  why=""
  [ "$status" = 0 ] || why="exit status $status"
  if grep -q "Sanitizer\|runtime error" "$logs/err.txt"; then why="$why; sanitizer report"; fi
  [ "$before" = "$after" ] || why="$why; the folder changed"
  events=$(grep -c -v '^wait' "$work/keys.txt")
  if [ -n "$why" ]; then
    failed=$((failed + 1))
    keep=chaos-$seed.txt
    cp "$work/keys.txt" "$keep"
    echo "chaos seed $seed: FAILED (${why#; }); script kept in $keep; $(grep -m3 "Sanitizer\|runtime error" "$logs/err.txt" || true)"
  else
    echo "chaos seed $seed: $minutes min, $events events, passed"
  fi
  rm -rf "$work" "$logs"
done
[ "$failed" = 0 ]
