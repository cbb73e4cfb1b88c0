#!/usr/bin/env bash
# Sets up, builds and plays the demo module with plasma, stars and colour cycling.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQVEL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build/dist
exec ./q-vel DEMO.MOD 22000 6 /S100CV "$@"
