"""Where a null sink's monitor carries sound around moments: sound_marks.py FIFO N.

Records qvel_null.monitor (parec, 5 ms fragments) of the daemon PULSE_SERVER names, in
one recording from start to end, so that a pause of the sound between the moments shows
as it was heard. A moment is when FIFO is opened for writing and closed again (the caller
writes to it just before a key); N of them, then one more second. Prints one line: for the
half second before the first moment "sound" or "silent", then for each moment the
milliseconds from it to the first and to the last block with sound before the next
moment (or the end), "-" for each when there was none.
"""
import sys
import time

from monitor import THRESHOLD, record

rec, blocks = record()
moments = []
for _ in range(int(sys.argv[2])):
    with open(sys.argv[1], 'rb') as fifo:
        moments.append(time.monotonic())
        fifo.read()
time.sleep(1.0)
rec.kill()
loud = [t for t, level in blocks if level >= THRESHOLD]
out = ['sound' if any(moments[0] - 0.5 < t < moments[0] for t in loud) else 'silent']
for i, moment in enumerate(moments):
    end = moments[i + 1] if i + 1 < len(moments) else float('inf')
    inside = [t for t in loud if moment <= t < end]
    out += ['%.0f' % ((inside[0] - moment) * 1000), '%.0f' % ((inside[-1] - moment) * 1000)] if inside else ['-', '-']
print(' '.join(out))
