# Reads a frame file of the input scripts' `frame` command (QVELFRM1: mode, kind, width,
# height as 16-bit words, the 768-byte DAC, then the pixels or the character/attribute pairs).
#   frame.py FILE geometry                 kind and size: "1 80x50"
#   frame.py FILE text COLUMN ROW LENGTH   the characters from a cell on
#   frame.py FILE attr COLUMN ROW          a cell's attribute, in hex
#   frame.py FILE rows                     every row's characters, trailing blanks dropped
#   frame.py FILE column                   "text" or "graphics"; for text, one line per row:
#                                          its first cell's attribute and the first 13 characters
import struct
import sys

data = open(sys.argv[1], 'rb').read()
if data[:8] != b'QVELFRM1' or len(data) < 16 + 768:
    sys.exit('not a frame file: ' + sys.argv[1])
mode, kind, width, height = struct.unpack('<4H', data[8:16])
cells = data[16 + 768:]


def cell(c, r):
    i = 2 * (r * width + c)
    return cells[i], cells[i + 1]


what = sys.argv[2]
if what == 'geometry':
    print(f'{kind} {width}x{height}')
elif what == 'text':
    c, r, n = map(int, sys.argv[3:6])
    print(''.join(chr(cell(c + i, r)[0]) for i in range(n)))
elif what == 'attr':
    c, r = map(int, sys.argv[3:5])
    print('%02X' % cell(c, r)[1])
elif what == 'rows':
    for r in range(height):
        print(''.join(chr(cell(c, r)[0]) for c in range(width)).rstrip())
elif what == 'column':
    print('text' if kind == 1 else 'graphics')
    if kind == 1:
        for r in range(height):
            print('%02X %s' % (cell(0, r)[1], ''.join(chr(cell(c, r)[0]) for c in range(13))))
else:
    sys.exit('frame.py: no such question: ' + what)
