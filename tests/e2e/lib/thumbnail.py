"""What a thumbnail shows, against the program's own screenshots.

thumbnail.py size PNG                  prints WIDTHxHEIGHT
thumbnail.py likeness THUMB SHOT OTHER  the thumbnail is SHOT scaled (each thumbnail pixel
    near the shot's pixels it covers) and not OTHER: exit status 0 when its mean
    difference from SHOT is small and under half of that from OTHER; prints both
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from window_image import read_png  # noqa: E402


def difference(thumb, shot):
    tw, th, trgb = thumb
    sw, sh, srgb = shot
    total = 0
    for y in range(th):
        sy = min(sh - 1, (2 * y + 1) * sh // (2 * th))
        for x in range(tw):
            sx = min(sw - 1, (2 * x + 1) * sw // (2 * tw))
            t, s = 3 * (y * tw + x), 3 * (sy * sw + sx)
            total += sum(abs(trgb[t + c] - srgb[s + c]) for c in range(3))
    return total / (tw * th * 3)


def main():
    if sys.argv[1] == 'size':
        w, h, _ = read_png(sys.argv[2])
        print(f'{w}x{h}')
        return 0
    if sys.argv[1] == 'likeness':
        thumb = read_png(sys.argv[2])
        own, other = difference(thumb, read_png(sys.argv[3])), difference(thumb, read_png(sys.argv[4]))
        print(f'{own:.1f} {other:.1f}')
        return 0 if own < 40 and own < other / 2 else 1
    return 2


sys.exit(main())
