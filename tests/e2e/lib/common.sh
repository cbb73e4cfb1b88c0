# Sourced by the end-to-end scripts: `dist` from the first argument, a work folder that
# goes at the end, `fail`, a copy of the program folder to run in, and Xvfb on demand.
set -euo pipefail
dist=$1
work=$(mktemp -d)
xvfb=""
cleanup() {
  { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; } || true
  rm -rf "$work"
  return 0
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../../../bench/xvfb.sh"
# Under AddressSanitizer the leak check stays on; what libraries not ours leave is named
# in lsan.supp.
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0:suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp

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
