# Sourced by the bench scripts: an X server of their own for each window they measure.
#
# start_xvfb FILE: Xvfb picks a free display itself (-displayfd) and writes it to FILE once
# it is ready. REPLY gets the display, REPLY_PID the server, which is also added to `pids`.
# Like a desktop's, the server does not reset when its last client leaves (a reset
# refuses the next connection for a moment). XVFB_SCREEN sets the screen (1280x1024x24).
# The end-to-end tests start theirs with xvfb_on, the same without the name.
start_xvfb() { xvfb_on "$@"; }
xvfb_on() {
  : >"$1"
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$1" 2>/dev/null &
  REPLY_PID=$!
  pids+=("$REPLY_PID")
  for _ in $(seq 200); do [ -s "$1" ] && break; sleep 0.05; done
  [ -s "$1" ] || { echo "$0: Xvfb did not start" >&2; exit 1; }
  REPLY=":$(tr -d '\n' <"$1")"
}
