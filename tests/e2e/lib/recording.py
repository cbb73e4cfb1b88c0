# What the recording tests compare, without numpy:
#   recording.py expect FRAME W H OUT   the `frame` file's picture as the recorder puts it on a
#                                       W x H canvas (4:3, sharp pixels, bars), as raw RGB
#   recording.py psnr A B               PSNR in dB of two raw pictures of one size ("inf": equal)
#   recording.py correlate WAV RAW      the lag (in samples) of the WAV's sound in RAW (the
#                                       recording's sound at the WAV's rate and channels, s16le),
#                                       and the correlation of the first and of the last second there
import math
import struct
import sys
import wave


def fit(sw, sh, cw, ch):
    p, q = 3 * sw, 4 * sh
    g = math.gcd(p, q)
    p, q = p // g, q // g
    w43, h43 = cw, cw * 3 // 4
    if h43 > ch:
        h43, w43 = ch, ch * 4 // 3
    n = min(cw // (q * sw), ch // (p * sh))
    w, h = w43, h43
    if n >= 1 and 5 * n * p * sh >= 4 * h43:
        w, h = n * q * sw, n * p * sh
    return ((cw - w) // 2) & ~1, ((ch - h) // 2) & ~1, w, h


def source_map(src, at, length, size):
    return [(i - at) * src // length if at <= i < at + length else -1 for i in range(size)]


def expect(frame, cw, ch, out):
    data = open(frame, 'rb').read()
    mode, kind, sw, sh = struct.unpack('<4H', data[8:16])
    if data[:8] != b'QVELFRM1' or kind != 0:
        sys.exit('not a graphics frame: ' + frame)
    dac = data[16:16 + 768]
    colours = [bytes(((dac[3 * c + k] & 63) * 255 // 63) for k in range(3)) for c in range(256)]
    pixels = data[16 + 768:]
    x, y, w, h = fit(sw, sh, cw, ch)
    columns, rows = source_map(sw, x, w, cw), source_map(sh, y, h, ch)
    black = b'\0\0\0'
    made = {}
    with open(out, 'wb') as f:
        for r in rows:
            if r not in made:
                line = pixels[r * sw:(r + 1) * sw] if r >= 0 else b''
                made[r] = b''.join(colours[line[c]] if c >= 0 and r >= 0 else black for c in columns)
            f.write(made[r])


def psnr(a, b):
    x, y = open(a, 'rb').read(), open(b, 'rb').read()
    if len(x) != len(y) or not x:
        sys.exit(f'the pictures differ in size: {len(x)} and {len(y)} bytes')
    if x == y:
        return 'inf'
    se = sum((p - q) * (p - q) for p, q in zip(x, y))
    return '%.2f' % (10 * math.log10(255 * 255 * len(x) / se))


def mono_wav(path):
    w = wave.open(path, 'rb')
    n, ch, width = w.getnframes(), w.getnchannels(), w.getsampwidth()
    raw = w.readframes(n)
    if width != 1:
        sys.exit('not an 8-bit WAV')
    return [sum(raw[i * ch + k] - 128 for k in range(ch)) for i in range(n)], w.getframerate(), ch


def mono_raw(path, ch):
    raw = open(path, 'rb').read()
    s = struct.unpack('<%dh' % (len(raw) // 2), raw[:len(raw) // 2 * 2])
    return [sum(s[i * ch:(i + 1) * ch]) for i in range(len(s) // ch)]


def corr(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    sab = sum((p - ma) * (q - mb) for p, q in zip(a, b))
    saa = sum((p - ma) ** 2 for p in a)
    sbb = sum((q - mb) ** 2 for q in b)
    return sab / math.sqrt(saa * sbb) if saa > 0 and sbb > 0 else 0.0


def correlate(wav_path, raw_path):
    wav, rate, ch = mono_wav(wav_path)
    rec = mono_raw(raw_path, ch)
    loud = lambda s, t: next((i for i, v in enumerate(s) if abs(v) > t), 0)
    rough = loud(rec, 2000) - loud(wav, 2000 / 256)
    window = rate // 2
    start = loud(wav, 2000 / 256)
    best = max(range(rough - 40, rough + 41),
               key=lambda lag: corr(wav[start:start + window], rec[start + lag:start + lag + window]) if lag >= -start else -1)
    first = corr(wav[start:start + rate], rec[start + best:start + best + rate])
    end = min(len(wav), len(rec) - best)
    last = corr(wav[end - rate:end], rec[end - rate + best:end + best])
    print(best, '%.4f' % first, '%.4f' % last)


what = sys.argv[1]
if what == 'expect':
    expect(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
elif what == 'psnr':
    print(psnr(sys.argv[2], sys.argv[3]))
elif what == 'correlate':
    correlate(sys.argv[2], sys.argv[3])
else:
    sys.exit('recording.py: no such question: ' + what)
