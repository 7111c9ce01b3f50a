#!/usr/bin/env python3
"""closed_stderr.py COMMAND [ARGS...]: runs COMMAND with its standard error a
pipe whose reader has already gone, as when a log reader exits early, and
with SIGPIPE at its default action. Exits with COMMAND's status, or 128+N
when a signal N ended it (141 for SIGPIPE)."""
import os
import subprocess
import sys

read_end, write_end = os.pipe()
os.close(read_end)
# subprocess restores SIGPIPE (and SIGXFSZ) to their default actions in the child.
status = subprocess.call(sys.argv[1:], stderr=write_end)
sys.exit(128 - status if status < 0 else status)
