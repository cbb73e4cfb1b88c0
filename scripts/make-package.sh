#!/usr/bin/env bash
# Builds the Debian package q-vel_VERSION-REVISION_ARCH.deb into the current folder:
# a release build of its own in build-package/ (or the folder given), then cpack.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-package}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQVEL_TESTS=OFF
cmake --build "$build" -j"${JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB -B "$build/package")
cp "$build"/package/q-vel_*.deb .
ls -1 q-vel_*.deb
