# A PulseAudio daemon of the caller's own with a null sink, as a desktop's sound server
# would take the sound: sourced by the window tests and by bench/. Nothing of the user's
# session is touched: the daemon's home, runtime folder and socket lie in the folder given,
# the clients find it by PULSE_SERVER, and it is ended by its PID.
#
#   pulse_start DIR   starts it (DIR is created); exports PULSE_SERVER, PULSE_RUNTIME_PATH
#                     and SDL_AUDIODRIVER=pulseaudio; pulse_pid is the daemon's PID. False,
#                     with the log's last lines on standard error, when it does not answer
#                     within 10 s.
#   pulse_aside DIR   starts one for a single program among others: its PID in REPLY_PID,
#                     the environment words that send a program's sound to it in REPLY
#                     (for env); this shell's environment and pulse_pid are left as they
#                     were, and the caller ends it by its PID
#   pulse_stop        ends it (a no-op when none runs)
#   pulse_cpu_ticks   its user + system time so far, in clock ticks
#   pulse_streams     the playback streams as "APPLICATION CORKED" lines (CORKED yes/no)
#
# The null sink runs on a timer, at the pace of the lowest latency a stream asks for, as
# a sound card's sink would: the server's work for a stream shows here as on a desktop.
pulse_pid=""

pulse_start() {
  local dir=$1 i
  command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
    { echo "pulse_start: pulseaudio and pactl are needed (apt-get install pulseaudio pulseaudio-utils)" >&2; return 1; }
  mkdir -p "$dir/home" "$dir/runtime"
  chmod 700 "$dir/home" "$dir/runtime"
  export PULSE_RUNTIME_PATH=$dir/runtime PULSE_SERVER=unix:$dir/runtime/native SDL_AUDIODRIVER=pulseaudio
  # No autospawn, no cookie, no session bus: the clients talk only to this daemon.
  export PULSE_CLIENTCONFIG=$dir/client.conf
  printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
  HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/home \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target="file:$dir/pulseaudio.log" \
    -L "module-null-sink sink_name=qvel_null" \
    -L "module-native-protocol-unix socket=$dir/runtime/native auth-anonymous=1" >"$dir/pulseaudio.out" 2>&1 &
  pulse_pid=$!
  for ((i = 0; i < 200; i++)); do
    pactl info >/dev/null 2>&1 && return 0
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "pulse_start: the sound server did not answer: $(tail -3 "$dir/pulseaudio.log" "$dir/pulseaudio.out" 2>/dev/null | tr '\n' ' ')" >&2
  pulse_stop
  return 1
}

pulse_aside() {
  local keep_pid=$pulse_pid saved
  # As export lines: declare in a function would make them local.
  saved=$(export -p | sed -nE 's/^declare -x (PULSE_SERVER|PULSE_RUNTIME_PATH|PULSE_CLIENTCONFIG|SDL_AUDIODRIVER)=/export \1=/p')
  pulse_start "$1" || return 1
  REPLY="PULSE_SERVER=$PULSE_SERVER PULSE_RUNTIME_PATH=$PULSE_RUNTIME_PATH PULSE_CLIENTCONFIG=$PULSE_CLIENTCONFIG SDL_AUDIODRIVER=pulseaudio"
  REPLY_PID=$pulse_pid
  pulse_pid=$keep_pid
  unset PULSE_SERVER PULSE_RUNTIME_PATH PULSE_CLIENTCONFIG SDL_AUDIODRIVER
  eval "$saved"
}

pulse_stop() {
  [ -n "$pulse_pid" ] || return 0
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=""
}

pulse_cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pulse_pid/stat"; }

pulse_streams() {
  LC_ALL=C pactl list sink-inputs 2>/dev/null | awk -F': ' '
    /^Sink Input #/ { if (n++) print app, corked; app = "?"; corked = "?" }
    /^[[:space:]]*Corked:/ { corked = $2 }
    /application\.name = / { app = $0; sub(/.*application\.name = "/, "", app); sub(/".*/, "", app) }
    END { if (n) print app, corked }'
}
