#!/usr/bin/env python3
"""Where a Windows DLL's x87 arithmetic comes from.

  x87_check.py dll MAP DISASSEMBLY NAME
  x87_check.py objects DISASSEMBLY

dll: MAP is the DLL's link map (ld -Map), DISASSEMBLY the objdump -d output
of the stripped DLL, NAME what to call it. Every x87 instruction whose
result depends on the control word (precision or rounding: add, subtract,
multiply, divide, square root, round to integer, scale, remainder, the
transcendental instructions) is traced through the map to the object file
it was linked from. The check
fails closed: such code in the project's own objects, at an address the map
does not place, or in a C runtime object that is not listed below with the
reason it is sound, fails, naming the object and the functions it defines.
Exit status 0 when every instruction is accounted for, 1 otherwise; one
line per origin on stdout either way.

objects: DISASSEMBLY is objdump -d of the project's own object files; any
x87 arithmetic in them fails, named by object and function.

Why the listed objects are sound: every entry runs the module, and reports
a refusal, within FloatingPointScope (common/include/quenzary/entry.h, in
RunEntry), which sets the x87 unit to 53-bit precision, round to nearest,
every exception masked, and gives the caller's environment back after.
Nothing else of a DLL converts numbers: before RunEntry an entry only names
its fixed files, and the start-up and tear-down of the runtime and of the
modules' static objects compute nothing.
gdtoa (David Gay's conversions, behind mingw's strtod and printf family)
computes its fast paths in double arithmetic and checks its error bounds for
exactly that precision: at 53 bits, round to nearest, it gives the
correctly rounded result, as it does on an SSE2 machine. Any other object,
such as modf, which rounds with frndint and subtracts at the caller's
precision, must not be linked in: the modules compute in SSE2.

Exact x87 operations are not counted: loads and stores of a double (the
32-bit convention returns doubles in st(0)), fabs and fchs (sign only),
exchanges, compares, and the integer conversions the compiler brackets with
its own control word or that round only by the rounding mode (nearest
within the scope).
"""
import bisect
import re
import sys

# Objects of the C runtime (archive:member, the member without its
# lib32_/lib64_ prefix) allowed to hold x87 arithmetic, and why.
ALLOWED = {
    "libmingwex.a:strtodg.o": "gdtoa's string to double (__strtodg, behind __mingw_strtod), exact at 53 bits, round to nearest",
    "libmingwex.a:smisc.o": "gdtoa's ratio of big integers (__ratio_D2A) in strtod's correction step, exact at 53 bits, round to nearest",
    "libmingwex.a:gdtoa.o": "gdtoa's double to digits (__gdtoa, behind printf's %e %f %g), exact at 53 bits, round to nearest",
}

# Depends on the precision or rounding control: the arithmetic, with or
# without a p (pop) and an operand-size suffix (s l q t), the integer-operand
# forms fi..., and the instructions that round or approximate.
ARITHMETIC = re.compile(
    r"^(fi?(add|sub|subr|mul|div|divr)p?[slqt]?|fsqrt|frndint|fscale|fxtract|fprem1?|"
    r"f2xm1|fyl2x|fyl2xp1|fptan|fpatan|fsin|fcos|fsincos)$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)")


def key_of(origin):
    """archive:member for an archive member, else the object's path."""
    m = re.match(r"^(.*/)?([^/(]+)\((.+)\)$", origin)
    if not m:
        return origin
    member = re.sub(r"^lib(32|64)_lib[^-]*-", "", m.group(3))
    return f"{m.group(2)}:{member}"


def sections(map_text):
    """[start, end, origin, [global symbols], section name] of every input
    section placed."""
    parts = map_text.split("Linker script and memory map", 1)
    if len(parts) < 2:
        sys.exit("x87_check: no memory map in the link map")
    # ld writes a long section name on a line of its own and its place on the next.
    text = re.sub(r"^( \.\S+)\n\s+(?=0x)", r"\1 ", parts[1], flags=re.M)
    placed = []
    for line in text.split("\n"):
        m = re.match(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if m:
            start, size = int(m.group(2), 16), int(m.group(3), 16)
            if size:
                placed.append([start, start + size, m.group(4).strip(), [], m.group(1)])
            continue
        m = re.match(r"^\s+0x([0-9a-f]+)\s+([A-Za-z_.$@?][^\s=]*)\s*$", line)
        if m and placed and placed[-1][0] <= int(m.group(1), 16) < placed[-1][1]:
            placed[-1][3].append(m.group(2))
    placed.sort()
    return placed


def check_objects(path):
    """Fails on any x87 arithmetic in the project's objects."""
    found = {}
    where = function = "?"
    for line in open(path, encoding="utf-8", errors="replace"):
        m = re.match(r"^(\S+):\s+file format", line)
        if m:
            where = m.group(1).rsplit("/", 1)[-1]
            continue
        m = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if m:
            function = m.group(1)
            continue
        m = INSTRUCTION.match(line)
        if m and ARITHMETIC.match(m.group(2)):
            found.setdefault((where, function), []).append(m.group(2))
    for (where, function), instructions in sorted(found.items()):
        print(f"FAIL: x87 arithmetic in the project's {where}, {function}: {' '.join(instructions)}")
    return 1 if found else 0


def check_dll(map_path, disassembly, name):
    placed = sections(open(map_path, encoding="utf-8", errors="replace").read())
    starts = [s[0] for s in placed]
    counts = {}
    unplaced = []
    for line in open(disassembly, encoding="utf-8", errors="replace"):
        m = INSTRUCTION.match(line)
        if not m or not ARITHMETIC.match(m.group(2)):
            continue
        address = int(m.group(1), 16)
        i = bisect.bisect_right(starts, address) - 1
        if i < 0 or address >= placed[i][1]:
            unplaced.append(address)
            continue
        if not placed[i][4].startswith(".text"):
            continue  # a table of constructors or the like, disassembled as if code
        origin = placed[i][2]
        entry = counts.setdefault(key_of(origin), [0, set(), origin])
        entry[0] += 1
        entry[1].update(placed[i][3])
    ok = True
    for key, (n, symbols, origin) in sorted(counts.items()):
        defines = ", ".join(sorted(symbols)) or "no global symbol"
        if key in ALLOWED:
            print(f"  {name}: {n} x87 arithmetic in {key} ({defines}): allowed, {ALLOWED[key]}")
        elif origin.startswith("/usr/"):
            ok = False
            print(f"FAIL: {name}: {n} x87 arithmetic in {key} ({defines}), a C runtime object not among those "
                  f"allowed it: compute in SSE2 instead, or show that its x87 code gives the bits SSE2 would at "
                  f"the entries' 53 bits and list it in {sys.argv[0].rsplit('/', 1)[-1]}")
        else:
            ok = False
            print(f"FAIL: {name}: {n} x87 arithmetic in the project's own {origin} ({defines})")
    if unplaced:
        ok = False
        print(f"FAIL: {name}: {len(unplaced)} x87 arithmetic at addresses the link map does not place "
              f"(first {unplaced[0]:#x})")
    return 0 if ok else 1


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "dll":
        return check_dll(*sys.argv[2:])
    if len(sys.argv) == 3 and sys.argv[1] == "objects":
        return check_objects(sys.argv[2])
    sys.exit(__doc__.split("\n\n")[1])


if __name__ == "__main__":
    sys.exit(main())
