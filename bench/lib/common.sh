# Sourced first by the bench scripts: what each of them begins with.
#
#   bench_dir, repo      bench/ and the tree's top, as absolute paths
#   usage_exit           "usage: $0 $usage" on standard error, status 2 (`usage`: the
#                        script's arguments, set before its options are read)
#   options SPEC COUNT "$@"  getopts over SPEC, words "L:NAME" (-L VALUE sets NAME) and
#                        "L=NAME" (-L sets NAME=1); then COUNT arguments must be left ("2",
#                        "1-2", "1-": one or more). Else usage_exit. Then
#                        `shift $((OPTIND - 1))`, as after getopts.
#   cannot_start WORDS   "$0: WORDS" on standard error, status 2: the run cannot begin
#   need TOOL...         each a command on PATH (or an executable path), else "TOOL is needed";
#   need_as HINT TOOL... the same, "TOOL is needed (HINT)"
#   need_module          `module`: QVEL_BENCH_MODULE, else a real module of Debian's
#                        tecnoballz-data, 4 minutes long (so no run reaches its end)
#   make_work_dir NAME   `work`: a new folder ${TMPDIR:-/tmp}/qvNAME.XXXXXX, and `pids`, the
#                        processes the script starts. At the exit the functions given to
#                        on_cleanup run, every pid is killed and waited for, and the folder
#                        goes (kept with keep_work=1, for scripts whose results lie there)
#   unset_host_settings  the QVEL_* settings of the caller's shell cleared, so that none
#                        changes what is measured; each run sets its own
set -euo pipefail
bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
repo=$(cd "$bench_dir/.." && pwd)

usage_exit() {
  echo "usage: $0 ${usage:-}" >&2
  exit 2
}

options() {
  local spec=$1 count=$2 letters="" item opt
  shift 2
  for item in $spec; do letters+=${item:0:1}${item:1:1}; done
  letters=${letters//=/}
  OPTIND=1
  while getopts "$letters" opt; do
    for item in $spec; do
      [ "${item:0:1}" = "$opt" ] || continue
      if [ "${item:1:1}" = : ]; then printf -v "${item:2}" %s "$OPTARG"; else printf -v "${item:2}" 1; fi
      continue 2
    done
    usage_exit
  done
  local left=$(($# - OPTIND + 1)) low=${count%-*} high=${count#*-}
  [ "$left" -ge "$low" ] && { [ -z "$high" ] || [ "$left" -le "$high" ]; } || usage_exit
}

cannot_start() {
  echo "$0: $*" >&2
  exit 2
}

need() {
  local tool
  for tool; do command -v "$tool" >/dev/null || cannot_start "$tool is needed"; done
}

need_as() {
  local hint=$1 tool
  shift
  for tool; do command -v "$tool" >/dev/null || cannot_start "$tool is needed ($hint)"; done
}

need_module() {
  module=${QVEL_BENCH_MODULE:-/usr/share/games/tecnoballz/musics/area1-game.mod}
  [ -r "$module" ] || cannot_start "no module $module (apt-get install tecnoballz-data)"
}

cleanup_steps=()
on_cleanup() { cleanup_steps+=("$@"); }

end_work() {
  local step p
  for step in "${cleanup_steps[@]}"; do "$step" || true; done
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ "${keep_work:-0}" = 1 ] || rm -rf "$work"
}

make_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv$1.XXXXXX")
  pids=()
  trap end_work EXIT
}

unset_host_settings() {
  unset QVEL_VIDEO QVEL_AUDIO QVEL_SCRIPT QVEL_SPEED QVEL_SCALE QVEL_DRIVES QVEL_MOUSE QVEL_STATS QVEL_SEED \
    QVEL_AT_END QVEL_VOLUME QVEL_FORMATS
}
