"""The cost of quenzary.run beyond the module's own run.

    PYTHONPATH=build/python python3 python/bench_run.py [MODULE] [ROUNDS]

Times, in alternating rounds on the module's example sheet: the module's run
alone (its C++ API in a loop, no Python between runs), then quenzary.run (the
run, the key figures, the result sheets read into memory), then quenzary.run
with every result sheet turned into arrays. Prints the median of each and the
overhead over the module's own run. Not a test: the figures depend on the
machine and on what else runs on it.
"""
import statistics
import sys
import tempfile
import time

import quenzary
from quenzary import _quenzary

module = sys.argv[1] if len(sys.argv) > 1 else "projection"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
m = next(x for x in quenzary.modules() if x.name == module)
mode = m.modes[0]
info = m.mode_info[mode]
sheet = str(quenzary.examples_dir() / info["example"])
sheet2 = str(quenzary.examples_dir() / info["example2"]) if info["example2"] else ""
per_round = 10

bare, run, arrays = [], [], []
with tempfile.TemporaryDirectory() as out:
    quenzary.run(module)  # warm the caches
    for _ in range(rounds):
        bare.append(_quenzary.time_bare_run(module, mode, sheet, sheet2, out, per_round) / per_round)
        t = time.perf_counter()
        for _ in range(per_round):
            quenzary.run(module)
        run.append((time.perf_counter() - t) / per_round)
        t = time.perf_counter()
        for _ in range(per_round):
            r = quenzary.run(module)
            for s in r.sheets.values():
                s.data
        arrays.append((time.perf_counter() - t) / per_round)

b, r, a = statistics.median(bare), statistics.median(run), statistics.median(arrays)
print(f"{module}: the module's own run        {b * 1e3:8.3f} ms")
print(f"{module}: quenzary.run                {r * 1e3:8.3f} ms   overhead {100 * (r - b) / b:5.1f} %")
print(f"{module}: quenzary.run + every sheet  {a * 1e3:8.3f} ms   overhead {100 * (a - b) / b:5.1f} %")
