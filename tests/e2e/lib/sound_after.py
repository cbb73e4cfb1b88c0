"""How long a null sink's monitor still carries sound after a moment: sound_after.py FIFO.

Records qvel_null.monitor (parec, 5 ms fragments) of the daemon PULSE_SERVER names; the
moment is when FIFO is opened for writing and closed again (the caller writes to it just
before the key). One second later it prints the milliseconds from the moment to the last
block with sound, or "silent" when no sound came in the half second before the moment.
"""
import sys
import time

from monitor import THRESHOLD, record

rec, blocks = record()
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
