#!/usr/bin/env bash
# Sets up, builds and runs every test, in four stages:
#   1. the release build: unit tests of both editions, the built programs headless,
#      and the real window under Xvfb;
#   2. the same suite built with clang under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the player engine's tests under ThreadSanitizer (the audio thread);
#   4. every fuzz target over its seed inputs (libFuzzer, ASan + UBSan), then exploring
#      from them for QVEL_FUZZ_SECONDS each (default 30, 0 to skip), several at once.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
root=${QVEL_TEST_BUILD:-build-tests}

# stage DIR [TARGET] CMAKE-OPTIONS...: configures DIR and builds TARGET (everything when -).
stage() {
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -DQVEL_TESTS=ON -DQVEL_WERROR=ON "$@" >/dev/null
  if [ "$target" = - ]; then cmake --build "$dir" -j"$jobs"; else cmake --build "$dir" -j"$jobs" --target "$target"; fi
}

echo "== stage 1: release build"
stage "$root/release" - -DCMAKE_BUILD_TYPE=RelWithDebInfo
# CI has a machine of its own: there the package is installed with apt-get, played from
# PATH and removed again (e2e.package); elsewhere it is only unpacked.
system_package=0
[ -n "${CI:-}" ] && [ "$(id -u)" = 0 ] && system_package=1
(cd "$root/release" && QVEL_TEST_SYSTEM_PACKAGE=${QVEL_TEST_SYSTEM_PACKAGE:-$system_package} \
  ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== stage 2: AddressSanitizer and UndefinedBehaviorSanitizer"
CC=clang CXX=clang++ stage "$root/asan" - -DCMAKE_BUILD_TYPE=Debug -DQVEL_SANITIZE=ON
(cd "$root/asan" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs" --timeout 300)

echo "== stage 3: ThreadSanitizer, player engine and folder readers"
CC=clang CXX=clang++ stage "$root/tsan" test_platform -DCMAKE_BUILD_TYPE=Debug -DQVEL_TSAN=ON
(cd "$root/tsan/tests" && TSAN_OPTIONS=halt_on_error=1 QVEL_TEST_TOOLS="$PWD/.." \
  ./test_platform --gtest_filter="${QVEL_TSAN_TESTS:-*Engine*:*Replay*:CardFormat*:OverlayHost*:DosFs*:SoundDevice*:DeviceFeed*}")

echo "== stage 4: fuzz targets over their seeds"
CC=clang CXX=clang++ stage "$root/fuzz" - -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVEL_FUZZ=ON -DQVEL_SANITIZE=ON -DQVEL_TESTS=OFF
seeds="$root/fuzz/seeds"
rm -rf "$seeds"
"$root/fuzz/fuzz/fuzz_seeds" "$seeds"
passed=0 failed=0
for exe in "$root"/fuzz/fuzz/fuzz_*; do
  target=${exe##*/fuzz_}
  [ "$target" = seeds ] && continue
  corpus=${target%_std}
  corpus=$seeds/${corpus%_max}
  if "$exe" -runs=0 -timeout=30 -close_fd_mask=1 "$corpus" >"$root/fuzz/$target.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "fuzz target $target failed on its seeds:" >&2
    tail -20 "$root/fuzz/$target.log" >&2
  fi
done
echo "fuzz seeds: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
fuzz_seconds=${QVEL_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  QVEL_FUZZ_BUILD="$root/fuzz" QVEL_FUZZ_WORK="$root/fuzz/work" fuzz/run.sh "$fuzz_seconds"
fi
