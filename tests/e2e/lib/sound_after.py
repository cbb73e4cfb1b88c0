"""How long a null sink's monitor still carries sound after a moment: sound_after.py FIFO.

Records qvel_null.monitor (parec, 5 ms fragments) of the daemon PULSE_SERVER names; the
moment is when FIFO is opened for writing and closed again (the caller writes to it just
before the key). One second later it prints the milliseconds from the moment to the last
block with sound, or "silent" when no sound came in the half second before the moment.
"""
import array
import subprocess
import sys
import threading
import time

THRESHOLD = 256  # of 32767: the playback is far louder, silence is 0

rec = subprocess.Popen(['parec', '--raw', '--format=s16le', '--channels=2', '--rate=44100',
                        '--latency-msec=5', '-d', 'qvel_null.monitor'], stdout=subprocess.PIPE)
blocks = []


def read():
    while True:
        data = rec.stdout.read1(4096)
        if not data:
            return
        samples = array.array('h', data[:len(data) // 2 * 2])
        blocks.append((time.monotonic(), max((abs(v) for v in samples), default=0)))


threading.Thread(target=read, daemon=True).start()
with open(sys.argv[1], 'rb') as fifo:
    moment = time.monotonic()
    fifo.read()
time.sleep(1.0)
rec.kill()
if not any(level >= THRESHOLD for t, level in blocks if moment - 0.5 < t < moment):
    print('silent')
else:
    last = max((t for t, level in blocks if level >= THRESHOLD and t >= moment), default=moment)
    print('%.0f' % ((last - moment) * 1000))
