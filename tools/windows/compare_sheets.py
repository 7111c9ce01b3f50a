#!/usr/bin/env python3
"""compare_sheets.py LIST: compares result sheets written under Windows with
the Linux build's. LIST holds one pair a line: LABEL REFERENCE CANDIDATE
TOLERANCE (tab-separated), TOLERANCE either "identical" (byte for byte), "units:N", N units of the last
printed digit of the reference field, or "relative:R". Sheets are
byte-identical, or have the same lines and fields with every differing
number within the tolerance (a sign of zero counts as no difference, except
for "identical"). Prints, per module (LABEL up to its first '/'),
how many sheets are byte-identical, and the largest difference of the rest.
Exit status 1 when a pair is outside its tolerance."""
import collections
import sys


def last_digit_unit(text: str) -> float:
    mantissa, _, exponent = text.upper().partition("E")
    decimals = len(mantissa.split(".", 1)[1]) if "." in mantissa else 0
    return 10.0 ** ((int(exponent) if exponent else 0) - decimals)


def compare(ref: bytes, cand: bytes):
    """Returns (problem or None, largest difference in last-digit units,
    largest relative difference, fields that differ)."""
    ref_lines, cand_lines = ref.split(b"\r\n"), cand.split(b"\r\n")
    if len(ref_lines) != len(cand_lines):
        return f"{len(cand_lines)} lines instead of {len(ref_lines)}", 0, 0, 0
    worst_units, worst_rel, differing = 0.0, 0.0, 0
    for n, (a_line, b_line) in enumerate(zip(ref_lines, cand_lines), 1):
        if a_line == b_line:
            continue
        a_fields, b_fields = a_line.split(b"\t"), b_line.split(b"\t")
        if len(a_fields) != len(b_fields):
            return f"line {n}: {len(b_fields)} fields instead of {len(a_fields)}", 0, 0, 0
        for a, b in zip(a_fields, b_fields):
            if a == b:
                continue
            differing += 1
            try:
                x, y = float(a), float(b)
            except ValueError:
                return f"line {n}: {b!r} instead of {a!r}", 0, 0, 0
            if x == y:
                continue  # the sign of a zero
            units = abs(x - y) / last_digit_unit(a.decode())
            worst_units = max(worst_units, units)
            worst_rel = max(worst_rel, abs(x - y) / max(abs(x), abs(y)))
            if units != units:  # nan against a number
                return f"line {n}: {b!r} instead of {a!r}", 0, 0, 0
    return None, worst_units, worst_rel, differing


def main() -> int:
    status = 0
    identical = collections.Counter()
    total = collections.Counter()
    failed = collections.Counter()
    worst = {}
    with open(sys.argv[1]) as listing:
        for row in listing:
            label, ref_path, cand_path, tolerance = row.rstrip("\n").split("\t")
            module = label.split("/", 1)[0]
            total[module] += 1
            with open(ref_path, "rb") as f:
                ref = f.read()
            try:
                with open(cand_path, "rb") as f:
                    cand = f.read()
            except OSError:
                print(f"{label}: no sheet written under Windows")
                status = 1
                continue
            if ref == cand:
                identical[module] += 1
                continue
            problem, units, rel, differing = compare(ref, cand)
            kind, _, limit = tolerance.partition(":")
            if problem is None and kind == "identical":
                problem = (f"not byte-identical: {differing} fields differ, by up to {units:.3g} units of the"
                           f" last digit, {rel:.2g} relative" + (" (signs of zero)" if units == 0 else ""))
            elif problem is None and (units if kind == "units" else rel) > float(limit):
                problem = f"differs by {units:.3g} units of the last digit, {rel:.2g} relative (allowed {tolerance})"
            if problem:
                print(f"{label}: {problem}")
                status = 1
                failed[module] += 1
            elif module not in worst or units > worst[module][0]:
                worst[module] = (units, rel, label, differing)
    for module in sorted(total):
        line = f"  {module}: {identical[module]} of {total[module]} sheets byte-identical"
        if failed[module]:
            line += f", {failed[module]} outside the tolerance"
        if module in worst:
            units, rel, label, differing = worst[module]
            if units == 0:
                line += f"; the others differ only in the sign of zero ({differing} fields in {label})"
            else:
                line += (f"; largest difference {units:.3g} units of the last digit, {rel:.2g} relative"
                         f" ({label}, {differing} fields differ)")
        print(line)
    return status


if __name__ == "__main__":
    sys.exit(main())
