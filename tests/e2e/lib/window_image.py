"""What a grab of the window (binary PPM), a screenshot (PNG) or the sound heard shows.

window_image.py QUESTION FILE [ARGS]; the answer is the exit status (0 yes, 1 no), with
the reason on standard error, or a value on standard output:
  loud RAW [OFFSET]             a tenth of a second of sound at least (from byte OFFSET on),
                                32-bit float stereo at 44.1 kHz
  silent RAW [OFFSET]           no sound at all (from OFFSET on)
  browser GRAB                  the browser's text screen: mostly its blue, its cyan bar
  graphics GRAB                 a graphics screen: many colours
  cursor_row GRAB               prints the text row (0..49) of the browser's cursor bar
  blue GRAB X0 Y0 X1 Y1         the rectangle is the browser's blue background
  size PNG                      prints WIDTHxHEIGHT
  matches GRAB PNG              the window shows the PNG, scaled into its 4:3 picture
  fits GRAB PNG                 as matches, and every pixel around the picture is black
"""
import struct
import sys
import zlib
from array import array

BLUE = (0, 0, 170)   # colour 1 of the default palette: the browser's background
CYAN = (0, 170, 170)  # colour 3: the cursor bar


def read_ppm(path):
    data = open(path, 'rb').read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[len(data) - width * height * 3:]


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat = 8, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError('an 8-bit RGB or RGBA PNG was expected')
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray()
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        for x in range(width):
            out += line[x * channels:x * channels + 3]
    return width, height, bytes(out)


def pixel(image, x, y):
    width, _, rgb = image
    i = 3 * (y * width + x)
    return tuple(rgb[i:i + 3])


def picture(image):
    """The largest 4:3 rectangle in the window, centred, as the display draws it."""
    width, height, _ = image
    w, h = width, width * 3 // 4
    if h > height:
        h, w = height, height * 4 // 3
    return (width - w) // 2, (height - h) // 2, w, h


def no(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def share(image, colour, x0, y0, x1, y1):
    count = sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixel(image, x, y) == colour)
    return count / max(1, (x1 - x0) * (y1 - y0))


def cursor_row(image):
    px, py, pw, ph = picture(image)
    best, best_count = -1, 0
    for row in range(50):
        y0, y1 = py + row * ph // 50, py + (row + 1) * ph // 50
        count = sum(1 for y in range(y0, y1) for x in range(px, px + pw * 13 // 80) if pixel(image, x, y) == CYAN)
        if count > best_count:
            best, best_count = row, count
    return best


def main():
    question, path = sys.argv[1], sys.argv[2]
    if question in ('loud', 'silent'):
        start = int(sys.argv[3]) // 8 * 8 if len(sys.argv) > 3 else 0
        with open(path, 'rb') as f:
            f.seek(start)
            data = f.read()
        samples = array('f')
        samples.frombytes(data[:len(data) // 8 * 8])
        loud = sum(1 for i in range(0, len(samples), 2) if max(abs(samples[i]), abs(samples[i + 1])) > 0.01)
        if question == 'loud' and loud < 5000:
            no(f'{loud} frames of sound in {len(samples) // 2}')
        if question == 'silent' and loud:
            no(f'{loud} frames of sound in {len(samples) // 2}')
        return
    image = read_png(path) if question == 'size' else read_ppm(path)
    width, height, rgb = image
    if question == 'size':
        print(f'{width}x{height}')
    elif question == 'browser':
        px, py, pw, ph = picture(image)
        blue = share(image, BLUE, px, py, px + pw, py + ph)
        if blue < 0.6 or cursor_row(image) < 0:
            no(f'not the browser: {blue:.0%} of the picture is its blue')
    elif question == 'graphics':
        colours = {rgb[i:i + 3] for i in range(0, len(rgb), 3)}
        if len(colours) < 32:
            no(f'not a graphics screen: {len(colours)} colours')
    elif question == 'cursor_row':
        print(cursor_row(image))
    elif question == 'blue':
        x0, y0, x1, y1 = map(int, sys.argv[3:7])
        blue = share(image, BLUE, x0, y0, x1, y1)
        if blue < 0.9:
            no(f'{blue:.0%} of {x0},{y0}..{x1},{y1} is the browser blue')
    elif question in ('matches', 'fits'):
        px, py, pw, ph = picture(image)
        if question == 'fits':
            around = sum(1 for y in range(height) for x in range(width)
                         if not (px <= x < px + pw and py <= y < py + ph) and pixel(image, x, y) != (0, 0, 0))
            if around:
                no(f'{around} pixels around the {pw}x{ph} picture in the {width}x{height} window are not black')
        shot = read_png(sys.argv[3])
        sw, sh, _ = shot
        px, py, pw, ph = picture(image)
        wrong = sum(1 for y in range(ph) for x in range(pw)
                    if pixel(image, px + x, py + y) != pixel(shot, x * sw // pw, y * sh // ph))
        if wrong > pw * ph // 100:
            no(f'the window differs from the screenshot in {wrong} of {pw * ph} pixels')
    else:
        no('unknown question ' + question)


if __name__ == '__main__':
    main()
