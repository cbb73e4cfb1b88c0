#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests of both editions, end-to-end runs of
# the built programs headless, and the window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
build=${QVEL_TEST_BUILD:-build-tests}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVEL_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
