#!/usr/bin/env python3
"""lens_sensitivity.py BUILD [MODE]: how far a lens optimisation sheet (mode
3 by default) moves when one number of its input moves by one ulp. Runs the
example sheet of the mode, then once for every decimal number of the
prescription (IN_FM.txt) and of the ray sheet (IN_FM2.txt) moved up by one
ulp (written with 17 significant digits, which read back as exactly that
double), and prints the largest relative change of any result number and
how many leading significant digits of the printed results stayed the same
in every run."""
import math
import os
import re
import subprocess
import sys
import tempfile

DECIMAL = re.compile(r"^-?\d*\.\d+([eE][-+]?\d+)?$")


def run(build, mode, sheets):
    with tempfile.TemporaryDirectory() as d:
        for name, data in sheets.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        env = dict(os.environ, QUENZARY_DIR=d)
        subprocess.run([os.path.join(build, "bin", "quenzary_entry_driver"), os.path.join(build, "lib", "liblensdesign.so"),
                        "main5", str(mode)], cwd=d, env=env, check=True, capture_output=True)
        with open(os.path.join(d, "OUT_M.xls"), "rb") as f:
            return f.read()


def numbers(sheet):
    out = []
    for line in sheet.split(b"\r\n"):
        for field in line.split(b"\t"):
            try:
                out.append((field.decode(), float(field)))
            except ValueError:
                pass
    return out


def main():
    build = os.path.abspath(sys.argv[1])
    mode = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    examples = os.path.join(build, "share", "quenzary", "examples")
    first = {2: "lensdesign-curvature.txt", 3: "lensdesign-spacing.txt"}[mode]
    base = {}
    for name, file in (("IN_FM.txt", first), ("IN_FM2.txt", "lensdesign-rays.txt")):
        with open(os.path.join(examples, file), "rb") as f:
            base[name] = f.read()
    reference = numbers(run(build, mode, base))
    worst_rel, runs = 0.0, 0
    # digits[i]: the fewest leading significant digits of result i that agreed
    agreed = [17] * len(reference)
    for name in base:
        lines = base[name].split(b"\r\n")
        for li, line in enumerate(lines):
            cells = line.split(b"\t")
            for ci in range(1, len(cells)):
                text = cells[ci].decode("ascii", "replace")
                if not DECIMAL.match(text) or float(text) == 0:
                    continue
                moved = math.nextafter(float(text), math.inf)
                new_cells = cells[:ci] + [("%.17g" % moved).encode()] + cells[ci + 1:]
                sheets = dict(base)
                sheets[name] = b"\r\n".join(lines[:li] + [b"\t".join(new_cells)] + lines[li + 1:])
                try:
                    result = numbers(run(build, mode, sheets))
                except subprocess.CalledProcessError:
                    continue
                runs += 1
                for i, ((ta, a), (tb, b)) in enumerate(zip(reference, result)):
                    if a == b:
                        continue
                    rel = abs(a - b) / max(abs(a), abs(b))
                    worst_rel = max(worst_rel, rel)
                    agreed[i] = min(agreed[i], max(0, int(-math.log10(rel))) if rel > 0 else 17)
    changed = [d for d in agreed if d < 17]
    print(f"mode {mode}: {runs} runs, each with one input number moved by one ulp")
    print(f"largest relative change of a result: {worst_rel:.2g}")
    if changed:
        print(f"results that changed: {len(changed)} of {len(agreed)}; fewest agreeing significant digits: {min(changed)}")


if __name__ == "__main__":
    main()
