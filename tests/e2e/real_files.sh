#!/usr/bin/env bash
# Real music from Debian's game packages (tecnoballz-data, circuslinux-data): every *.mod
# of both plays headless for 5 s in both editions with the module information on (/M), and
# makes sound, and the title on the screen is the file's own; q-vel's text-mode playback
# (/T) shows the title and the sample names as text. The packages hold only 4-channel
# modules, so a 6CHN and an 8CHN module are made here, with their notes only on channels
# beyond the fourth, which the channel levels do not cover: they must still be heard.
source "$(dirname "$0")/lib/common.sh"
here=$(cd "$(dirname "$0")" && pwd)
font=$here/../../src/gfx/font8x8.txt
packages=(tecnoballz-data circuslinux-data)
for tool in sox soxi python3 xargs; do command -v $tool >/dev/null || fail "$tool is not installed"; done
for f in q-vel q-velmax Q-VEL.OVL; do [ -e "$dist/$f" ] || fail "$dist/$f is missing"; done
[ -f "$font" ] || fail "$font is missing"

modules=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    fail "package $p is not installed; install it: apt-get install ${packages[*]} (or scripts/install-deps.sh)"
  found=$(dpkg -L "$p" | grep -i '\.mod$' || true)
  [ -n "$found" ] || fail "package $p lists no *.mod file"
  while IFS= read -r m; do [ -f "$m" ] && modules+=("$m"); done <<<"$found"
done

enter_program_folder

# check_frame.py text FRAME MODULE | graphics FRAME MODULE FONT WIDTH HEIGHT
# Graphics: the title, drawn tall at (30, 10) in the palette's brightest colour over three
# shadows in its darkest, and its underline on rows 28 and 29, must be in the frame pixel
# for pixel, and the underline must end with it; the same title turned by one character
# must not be there, or the check could not tell titles apart. Text: the title at column 22 of row 7 in light grey with its line of
# C4h below, and each non-empty sample name at column 21 of row 10 on, in green.
cat >check_frame.py <<'PY'
import struct, sys

def fail(message):
    print(message)
    sys.exit(1)

kind, frame_name, module_name = sys.argv[1:4]
frame = open(frame_name, 'rb').read()
module = open(module_name, 'rb').read()

def field(offset, count):
    # A read past the end of the file gives FFh.
    raw = module[offset:offset + count].ljust(count, b'\xff')
    return raw.split(b'\0')[0]

title = field(0, 20)
if frame[:8] != b'QVELFRM1' or len(frame) < 16 + 768:
    fail('the frame file is damaged')
mode, frame_kind, width, height = struct.unpack_from('<4H', frame, 8)
dac, body = frame[16:16 + 768], frame[16 + 768:]

if kind == 'text':
    if frame_kind != 1 or (width, height) != (80, 50):
        fail(f'the screen is not the 80x50 text mode (mode {mode}, kind {frame_kind}, {width}x{height})')
    def cells(column, row, count):  # columns and rows from 1
        at = 2 * ((row - 1) * 80 + column - 1)
        return body[at:at + 2 * count:2], [a & 15 for a in body[at + 1:at + 2 * count:2]]
    def blank(column, row, count):
        return all(c in (0, 0x20) for c in cells(column, row, count)[0])
    # The console writes text as DOS did: a bell (07h) sounds instead of showing, and a
    # backspace, line feed or carriage return moves the cursor. Such rows are not compared.
    def shown(text):
        return None if any(c in text for c in b'\b\n\r') else text.replace(b'\a', b'')
    skipped = 0
    want = shown(title)
    if want is None:
        fail(f'the title {title!r} moves the cursor; this check cannot place it')
    text, colours = cells(22, 7, len(want))
    if text != want or any(c != 7 for c in colours) or not blank(22 + len(want), 7, 1):
        fail(f'row 7 shows {cells(1, 7, 80)[0]!r}, not the title {title!r} in colour 7')
    line, colours = cells(21, 8, len(title) + 3)
    if line[:-1] != b'\xc4' * (len(title) + 2) or line[-1] == 0xc4 or any(c != 7 for c in colours[:-1]):
        fail(f'row 8 shows {cells(1, 8, 80)[0]!r}, not a line of {len(title) + 2} under the title')
    for i in range(31):
        name = field(20 + 30 * i, 22)
        row = 10 + i
        want = shown(name)
        if want is None:
            skipped += 1
        elif name:
            text, colours = cells(21, row, len(want))
            if text != want or any(c != 2 for c in colours) or not blank(21 + len(want), row, 1):
                fail(f'row {row} shows {cells(1, row, 80)[0]!r}, not sample {i + 1} {name!r} in colour 2')
        elif not blank(1, row, 80):
            fail(f'row {row} shows {cells(1, row, 80)[0]!r}, but sample {i + 1} has no name')
    print(f'title {title!r} and {31 - skipped} sample names')
    sys.exit(0)

font_name, want_width, want_height = sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
if frame_kind != 0 or (width, height) != (want_width, want_height):
    fail(f'the screen is not the {want_width}x{want_height} graphics frame (mode {mode}, kind {frame_kind}, {width}x{height})')
glyphs = {}
code = None
for line in open(font_name):
    line = line.strip()
    if not line or line.startswith(';'):
        continue
    if line.startswith('glyph '):
        code = int(line.split()[1], 16)
        glyphs[code] = []
    else:
        glyphs[code].append(sum(0x80 >> k for k, c in enumerate(line) if c == '#'))
if len(glyphs) != 256 or any(len(rows) != 8 for rows in glyphs.values()):
    fail(f'{font_name} is not a font of 256 glyphs of 8 rows')

sums = [dac[3 * i] + dac[3 * i + 1] + dac[3 * i + 2] for i in range(256)]
dark = min(range(256), key=lambda i: (sums[i], i))
bright = max(range(256), key=lambda i: (sums[i], -i)) if max(sums) > 0 else 0

def painted(text):
    paint = {}
    def tall(x, y, colour):
        for n, c in enumerate(text):
            for j, bits in enumerate(glyphs[c]):
                for k in range(8):
                    if bits & (0x80 >> k):
                        paint[(x + 10 * n + k, y + 2 * j)] = colour
                        paint[(x + 10 * n + k, y + 2 * j + 1)] = colour
    tall(31, 10, dark)
    tall(30, 11, dark)
    tall(31, 11, dark)
    tall(30, 10, bright)
    for i in range(len(text) * 10 + 10):
        paint[(25 + i, 28)] = bright
        paint[(26 + i, 29)] = dark
    return paint

def wrong(paint):
    return [(x, y, c, body[y * width + x]) for (x, y), c in sorted(paint.items())
            if 0 <= x < width and 0 <= y < height and body[y * width + x] != c]

own = painted(title)
bad = wrong(own)
if bad:
    x, y, want, got = bad[0]
    fail(f'the title {title!r} is not on the screen: {len(bad)} of {len(own)} pixels differ, '
         f'first ({x}, {y}) is {got}, not {want} (bright {bright}, dark {dark})')
# A longer title would carry its underline on: ten more pixels of both lines.
n = len(title) * 10 + 10
if len(title) < 20 and all(body[28 * width + 25 + n + i] == bright and body[29 * width + 26 + n + i] == dark
                           for i in range(10)):
    fail(f'the underline runs on past the title {title!r}: a longer title is shown')
turned = title[1:] + title[:1]
if turned != title and not wrong(painted(turned)):
    fail(f'the screen matches {turned!r} as well as the title {title!r}')
print(f'title {title!r}: {len(own)} pixels')
PY

# make_module.py FILE TAG CHANNELS TITLE VOICE...: a module of one pattern whose channels
# VOICE (from 1) hold a looped square or saw note from the first row on; the others rest.
cat >make_module.py <<'PY'
import struct, sys
path, tag, channels, title = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), sys.argv[4].encode()
voices = [int(v) for v in sys.argv[5:]]
square = bytes([100] * 32 + [156] * 32)                # -100 as a signed byte
saw = bytes((i * 4 - 128) & 255 for i in range(64))
names = [b'square wave', b'sawtooth']
out = bytearray(title[:20].ljust(20, b'\0'))
for i in range(31):
    if i < 2:
        out += names[i].ljust(22, b'\0') + struct.pack('>HBBHH', 32, 0, 64, 0, 32)
    else:
        out += bytes(22) + struct.pack('>HBBHH', 0, 0, 0, 0, 1)
out += bytes([1, 127]) + bytes(128) + tag
periods = [428, 320, 285, 214]
for row in range(64):
    for ch in range(1, channels + 1):
        if row == 0 and ch in voices:
            n = voices.index(ch)
            sample, period = 1 + n % 2, periods[n % 4]
            out += bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, (sample & 15) << 4, 0])
        else:
            out += bytes(4)
out += square + saw
open(path, 'wb').write(out)
PY

# Amiga panning: channels 5 and 8 on the left, 6 and 7 on the right. The second title
# fills all 20 bytes, with no NUL to end it.
python3 make_module.py SIX.MOD 6CHN 6 "six channels 6CHN" 5 6
python3 make_module.py EIGHT.MOD 8CHN 8 "Eight channels: 8CHN" 7 8

# run_one PROG MODULE OPTIONS NAME CHECK SIDES: one 5-second headless play of MODULE at
# 22000 Hz on the Sound Blaster Pro (stereo); the screen is saved at the end as NAME.frm.
# CHECK is graphics, text or none; SIDES mix (the sound as a whole) or each (both sides).
# It runs in a shell of its own: NAME.ok says it passed, NAME.why what failed.
run_one() {
  local prog=$1 module=$2 options=$3 name=$4 check=$5 sides=$6
  local script="wait 5000; frame $name.frm; key x"
  local what="$prog $options $module (QVEL_VIDEO=none QVEL_AUDIO=wav:$name.wav QVEL_SCRIPT='$script' ./$prog $module 22000 6 $options)"
  no() { echo "$what: $*" >"$name.why"; exit 1; }
  QVEL_VIDEO=none QVEL_AUDIO=wav:$name.wav QVEL_SCRIPT=$script \
    timeout 60 "./$prog" "$module" 22000 6 "$options" >"$name.out" 2>"$name.err"
  local status=$?
  [ $status -eq 0 ] || no "exited $status: $(head -c 400 "$name.out") $(head -c 400 "$name.err")"
  [ -s "$name.wav" ] || no "wrote no WAV"
  local seconds channels
  seconds=$(soxi -D "$name.wav" 2>/dev/null) || no "soxi cannot read the WAV"
  awk -v s="$seconds" 'BEGIN { exit !(s >= 4.9 && s <= 5.2) }' || no "the WAV lasts $seconds s, not about 5"
  channels=$(soxi -c "$name.wav")
  [ "$channels" = 2 ] || no "the WAV has $channels channels, not 2"
  local parts=("") part levels
  [ "$sides" = each ] && parts=(1 2)
  for part in "${parts[@]}"; do
    if [ -n "$part" ]; then levels=$(sox "$name.wav" -n remix "$part" stat 2>&1); else levels=$(sox "$name.wav" -n stat 2>&1); fi
    echo "$levels" | awk -F: '
      /^RMS +amplitude/ { gsub(/ /, "", $2); rms = $2 }
      /^Maximum amplitude/ { gsub(/ /, "", $2); top = $2 }
      /^Minimum amplitude/ { gsub(/ /, "", $2); bottom = -$2 }
      END { peak = top > bottom ? top : bottom; exit !(rms > 0.01 && peak > 0.05) }' ||
      no "silent${part:+ on side $part}: $(echo "$levels" | grep -E '^(RMS +amp|Maximum amp|Minimum amp)' | tr -s ' \n' ' ')"
  done
  local result
  case $check in
    graphics)
      local width=640 height=480
      [ "$prog" = q-vel ] && width=320 height=200
      result=$(python3 check_frame.py graphics "$name.frm" "$module" "$font" $width $height 2>&1) || no "$result" ;;
    text)
      result=$(python3 check_frame.py text "$name.frm" "$module" 2>&1) || no "$result" ;;
  esac
  touch "$name.ok"
}
export -f run_one
export font

# The list of runs, six words each, then all of them at once.
jobs=()
n=0
add() { n=$((n + 1)); jobs+=("$1" "$2" "$3" "run$n" "$4" "$5"); }
for m in "${modules[@]}"; do
  add q-vel "$m" /M graphics mix
  add q-velmax "$m" /M graphics mix
  add q-vel "$m" /T text mix
done
for m in SIX.MOD EIGHT.MOD; do
  add q-vel "$m" /M graphics each
  add q-velmax "$m" /M graphics each
  add q-vel "$m" /T text each
  # Stars, colour cycling and volume colouring, which reads the four channel levels.
  add q-vel "$m" /S100CV none each
  add q-velmax "$m" /S100CV none each
done
parallel=$(nproc 2>/dev/null || echo 4)
[ "$parallel" -gt 8 ] && parallel=8
printf '%s\0' "${jobs[@]}" | xargs -0 -n 6 -P "$parallel" bash -c 'run_one "$@"' run_one || true

for i in $(seq "$n"); do
  [ -e "run$i.ok" ] || problem "$(cat "run$i.why" 2>/dev/null || echo "run $i ended without a word")"
  case_done
done
echo "real_files: ${#modules[@]} modules from ${packages[*]} and 2 made here, $n runs"
finish
