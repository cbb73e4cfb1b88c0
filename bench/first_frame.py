# first_frame.py FIFO COMMAND...: milliseconds from starting COMMAND to its opening FIFO.
import subprocess, sys, time
fifo, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
with open(fifo, 'rb') as frame:
    opened = time.monotonic()
    frame.read()
try:
    program.wait(timeout=30)
except subprocess.TimeoutExpired:
    program.kill()
print('%.2f' % ((opened - start) * 1000))
