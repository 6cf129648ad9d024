#!/usr/bin/env python3
"""Would other run budgets under --restarts solve more within a timeout? Not a Google Benchmark
program: it measures the runs once and then replays restart schedules on what it measured.

  bench/restart_budgets.py runs ZUN TSV FIRST_SEED LAST_SEED JOBS FILE...   # one run per file and seed
  bench/restart_budgets.py replay TSV TIMEOUT FILE...                      # schedules on those runs

`runs` appends one line per run to TSV (file, seed, outcome, fuel used, CPU seconds) from
`ZUN solve FILE --seed S --json` with the default budget, JOBS at a time (pin them with taskset
around the script). `replay` needs no solver: a run on a smaller search fuel is the same run
cut off earlier (the same steps, signature and solution while it lasts; at 10^4 variables the
early stop never cuts in), so a run with a fraction b of the default budget solves exactly when
its default run solved within a fraction b of the flip limit, taken here as a fraction b of the
fuel an unsolved run uses. Each schedule runs seeds 0, 1, 2, ... as --restarts does, run k with
the fraction b_k, and a file counts as solved when the sequence reaches a solving run within
TIMEOUT seconds of CPU, the runs that end unsolved costing b_k of an unsolved run's time.
"""
import json
import statistics
import subprocess
import sys
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor


def measure(zun, path, seed):
    # The exit status says the outcome (10 solved, 0 unknown); the record says it too.
    done = subprocess.run([zun, "solve", path, "--seed", str(seed), "--json"],
                          capture_output=True, text=True)
    if not done.stdout:
        sys.exit(f"{path} seed {seed}: no record (exit {done.returncode}): {done.stderr}")
    record = json.loads(done.stdout)
    return f"{path}\t{seed}\t{record['outcome']}\t{record['fuel_used']}\t{record['cpu_seconds']}\n"


def runs(zun, tsv, first, last, jobs, files):
    cases = [(f, s) for s in range(first, last + 1) for f in files]
    with ThreadPoolExecutor(jobs) as pool, open(tsv, "a") as out:
        for line in pool.map(lambda case: measure(zun, *case), cases):
            out.write(line)


def luby(i):  # 1, 1, 2, 1, 1, 2, 4, 1, ... for i = 1, 2, ...
    k = 1
    while (1 << k) - 1 < i:
        k += 1
    return 1 << (k - 1) if i == (1 << k) - 1 else luby(i - (1 << (k - 1)) + 1)


def replay(tsv, timeout, files):
    measured = defaultdict(dict)
    for line in open(tsv):
        path, seed, outcome, fuel, cpu = line.split("\t")
        measured[path][int(seed)] = (outcome == "solved", int(fuel), float(cpu))
    unsolved = [r for by_seed in measured.values() for r in by_seed.values() if not r[0]]
    full_fuel = statistics.median(r[1] for r in unsolved)
    full_cpu = statistics.median(r[2] for r in unsolved)
    print(f"an unsolved run: fuel {full_fuel:.0f}, {full_cpu:.2f} s of CPU ({len(unsolved)} runs)")

    def sequence(path, budgets):  # CPU seconds to the solving run, None beyond the seeds measured
        spent = 0.0
        for seed, b in enumerate(budgets):
            if seed not in measured[path]:
                return None
            solved, fuel, cpu = measured[path][seed]
            if solved and fuel <= b * full_fuel:
                return spent + cpu
            spent += b * full_cpu
            if spent >= timeout:
                return float("inf")
        return float("inf")

    endless = 1000
    schedules = {f"every run {b}": [b] * endless for b in (0.25, 0.5, 0.75, 1.0)}
    schedules["1, then 0.5"] = [1.0] + [0.5] * endless
    for unit in (0.25, 0.5):
        schedules[f"Luby, unit {unit}"] = [min(unit * luby(i), 1.0) for i in range(1, endless)]
    schedules["1, then Luby, unit 0.25"] = [1.0] + [min(0.25 * luby(i), 1.0)
                                                   for i in range(1, endless)]
    for name, budgets in schedules.items():
        times = [sequence(path, budgets) for path in files]
        beyond = [path for path, t in zip(files, times) if t is None]
        known = [t for t in times if t is not None]
        solved = sum(t < timeout for t in known)
        print(f"{name}: {'at least ' if beyond else ''}{solved} of {len(files)} within {timeout:g} s, median "
              f"{statistics.median(t if t is not None else float('inf') for t in times):.2f} s"
              + (f"; needs more seeds than measured: {' '.join(beyond)}" if beyond else ""))


if __name__ == "__main__":
    if len(sys.argv) > 6 and sys.argv[1] == "runs":
        runs(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]),
             sys.argv[7:])
    elif len(sys.argv) > 3 and sys.argv[1] == "replay":
        replay(sys.argv[2], float(sys.argv[3]), sys.argv[4:])
    else:
        sys.exit(__doc__)
