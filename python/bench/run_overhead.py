"""The cost of quenzary.run beyond the module's own run.

    PYTHONPATH=build/python python3 python/bench/run_overhead.py [MODULE] [ROUNDS]

Times, in alternating rounds of 10 runs on the module's example sheet:
  bare    the module's run alone (its C++ API in a loop, no Python between runs)
  host    the same with what `quenzary run` computes around it: the sheets'
          warnings and the key figures
  run     quenzary.run: all of that, and the result sheets read into memory
  arrays  quenzary.run with every result sheet turned into arrays
Each on the clock and in CPU time of the calling thread (the run computes in
it, with the GIL released): on a machine that other processes keep busy the
clock varies from round to round by more than the overhead, CPU time far
less. Prints the median per run and the overhead over `bare` (the median of
the rounds' ratios). Not a test: the figures depend on the machine.
"""
import statistics
import sys
import tempfile
import time

import quenzary
from quenzary import _quenzary

module = sys.argv[1] if len(sys.argv) > 1 else "projection"
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
m = next(x for x in quenzary.modules() if x.name == module)
mode = m.modes[0]
info = m.mode_info[mode]
sheet = str(quenzary.examples_dir() / info["example"])
sheet2 = str(quenzary.examples_dir() / info["example2"]) if info["example2"] else ""
n = 10


def timed(f):
    wall, cpu = time.perf_counter(), time.thread_time()
    for _ in range(n):
        f()
    return (time.perf_counter() - wall) / n, (time.thread_time() - cpu) / n


def arrays():
    for s in quenzary.run(module).sheets.values():
        s.data


times = {"bare": [], "host": [], "run": [], "arrays": []}
with tempfile.TemporaryDirectory() as out:
    quenzary.run(module)  # warm the caches
    for _ in range(rounds):
        wall, cpu = _quenzary.time_bare_run(module, mode, sheet, sheet2, out, n)
        times["bare"].append((wall / n, cpu / n))
        wall, cpu = _quenzary.time_bare_run(module, mode, sheet, sheet2, out, n, True)
        times["host"].append((wall / n, cpu / n))
        times["run"].append(timed(lambda: quenzary.run(module)))
        times["arrays"].append(timed(arrays))

print(f"{module}, {rounds} rounds of {n} runs; median per run, overhead over the module's own run")
for label, t in times.items():
    line = f"  {label:<7}"
    for clock, name in ((0, "clock"), (1, "CPU")):
        med = statistics.median(x[clock] for x in t) * 1e3
        ratio = statistics.median(x[clock] / b[clock] for x, b in zip(t, times["bare"]))
        line += f"   {name} {med:7.3f} ms" + ("" if label == "bare" else f" ({100 * (ratio - 1):+5.1f} %)")
    print(line)
