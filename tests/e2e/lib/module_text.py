# What a frame file (QVELFRM1, see frame.py) shows of the module information.
#   module_text.py FRAME EDITION TITLE NAME...
# EDITION is q-vel or q-velmax. The frame must be a graphics screen whose title and names
# are drawn in raised text where the edition draws them, in the brightest colour of the
# frame's DAC (the glyphs from src/gfx/font8x8.txt; a star may cover a few pixels), over a
# plasma: the rows below the text hold many colours. Prints what it found; exit status 1
# when something is not there.
import pathlib
import struct
import sys

frame_path, edition, title, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
data = open(frame_path, 'rb').read()
if data[:8] != b'QVELFRM1':
    sys.exit('not a frame file')
mode, kind, width, height = struct.unpack('<4H', data[8:16])
dac = data[16:16 + 768]
pixels = data[16 + 768:]
if kind != 0:
    sys.exit(f'a text screen (mode {mode:X}h), not graphics')

font = {}
text = (pathlib.Path(__file__).resolve().parents[3] / 'src/gfx/font8x8.txt').read_text()
lines = [l for l in text.splitlines() if l and not l.startswith(';')]
for i, l in enumerate(lines):
    if l.startswith('glyph '):
        font[int(l.split()[1], 16)] = [int(r.replace('#', '1').replace('.', '0'), 2) for r in lines[i + 1:i + 9]]

sums = [dac[3 * i] + dac[3 * i + 1] + dac[3 * i + 2] for i in range(256)]
bright = max(range(256), key=lambda i: (sums[i], -i))


def glyph_pixels(x, y, s, tall):
    for n, ch in enumerate(s.encode('cp437')):
        for j, row in enumerate(font[ch]):
            for k in range(8):
                if row & (0x80 >> k):
                    px = x + n * (10 if tall else 8) + k
                    for py in ((y + 2 * j, y + 2 * j + 1) if tall else (y + j,)):
                        yield px, py


def share_bright(x, y, s, tall):
    points = [(px, py) for px, py in glyph_pixels(x, y, s, tall) if px < width and py < height]
    hits = sum(1 for px, py in points if pixels[py * width + px] == bright)
    return hits / max(1, len(points))


problems = []
found = share_bright(30, 10, title, True)
print(f'title "{title}": {found:.0%} of its pixels bright')
if found < 0.9:
    problems.append(f'the title "{title}" is not drawn at (30, 10): {found:.0%} of its pixels in the brightest colour')
for i, name in enumerate(names):
    if edition == 'q-vel':
        x, y = (0 if i < 16 else 160), 35 + 10 * (i % 16)
    else:
        x, y = 20, (32 + 8 * i if mode == 0x13 else 35 + 12 * i)
    found = share_bright(x, y, name, False)
    print(f'name {i + 1} "{name}": {found:.0%} of its pixels bright')
    if found < 0.9:
        problems.append(f'name {i + 1} "{name}" is not drawn at ({x}, {y}): {found:.0%} of its pixels in the brightest colour')
below = pixels[(height - height // 4) * width:]
colours = len(set(below))
print(f'{colours} colours in the bottom quarter')
if colours < 32:
    problems.append(f'no plasma behind: {colours} colours in the bottom quarter')
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
