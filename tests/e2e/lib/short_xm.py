# short_xm.py FILE ROWS NOTE: an XM module of one square note (NOTE: 1 = C-0, 49 = C-4,
# which plays the 32-byte loop at 8363 Hz, 261 Hz) from the first row and a pattern break
# on row ROWS - 1, so the song ends there (speed 6, 125 BPM: a row lasts 0.12 s). Title
# "short xm", instrument "square", two channels, linear frequencies.
import struct, sys
path, rows, note = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = bytearray(b'Extended Module: ' + b'short xm'.ljust(20, b'\0') + b'\x1a' + b'q-vel tests'.ljust(20, b'\0'))
out += struct.pack('<HI', 0x0104, 276)
out += struct.pack('<8H', 1, 0, 2, 1, 1, 1, 6, 125) + bytes(256)  # one order: pattern 0
# The pattern, unpacked: five bytes a cell (note, instrument, volume, effect, parameter).
cells = bytearray()
for row in range(rows):
    for ch in range(2):
        if row == 0 and ch == 0:
            cells += bytes([note, 1, 0, 0, 0])
        elif row == rows - 1 and ch == 1:
            cells += bytes([0, 0, 0, 0x0D, 0])
        else:
            cells += bytes(5)
out += struct.pack('<IBHH', 9, 0, rows, len(cells)) + cells
# One instrument with one sample: 243 bytes of header, padded to the 263 trackers write.
instrument = struct.pack('<I', 263) + b'square'.ljust(22, b'\0') + struct.pack('<BHI', 0, 1, 40)
instrument += bytes(96) + bytes(48) + bytes(48) + bytes(14) + struct.pack('<HH', 0, 0)
out += instrument.ljust(263, b'\0')
wave = [100] * 16 + [-100] * 16
out += struct.pack('<IIIBbBBbB', len(wave), 0, len(wave), 64, 0, 1, 128, 0, 0) + b'square wave'.ljust(22, b'\0')
# Sample data are stored as differences from the sample before.
previous = 0
for v in wave:
    out.append((v - previous) & 0xFF)
    previous = v
open(path, 'wb').write(out)
