"""The null sink's monitor as it is heard, for sound_after.py and sound_marks.py.

record() starts parec on qvel_null.monitor (5 ms fragments) of the daemon PULSE_SERVER
names and a thread that appends (time.monotonic(), loudest sample) of each piece to the
list it returns with the recorder; the caller kills the recorder when done.
"""
import array
import subprocess
import threading
import time

THRESHOLD = 256  # of 32767: the playback is far louder, silence is 0


def record():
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
    return rec, blocks
