"""Calls the directly driven stage from Python through ctypes.

    QUENZARY_DIR=/some/dir python3 call_motorstage.py build/lib/libmotorstage.so
"""
import ctypes
import os
import sys

library = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libmotorstage.so")
entry = library.main2_2
entry.argtypes = []
entry.restype = ctypes.c_int
status = entry()  # reads IN_FM.txt, writes OUT_M.xls in the fixed directory
fixed = os.environ.get("QUENZARY_DIR") or os.path.join(os.environ["HOME"], "quenzary")
with open(os.path.join(fixed, "OUT_M.xls"), "rb") as sheet:
    header = sheet.readline().decode("cp932").rstrip()
print("main2_2 returned", status, "| columns:", header.split("\t"))
sys.exit(0 if status == 0 else 1)
