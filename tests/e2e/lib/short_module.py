# short_module.py FILE ROWS PERIOD: a module of one square note from the first row and a
# pattern break on row ROWS - 1 (at speed 6 and 50 ticks a second a row lasts 0.12 s), so
# the song ends there.
#
# Imported (bench/level_offset.py), square_module(NAME, CELL) is the same module with the
# pattern's cells given by CELL(row, channel): four bytes each.
import struct, sys


def square_module(name, cell):
    out = bytearray(name.ljust(20, b'\0'))
    out += b'square'.ljust(22, b'\0') + struct.pack('>HBBHH', 32, 0, 64, 0, 32)
    for _ in range(30):
        out += bytes(22) + struct.pack('>HBBHH', 0, 0, 0, 0, 1)
    out += bytes([1, 127]) + bytes(128) + b'M.K.'
    for row in range(64):
        for ch in range(4):
            out += cell(row, ch)
    out += bytes([100] * 32 + [156] * 32)
    return out


def short_cell(rows, period):
    def cell(row, ch):
        if row == 0 and ch == 0:
            return bytes([period >> 8, period & 0xFF, 0x10, 0])
        if row == rows - 1 and ch == 1:
            return bytes([0, 0, 0x0D, 0])
        return bytes(4)
    return cell


if __name__ == '__main__':
    path, rows, period = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    open(path, 'wb').write(square_module(b'short', short_cell(rows, period)))
