#!/usr/bin/env python3
"""vary_sheet.py < JOBS: for every line "SEED SHEET OUT" of JOBS, writes to
OUT a variant of the parameter sheet SHEET with every decimal number (a cell holding a number with a point, outside column A)
scaled by a factor between 0.95 and 1.05, drawn from SEED. Whole numbers
(counts, switches, kinds) stay as they are, so the variant has the shape of
the original. Line ends are kept."""
import random
import re
import sys

DECIMAL = re.compile(r"^-?\d*\.\d+([eE][-+]?\d+)?$|^-?\d+[eE][-+]?\d+$")


def vary(data: bytes, seed: int) -> bytes:
    rng = random.Random(seed)
    lines = data.split(b"\n")
    out = []
    for line in lines:
        cr = line.endswith(b"\r")
        cells = (line[:-1] if cr else line).split(b"\t")
        for i in range(1, len(cells)):
            text = cells[i].decode("ascii", "replace")
            if DECIMAL.match(text) and float(text) != 0.0:
                cells[i] = ("%.6g" % (float(text) * rng.uniform(0.95, 1.05))).encode()
        out.append(b"\t".join(cells) + (b"\r" if cr else b""))
    return b"\n".join(out)


def main() -> None:
    for job in sys.stdin:
        seed, sheet, target = job.split()
        with open(sheet, "rb") as f:
            data = f.read()
        with open(target, "wb") as f:
            f.write(vary(data, int(seed)))


if __name__ == "__main__":
    main()
