# Sourced by the end-to-end scripts: `dist` from the first argument, a work folder that
# goes at the end, the recording of failed checks, a copy of the program folder to run
# in, and Xvfb on demand.
set -euo pipefail
dist=$1
work=$(mktemp -d)
xvfb=""
cleanup() {
  # A script stopped by set -e still names what it had found.
  { [ "${reported:-1}" = 0 ] && [ ${#failures[@]} -gt 0 ] && report; } || true
  { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; } || true
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

# Failed checks are recorded and the script goes on, so that one run names every case that
# fails: `problem MESSAGE` records one (`CHECK || problem MESSAGE`), `case_done` closes a
# case (passed when it recorded nothing), and `finish [NAME]` prints each as "FAIL: ..." on
# standard error, then "NAME: N passed, M failed", and exits 1 when M > 0. `fail MESSAGE`
# is for a step the rest cannot do without: it stops there, naming what was found so far.
# They keep their count in this shell: not for use inside $(...), a pipeline or ( ).
test_name=$(basename "$0" .sh)
passed=0 failed=0 failures=() case_start=0 reported=0
problem() { failures+=("$*"); return 0; }
case_done() {
  if [ ${#failures[@]} -eq "$case_start" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
  case_start=${#failures[@]}
}
# report [NAME]: what finish prints; false when a check failed.
report() {
  [ ${#failures[@]} -eq "$case_start" ] || case_done
  reported=1
  local f
  for f in "${failures[@]}"; do echo "FAIL: $f" >&2; done
  echo "${1:-$test_name}: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
finish() {
  report "$@" || exit 1
  exit 0
}
fail() {
  if [ "$BASHPID" != "$$" ]; then
    # In a subshell the count is a copy: the message goes out now, the status to the
    # shell above.
    echo "FAIL: $*" >&2
    exit 1
  fi
  problem "$*"
  report || true
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/../../../bench/xvfb.sh"
# Under AddressSanitizer the leak check stays on; what libraries not ours leave is named
# in lsan.supp.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0:suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp

# No session bus, as on a bare server, and one that fails at once: without an address
# libdbus (which SDL asks about the screen saver and input methods) launches a bus of its
# own for every program, which under a loaded suite took more than 10 s to answer.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qvel-tests-no-session-bus

# A copy of the program folder as the current folder.
enter_program_folder() {
  cp -r "$dist"/. "$work"/
  cd "$work"
}

# An X server of our own; DISPLAY points at it. Like a desktop's, it does not reset when
# its last client leaves (a reset refuses the next connection for a moment).
# The server picks a free display itself, so tests run side by side never collide.
start_xvfb() {
  command -v Xvfb >/dev/null || fail "Xvfb is not installed"
  local pids=()
  XVFB_SCREEN=1024x768x24 xvfb_on "$work/display"
  xvfb=$REPLY_PID
  export DISPLAY=$REPLY
}
