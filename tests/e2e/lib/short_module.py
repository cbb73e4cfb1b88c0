# short_module.py FILE ROWS PERIOD: a module of one square note from the first row and a
# pattern break on row ROWS - 1 (at speed 6 and 50 ticks a second a row lasts 0.12 s), so
# the song ends there.
import struct, sys
path, rows, period = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = bytearray(b'short'.ljust(20, b'\0'))
out += b'square'.ljust(22, b'\0') + struct.pack('>HBBHH', 32, 0, 64, 0, 32)
for i in range(30):
    out += bytes(22) + struct.pack('>HBBHH', 0, 0, 0, 0, 1)
out += bytes([1, 127]) + bytes(128) + b'M.K.'
for row in range(64):
    for ch in range(4):
        cell = bytes(4)
        if row == 0 and ch == 0:
            cell = bytes([period >> 8, period & 0xFF, 0x10, 0])
        elif row == rows - 1 and ch == 1:
            cell = bytes([0, 0, 0x0D, 0])
        out += cell
out += bytes([100] * 32 + [156] * 32)
open(path, 'wb').write(out)
