#!/usr/bin/env python3
"""make_folder.py DIR: a folder of 100,000 empty modules, as bench/latency.sh and
bench/profile.sh list it: one name in four long and lower-case, so it needs an alias."""
import os
import sys

d = sys.argv[1]
os.makedirs(d, exist_ok=True)
for n in range(100000):
    name = 'a long song name %05d.mod' % n if n % 4 == 3 else 'S%07d.MOD' % n
    os.close(os.open(os.path.join(d, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
