#!/usr/bin/env bash
# Under a memory limit (ulimit -v 100000, about 98 MiB) a module of 64 MiB, the largest
# the player takes, is read into one buffer of its size; where memory still runs out
# that is a load error like any other: status 0, no abort.
# A small module plays under the same limit. Not under AddressSanitizer, whose shadow
# memory alone passes any such limit.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
enter_program_folder
if grep -q __asan_init q-vel; then
  echo "memory_limit: skipped under AddressSanitizer"
  exit 0
fi
head -c 1084 DEMO.MOD >BIG.MOD
truncate -s $((64 * 1024 * 1024)) BIG.MOD
for prog in q-vel q-velmax; do
  for module in BIG.MOD DEMO.MOD; do
    rm -f out.wav
    status=0
    (ulimit -v 100000 && QVEL_VIDEO=none QVEL_AUDIO=wav:out.wav QVEL_SCRIPT='wait 1000; key x' \
      ./$prog $module 22000 6 >out.txt 2>err.txt) || status=$?
    [ "$status" = 0 ] || problem "$prog $module: exit status $status ($(tail -2 err.txt))"
    if grep -qi "bad_alloc\|terminate" err.txt; then problem "$prog $module: $(cat err.txt)"; fi
    if [ $module = DEMO.MOD ]; then
      [ "$(stat -c %s out.wav 2>/dev/null || echo 0)" -gt 22000 ] || problem "$prog $module: no sound under the limit ($(cat err.txt))"
    fi
    case_done
  done
done
finish
