#!/usr/bin/env bash
# Print Screen never overwrites and never follows a link: four instances in one folder,
# each on an X server of its own so that all four are pressed at the same time, 25 times
# each, give 100 distinct PNG files and 100 lines that name them; a link of a
# screenshot's name that leads nowhere is passed by (nothing is made where it points),
# and so is a file of that name nobody may read, left as it was.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.sh"
enter_program_folder
command -v Xvfb >/dev/null || fail "Xvfb is not installed"
command -v xdotool >/dev/null || fail "xdotool is not installed"
lib=$here/lib
aux=$(mktemp -d)
INSTANCES=4 PRESSES=25
servers="" progs=""
ends() {
  for p in $progs $servers; do kill "$p" 2>/dev/null || true; done
  rm -rf "$aux"
  cleanup
}
trap ends EXIT
now_ms() { echo $(($(date +%s%N) / 1000000)); }

ln -s "$aux/not-there.png" QVEL0001.PNG
printf 'keep' >QVEL0002.PNG
chmod 000 QVEL0002.PNG

displays="" shown=""
for i in $(seq $INSTANCES); do
  # The server picks its display itself: one chosen here could be another test's.
  XVFB_SCREEN=800x600x24 xvfb_on "$aux/display$i"
  servers="$servers $REPLY_PID"
  display=$REPLY
  DISPLAY=$display SDL_AUDIODRIVER=dummy \
    setsid ./q-vel >"$aux/out$i.txt" 2>"$aux/err$i.txt" &
  progs="$progs $!"
  displays="$displays $display"
  shown="$shown $display=$!"
done
for each in $shown; do
  display=${each%=*} pid=${each#*=}
  limit=$(($(now_ms) + 10000))
  until window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ]; do
    [ "$(now_ms)" -lt "$limit" ] || fail "no window on $display ($(cat "$aux"/err*.txt))"
    sleep 0.05
  done
  DISPLAY=$display xdotool windowfocus --sync "$window"
done

# All at once: each server gets its presses from a sender of its own.
senders=""
for display in $displays; do
  (for _ in $(seq $PRESSES); do DISPLAY=$display xdotool key Print; done) &
  senders="$senders $!"
done
for s in $senders; do wait "$s" || fail "a sender of key presses failed"; done
said() { cat "$aux"/err*.txt | grep -c ": screenshot " || true; }
limit=$(($(now_ms) + 20000))
until [ "$(said)" -ge $((INSTANCES * PRESSES)) ]; do
  [ "$(now_ms)" -lt "$limit" ] || fail "not every press wrote a screenshot ($(said) lines; $(cat "$aux"/err*.txt | grep -v ': screenshot ' | head -3))"
  sleep 0.05
done

names=$(cat "$aux"/err*.txt | sed -n 's|^q-vel: screenshot '"$PWD"'/||p' | sort)
[ "$(echo "$names" | wc -l)" = $((INSTANCES * PRESSES)) ] || problem "$(said) lines, not $((INSTANCES * PRESSES))"
[ "$(echo "$names" | uniq | wc -l)" = $((INSTANCES * PRESSES)) ] || problem "names said twice: $(echo "$names" | uniq -d | tr '\n' ' ')"
case_done
for name in $names; do
  [ -f "$name" ] && [ ! -L "$name" ] || problem "$name is no file of its own"
  python3 "$lib/window_image.py" size "$name" >/dev/null || problem "$name does not decode"
done
[ "$(ls QVEL*.PNG | wc -l)" = $((INSTANCES * PRESSES + 2)) ] || problem "$(ls QVEL*.PNG | wc -l) screenshot names in the folder"
case_done
if echo "$names" | grep -qx 'QVEL000[12].PNG'; then problem "a name that was taken was used"; fi
[ -L QVEL0001.PNG ] && [ ! -e "$aux/not-there.png" ] || problem "the dangling link was followed"
case_done
chmod 600 QVEL0002.PNG
[ "$(cat QVEL0002.PNG)" = keep ] || problem "the unreadable file was overwritten"
case_done
echo "screenshots: $INSTANCES instances x $PRESSES presses, $((INSTANCES * PRESSES)) distinct files wanted"
finish
