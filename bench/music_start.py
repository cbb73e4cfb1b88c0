"""When a player's music is first heard: music_start.py FIFO|- COMMAND...

Records the null sink's monitor of the daemon PULSE_SERVER names (parec, 5 ms fragments)
and waits 2.5 s before it starts COMMAND: a null sink left idle runs ahead of the clock
by up to 2 s and makes any stream that joins it wait that long (libpulse's own clients
too), where a sound card's sink takes a new stream at once; the recorder's low latency
sets the sink going at a card's pace first. Prints the milliseconds from the start of
COMMAND to its opening FIFO for writing (its first picture; "-" for none) and to the
first block with sound on the monitor, or "miss" for either that did not come within
5 s. COMMAND is ended 1 s after its first sound.
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e', 'lib'))
from monitor import THRESHOLD, record  # noqa: E402

fifo, command = sys.argv[1], sys.argv[2:]
rec, blocks = record()
time.sleep(2.5)
start = time.monotonic()
program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
picture = []


def wait_for_picture():
    with open(fifo, 'rb') as frame:
        picture.append(time.monotonic())
        frame.read()


if fifo != '-':
    threading.Thread(target=wait_for_picture, daemon=True).start()
sound = None
while sound is None and time.monotonic() < start + 5:
    time.sleep(0.005)
    sound = next((t for t, level in list(blocks) if t >= start and level >= THRESHOLD), None)
if sound is not None:
    time.sleep(1)
program.kill()
program.wait()
rec.kill()
ms = lambda t: '%.1f' % ((t - start) * 1000)
print(ms(picture[0]) if picture else '-' if fifo == '-' else 'miss', ms(sound) if sound else 'miss')
