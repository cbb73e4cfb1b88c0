#!/usr/bin/env bash
# No sound device: SDL is asked for an audio driver that does not exist, so the device
# cannot be opened. Both programs still play with every effect on the screen, say so in
# exactly one line on standard error for the whole run (also over two playbacks from the
# browser), and end normally; with a window the device is the default and fails the same.
source "$(dirname "$0")/lib/common.sh"
enter_program_folder
export SDL_AUDIODRIVER=nonexistent
ok() { case_done; }

# frames.py A B: "kind colours dac-changed pixels-changed" of frame A against frame B.
cat >frames.py <<'EOF'
import struct, sys
def load(name):
    d = open(name, 'rb').read()
    if d[:8] != b'QVELFRM1':
        sys.exit('not a frame file: ' + name)
    mode, kind, w, h = struct.unpack('<4H', d[8:16])
    return kind, d[16:16 + 768], d[16 + 768:]
ka, dac_a, pix_a = load(sys.argv[1])
kb, dac_b, pix_b = load(sys.argv[2])
changed = sum(1 for x, y in zip(pix_a, pix_b) if x != y)
print('graphics' if ka == 0 else 'text', len(set(pix_a)), int(dac_a != dac_b), changed)
EOF

one_line() {  # PROG ERR: exactly the one line about the sound device
  local lines
  lines=$(grep -c '' "$2") || true
  [ "$lines" -eq 1 ] || problem "$1: $lines lines on standard error, not 1: $(cat "$2")"
  grep -qx "$1: no sound device could be opened (.*); playing silently (QVEL_AUDIO=none)" "$2" \
    || problem "$1: standard error says: $(cat "$2")"
  ok
}

for prog in q-vel q-velmax; do
  # Direct play. With the device asked for the clock is real: two frames 600 ms apart.
  status=0
  QVEL_VIDEO=none QVEL_AUDIO=device QVEL_SCRIPT="wait 1200; frame a.frm; wait 600; frame b.frm; shot p.png; key x" \
    timeout 60 "./$prog" DEMO.MOD 22000 6 /S100C >out.txt 2>err.txt || status=$?
  [ $status -eq 0 ] || problem "$prog: exited $status: $(cat err.txt)"
  one_line $prog err.txt
  kind="" colours=0 dac_changed=0 pixels_changed=0
  read -r kind colours dac_changed pixels_changed < <(python3 frames.py a.frm b.frm) || true
  [ "$kind" = graphics ] || problem "$prog: the playback shows no graphics"
  [ "$colours" -gt 50 ] || problem "$prog: only $colours colours on the screen: no plasma"
  [ "$dac_changed" = 1 ] || problem "$prog: the palette stood still: no colour cycling"
  [ "$pixels_changed" -gt 20 ] || problem "$prog: $pixels_changed pixels moved: no stars"
  size=$(od -An -tu1 -j16 -N8 p.png 2>/dev/null | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }') || size=none
  [ "$size" = "$([ $prog = q-vel ] && echo 320x200 || echo 640x480)" ] || problem "$prog: the screenshot is $size"
  ok

  # Two playbacks from the browser: still one line.
  mkdir -p two && cp DEMO.MOD two/ONE.MOD && cp DEMO.MOD two/TWO.MOD && cp "$prog" Q-VEL.OVL two/
  { [ $prog = q-velmax ] && echo 2E; printf '0\n2\n4\n15\n1\n15\n*.MOD\n-\n%s %% 22000 6 /S100C\n' "$prog"; } >two/$prog.ini
  status=0
  (cd two && QVEL_VIDEO=none QVEL_AUDIO=device \
    QVEL_SCRIPT="wait 300; key 1; wait 800; key x; wait 300; key 1; wait 800; frame ../c.frm; key x; wait 300; key esc" \
    timeout 60 "./$prog" >../out.txt 2>../err.txt) || status=$?
  [ $status -eq 0 ] || problem "$prog: the browser run exited $status: $(cat err.txt)"
  one_line $prog err.txt
  [ "$(tail -c 37 out.txt)" = "E = enable Mouse & Harddisk Interrupt" ] || problem "$prog: the browser run did not end normally"
  [ "$(python3 frames.py c.frm c.frm | cut -d' ' -f1)" = graphics ] || problem "$prog: the second playback shows no graphics"
  ok
  rm -rf two
done

# With a window the device is the default.
start_xvfb
status=0
QVEL_SCRIPT="wait 1500; shot win.png; key x" timeout 60 ./q-vel DEMO.MOD 22000 6 /S100C >out.txt 2>err.txt || status=$?
[ $status -eq 0 ] || problem "window: exited $status: $(cat err.txt)"
one_line q-vel err.txt
[ -s win.png ] || problem "window: no screenshot"
ok
finish
