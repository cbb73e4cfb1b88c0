#!/usr/bin/env bash
# Sets up, builds and runs every test, in four stages:
#   1. the release build: unit tests of both editions, the built programs headless,
#      and the real window under Xvfb;
#   2. the same suite built with clang under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the player engine's tests under ThreadSanitizer (the audio thread);
#   4. every fuzz target for 30 seconds (libFuzzer, ASan + UBSan).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
root=${QVEL_TEST_BUILD:-build-tests}

stage() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DQVEL_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== stage 1: release build"
stage "$root/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$root/release" && ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== stage 2: AddressSanitizer and UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ stage "$root/asan" -DCMAKE_BUILD_TYPE=Debug -DQVEL_SANITIZE=ON
(cd "$root/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== stage 3: ThreadSanitizer, player engine"
CC=clang CXX=clang++ stage "$root/tsan" -DCMAKE_BUILD_TYPE=Debug -DQVEL_TSAN=ON
(cd "$root/tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j"$jobs" --timeout 300 -R "${QVEL_TSAN_TESTS:-Engine|Replay|CardFormat|OverlayHost}")

echo "== stage 4: fuzz smoke, every target 30 seconds"
CC=clang CXX=clang++ stage "$root/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVEL_FUZZ=ON -DQVEL_SANITIZE=ON -DQVEL_TESTS=OFF
QVEL_FUZZ_BUILD="$root/fuzz" fuzz/run.sh 30
