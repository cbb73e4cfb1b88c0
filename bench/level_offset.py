# The offset between the volume colouring and the sound, as a user sees and hears them:
# bench/level_offset.sh runs it beside the program's window and a PulseAudio null sink.
#
#   level_offset.py module FILE              writes a module whose channel 1 is loud for
#                                            4 rows (0.48 s) and silent for 4, in turns
#   level_offset.py measure WINDOW SECONDS   records the sink's monitor (parec) and polls
#                                            one pixel of the window (XGetImage) for SECONDS;
#                                            prints "offset MS" for each onset of the sound:
#                                            the palette's rise less the sound's onset at the
#                                            sink (positive: the colour comes after the sound)
import ctypes, os, statistics, struct, subprocess, sys, threading, time

RATE = 22050


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e', 'lib'))
from short_module import square_module  # noqa: E402


def beat_cell(row, ch):
    if ch == 0 and row % 8 == 0:
        return bytes([428 >> 8, 428 & 0xFF, 0x1C, 0x40])  # note, volume 64
    if ch == 0 and row % 8 == 4:
        return bytes([0, 0, 0x0C, 0x00])                   # volume 0
    return bytes(4)


def write_module(path):
    open(path, 'wb').write(square_module(b'beat', beat_cell))


def record(stop, chunks):
    proc = subprocess.Popen(['parec', '-d', 'qvel_null.monitor', '--raw', '--format=s16le', '--channels=1',
                             f'--rate={RATE}', '--latency-msec=2'], stdout=subprocess.PIPE)
    fd = proc.stdout.fileno()
    while not stop.is_set():
        data = os.read(fd, 4096)
        if not data:
            break
        chunks.append((time.monotonic(), data))
    proc.terminate()
    proc.wait()


def sound_onsets(chunks):
    # The stream's clock: the chunk that came soonest after its last sample tells it best.
    samples, base, count = bytearray(), None, 0
    for at, data in chunks:
        samples += data
        count += len(data) // 2
        start = at - count / RATE
        base = start if base is None else min(base, start)
    values = struct.unpack(f'<{len(samples) // 2}h', bytes(samples[:len(samples) // 2 * 2]))
    onsets, quiet = [], 0
    for i, v in enumerate(values):
        if abs(v) > 2000:
            if quiet > RATE // 10:
                onsets.append(base + i / RATE)
            quiet = 0
        else:
            quiet += 1
    return onsets


def colour_rises(window, seconds):
    x = ctypes.CDLL('libX11.so.6')
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetPixel.restype = ctypes.c_ulong
    x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x.XDestroyImage.argtypes = [ctypes.c_void_p]
    display = ctypes.c_void_p(x.XOpenDisplay(None))
    polls, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        image = x.XGetImage(display, window, 320, 240, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            continue
        pixel = x.XGetPixel(image, 0, 0)
        x.XDestroyImage(image)
        polls.append((time.monotonic(), (pixel >> 16) & 0xFF))
        time.sleep(0.0005)
    reds = [r for _, r in polls]
    middle = (min(reds) + max(reds)) / 2
    rises = []
    for (t0, r0), (t1, r1) in zip(polls, polls[1:]):
        if r0 <= middle < r1:
            rises.append((t0 + t1) / 2)
    return rises


def measure(window, seconds):
    stop, chunks = threading.Event(), []
    recorder = threading.Thread(target=record, args=(stop, chunks))
    recorder.start()
    rises = colour_rises(window, seconds)
    stop.set()
    recorder.join()
    onsets = sound_onsets(chunks)
    offsets = []
    for onset in onsets:
        near = min(rises, key=lambda r: abs(r - onset), default=None)
        if near is not None and abs(near - onset) < 0.3:
            offsets.append((near - onset) * 1000)
    for o in offsets:
        print(f'offset {o:.1f}')
    if offsets:
        print(f'median {statistics.median(offsets):.1f} of {len(offsets)} onsets', file=sys.stderr)
    else:
        print(f'no onsets matched ({len(onsets)} sound, {len(rises)} colour)', file=sys.stderr)


if __name__ == '__main__':
    if sys.argv[1] == 'module':
        write_module(sys.argv[2])
    else:
        measure(int(sys.argv[2], 0), float(sys.argv[3]))
