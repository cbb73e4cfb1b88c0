#!/usr/bin/env bash
# The desktop's player controls on a session bus of the test's own: a headless playback
# offers org.mpris.MediaPlayer2.q_vel with its identity, status and module; Pause holds
# it (the WAV stops growing, the change is signalled), Play goes on, Next ends the
# playback so that the next file plays, Stop and Quit end a run with status 0; a second
# run takes the instance name; a bus that goes away leaves the run playing; and without
# a bus (no address, no $XDG_RUNTIME_DIR/bus) the run is the same, byte for byte, as with
# the suite's unreachable one. The bus is ended by its PID.
source "$(dirname "$0")/lib/common.sh"
for tool in dbus-daemon dbus-monitor busctl python3; do command -v $tool >/dev/null || fail "$tool is not installed"; done
lib=$(cd "$(dirname "$0")/lib" && pwd)
enter_program_folder

python3 "$lib/short_module.py" A.MOD 16 428
python3 "$lib/short_module.py" B.MOD 32 214

bus_pid=""
start_bus() {
  cat >bus.conf <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  local out
  out=$(dbus-daemon --config-file=bus.conf --fork --print-address=1 --print-pid=1) || fail "no session bus started"
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
  bus_pid=$(sed -n 2p <<<"$out")
}
stop_bus() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  bus_pid=""
}
trap 'stop_bus; cleanup' EXIT

NAME=org.mpris.MediaPlayer2.q_vel
OBJ=/org/mpris/MediaPlayer2
get() { busctl --user get-property "${3:-$NAME}" $OBJ "$1" "$2" 2>&1; }   # INTERFACE PROPERTY [NAME]
player() { get org.mpris.MediaPlayer2.Player "$@"; }
call() { busctl --user call "${3:-$NAME}" $OBJ "$1" "$2" 2>&1; }         # INTERFACE METHOD [NAME]
# until SECONDS COMMAND...: true once the command succeeds, within the seconds.
until_true() {
  local tries=$(($1 * 10))
  shift
  while [ $tries -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}
status_is() { [ "$(player PlaybackStatus)" = "s \"$1\"" ]; }
wav_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }
grows() { local a; a=$(wav_bytes "$1"); sleep 0.5; [ "$(wav_bytes "$1")" -gt "$a" ]; }
named() {
  [ "$(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner s "$1" 2>&1)" = "b true" ]
}
alive() { kill -0 "$1" 2>/dev/null; }

start_bus

# Two files, each looping until a key (QVEL_AT_END=loop): what plays, Pause, Play, Next.
QVEL_ARGS=files QVEL_AT_END=loop QVEL_VIDEO=none QVEL_AUDIO=wav:OUT.wav timeout 60 ./q-vel A.MOD B.MOD \
  >out.txt 2>err.txt &
run=$!
until_true 10 named $NAME || fail "the run never took $NAME"
until_true 10 status_is Playing || problem "PlaybackStatus is $(player PlaybackStatus), not Playing"
[ "$(get org.mpris.MediaPlayer2 Identity)" = 's "q-vel"' ] || problem "Identity is $(get org.mpris.MediaPlayer2 Identity)"
[ "$(get org.mpris.MediaPlayer2 DesktopEntry)" = 's "q-vel"' ] ||
  problem "DesktopEntry is $(get org.mpris.MediaPlayer2 DesktopEntry)"
[ "$(get org.mpris.MediaPlayer2 CanQuit)" = "b true" ] || problem "CanQuit is $(get org.mpris.MediaPlayer2 CanQuit)"
[ "$(get org.mpris.MediaPlayer2 CanRaise)" = "b false" ] || problem "CanRaise is $(get org.mpris.MediaPlayer2 CanRaise)"
for p in CanPlay CanPause CanGoNext CanControl; do
  [ "$(player $p)" = "b true" ] || problem "$p is $(player $p) while a module plays"
done
meta=$(player Metadata)
# The engine's title of the module, its host file and its 1.92 s.
grep -q '"xesam:title" s "short"' <<<"$meta" || problem "Metadata has no title \"short\": $meta"
grep -q "\"xesam:url\" s \"file://$work/A.MOD\"" <<<"$meta" || problem "Metadata has no url of A.MOD: $meta"
grep -q '"mpris:length" x 192[0-9]\{4\}' <<<"$meta" || problem "Metadata has no length near 1.92 s: $meta"
grep -q '"mpris:trackid" o "/' <<<"$meta" || problem "Metadata has no track id: $meta"
p1=$(player Position | awk '{print $2}')
sleep 0.3
p2=$(player Position | awk '{print $2}')
[ "${p2:-0}" -gt "${p1:-0}" ] 2>/dev/null || problem "Position does not go on while playing ($p1, then $p2)"
case_done

# What the desktop is told meanwhile, unasked.
dbus-monitor --session "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'" \
  >signals.txt 2>&1 &
monitor=$!
until_true 5 grep -q NameAcquired signals.txt || true
call org.mpris.MediaPlayer2.Player Pause >/dev/null || problem "Pause failed"
until_true 5 status_is Paused || problem "after Pause PlaybackStatus is $(player PlaybackStatus)"
sleep 0.5   # the last refresh's sound is written
held=$(wav_bytes OUT.wav)
sleep 1
[ "$(wav_bytes OUT.wav)" -eq "$held" ] || problem "paused, the WAV grew from $held to $(wav_bytes OUT.wav) bytes"
call org.mpris.MediaPlayer2.Player Play >/dev/null || problem "Play failed"
until_true 5 status_is Playing || problem "after Play PlaybackStatus is $(player PlaybackStatus)"
grows OUT.wav || problem "after Play the WAV does not grow"
kill $monitor 2>/dev/null || true
wait $monitor 2>/dev/null || true
said=$(grep -A2 '"PlaybackStatus"' signals.txt | grep -o 'string "[A-Za-z]*"' | grep -v PlaybackStatus | tr '\n' ' ')
[ "$said" = 'string "Paused" string "Playing" ' ] ||
  problem "PropertiesChanged said of PlaybackStatus '$said', not Paused then Playing"
case_done

call org.mpris.MediaPlayer2.Player Next >/dev/null || problem "Next failed"
b_plays() { player Metadata | grep -q "file://$work/B.MOD"; }
until_true 5 b_plays || problem "after Next the module is not B.MOD: $(player Metadata)"
until_true 5 status_is Playing || problem "after Next PlaybackStatus is $(player PlaybackStatus)"
case_done

# OpenUri plays a file as a drop does; a URI that names no local file is refused.
cp A.MOD "C D.MOD"
busctl --user call $NAME $OBJ org.mpris.MediaPlayer2.Player OpenUri s "file://$work/C%20D.MOD" >/dev/null 2>&1 ||
  problem "OpenUri of a file failed"
cd_plays() { player Metadata | grep -q "file://$work/C%20D.MOD"; }
until_true 5 cd_plays || problem "after OpenUri the module is not C D.MOD: $(player Metadata)"
for uri in "http://example.org/A.MOD" "file://elsewhere$work/A.MOD" "file://$work/NONE.MOD"; do
  ! busctl --user call $NAME $OBJ org.mpris.MediaPlayer2.Player OpenUri s "$uri" >/dev/null 2>&1 ||
    problem "OpenUri of $uri was taken"
done
cd_plays || problem "after refused URIs the module is not C D.MOD: $(player Metadata)"
case_done

# A second run alongside takes the instance name; Stop ends its direct play, and Quit the
# first run, each with status 0.
QVEL_VIDEO=none QVEL_AUDIO=none timeout 60 ./q-vel A.MOD 22000 3 >out2.txt 2>err2.txt &
second=$!
until_true 5 pgrep -P $second >/dev/null || problem "the second run did not start"
instance=$NAME.instance$(pgrep -P $second | head -1)   # the program's own, under timeout
until_true 10 named "$instance" || problem "the second run has no $instance"
[ "$(get org.mpris.MediaPlayer2 Identity "$instance")" = 's "q-vel"' ] ||
  problem "the second run's Identity is $(get org.mpris.MediaPlayer2 Identity "$instance")"
# Stop is Esc, which ends a direct play.
call org.mpris.MediaPlayer2.Player Stop "$instance" >/dev/null || problem "Stop on $instance failed"
status=0
wait $second || status=$?
[ $status -eq 0 ] || problem "the second run after Stop exited $status: $(cat err2.txt)"
case_done

call org.mpris.MediaPlayer2 Quit >/dev/null || problem "Quit failed"
status=0
wait $run || status=$?
[ $status -eq 0 ] || problem "after Quit the run exited $status: $(cat err.txt)"
# Only the file OpenUri could not play is named, as a drop names it.
[ "$(cat err.txt)" = "q-vel: $work/NONE.MOD: no such file" ] || problem "the run said on standard error: $(cat err.txt)"
case_done

# The bus goes away during a run: it plays on, and ends as asked.
QVEL_VIDEO=none QVEL_AUDIO=wav:GONE.wav timeout 60 ./q-vel A.MOD 22000 3 >out3.txt 2>err3.txt &
run=$!
until_true 10 named $NAME || problem "the third run never took $NAME"
stop_bus
sleep 0.5
alive $run && grows GONE.wav || problem "with the bus gone the run does not play on"
kill -TERM $run 2>/dev/null || true
status=0
wait $run || status=$?
[ $status -eq 0 ] || problem "with the bus gone, the run ended by SIGTERM exited $status: $(cat err3.txt)"
[ ! -s err3.txt ] || problem "with the bus gone the run said: $(cat err3.txt)"
case_done

# No bus: no address and no $XDG_RUNTIME_DIR/bus give the same run as the suite's
# unreachable address, and nothing said.
mkdir runtime
quick() {  # WAV ENV...
  local wav=$1
  shift
  env "$@" QVEL_VIDEO=none QVEL_AUDIO=wav:$wav QVEL_SCRIPT="wait 3000; key esc" timeout 60 ./q-vel A.MOD 22000 3
}
quick NONE.wav -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=$work/runtime >none.txt 2>none.err ||
  problem "with no bus the run failed: $(cat none.err)"
quick AWAY.wav >away.txt 2>away.err || problem "with the unreachable bus the run failed: $(cat away.err)"
cmp -s NONE.wav AWAY.wav || problem "with no bus the WAV differs from the run with an unreachable bus"
cmp -s none.txt away.txt || problem "with no bus standard output differs"
[ ! -s none.err ] && [ ! -s away.err ] || problem "with no bus the run said: $(cat none.err away.err)"
[ -s NONE.wav ] || problem "with no bus no WAV was written"
case_done
finish
