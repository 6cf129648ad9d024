"""The cost of solving a Solver's formula again, nothing added between the calls (not a Google
Benchmark program: whole calls timed with perf_counter, a median):

    PYTHONPATH=python ZUN_PLUGIN=build/release/zun-binary/libvorant.so \
      python3 bench/python_solve_again.py [--variables 10000] [--calls 9]

The formula is zun.generate(1, VARIABLES, 4000) given to the Solver as lists of clauses.
"""

import argparse
import statistics
import time

import zun


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--variables", type=int, default=10000)
    parser.add_argument("--calls", type=int, default=9)
    arguments = parser.parse_args()
    clauses = zun.generate(1, arguments.variables, 4000).clauses
    solver = zun.Solver(bootstrap_with=clauses, seed=1)
    solver.solve()
    times = []
    for _ in range(arguments.calls):
        started = time.perf_counter()
        solver.solve()
        times.append(time.perf_counter() - started)
    print(f"Solver.solve() again, {arguments.variables} variables x 4000 per thousand as lists: "
          f"{statistics.median(times) * 1e3:.1f} ms (median of {arguments.calls}; "
          f"{solver.statistics.outcome})")


if __name__ == "__main__":
    main()
