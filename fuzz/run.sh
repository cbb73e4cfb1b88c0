#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for SECONDS each, default 30, from its seed
# corpus, several at once, and prints the executions and the crashes of each.
#   fuzz/run.sh [SECONDS] [TARGET...]        TARGET as in fuzz_TARGET, e.g. picture_max
# The build folder is configured with
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DQVEL_FUZZ=ON -DQVEL_SANITIZE=ON
#   cmake --build build-fuzz -j"$(nproc)"
# Settings:
#   QVEL_FUZZ_BUILD  the build folder (default: build-fuzz at the repository's root)
#   QVEL_FUZZ_WORK   where the corpora grow, the logs and the crashing inputs are kept
#                    (default: $QVEL_FUZZ_BUILD/fuzz-work); kept from run to run
#   QVEL_FUZZ_JOBS   targets run at once (default: the number of CPUs, at most 8)
# Exit status 1 when any target crashed; its input is in $QVEL_FUZZ_WORK/crashes/TARGET/
# and fuzz/README.md says how to replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
build=$(realpath "${QVEL_FUZZ_BUILD:-build-fuzz}")
work=${QVEL_FUZZ_WORK:-$build/fuzz-work}
jobs=${QVEL_FUZZ_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8
((jobs < 1)) && jobs=1

if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: fuzz/run.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
if [[ ! -x $build/fuzz/fuzz_seeds ]]; then
  echo "fuzz/run.sh: no fuzz build in $build (see the top of this script)" >&2
  exit 2
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  for exe in "$build"/fuzz/fuzz_*; do
    name=${exe##*/fuzz_}
    [[ -x $exe && $name != seeds ]] && targets+=("$name")
  done
fi

mkdir -p "$work"/{corpus,crashes,logs}
rm -rf "$work/seeds"
"$build/fuzz/fuzz_seeds" "$work/seeds"

# One target: its grown corpus first (new inputs go there), then its seeds.
run_target() {
  local target=$1 seeds=$work/seeds/${1%_std}
  seeds=${seeds%_max}
  mkdir -p "$work/corpus/$target" "$work/crashes/$target"
  local before
  before=$(find "$work/crashes/$target" -type f | wc -l)
  set +e
  "$build/fuzz/fuzz_$target" "$work/corpus/$target" "$seeds" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -close_fd_mask=1 -artifact_prefix="$work/crashes/$target/" >"$work/logs/$target.log" 2>&1
  local status=$?
  set -e
  local after
  after=$(find "$work/crashes/$target" -type f | wc -l)
  echo "$status $((after - before))" >"$work/logs/$target.result"
}

running=0
for target in "${targets[@]}"; do
  if [[ ! -x $build/fuzz/fuzz_$target ]]; then
    echo "fuzz/run.sh: no target fuzz_$target in $build/fuzz" >&2
    exit 2
  fi
  rm -f "$work/logs/$target.result"
  run_target "$target" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-18s %12s %10s %8s\n' target executions per_second crashes
for target in "${targets[@]}"; do
  log=$work/logs/$target.log
  read -r status crashes <"$work/logs/$target.result"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')}
  runs=${runs:-0}
  if ((status != 0 && crashes == 0)); then crashes=1; fi  # a crash that left no input behind
  printf '%-18s %12s %10s %8s\n' "$target" "$runs" "$((runs / seconds))" "$crashes"
  if ((crashes > 0)); then
    failed=1
    grep -m1 -E 'ERROR: |fuzz property broken|deadly signal|timeout after' "$log" | sed 's/^/    /' || true
  fi
done
if ((failed)); then
  echo "crashing inputs: $work/crashes/; logs: $work/logs/" >&2
  exit 1
fi
