"""The cost of a call of the Python module, measured side by side in one run (not a Google
Benchmark program: whole calls timed with perf_counter, rounds alternating, medians).

    PYTHONPATH=python ZUN_PLUGIN=build/release/zun-binary/libvorant.so \
      python3 bench/python_call_cost.py [--rounds 7] [--calls 200] [--file F.cnf --command zun]

Small: zun.solve([[1, 2], [-1]], 2) against subprocess.run(["/bin/true"]), --calls of each per
round (each call timed on its own; a round's figure is the median call). With --file:
zun.read_dimacs(F) then zun.solve on the formula as read, in this process, against the whole
`zun solve -q F` process, one of each per round. Prints the medians of the rounds and their
ratios.
"""

import argparse
import statistics
import subprocess
import time

import zun


def per_call(function, calls):
    """The median of calls timed one by one."""
    times = []
    for _ in range(calls):
        started = time.perf_counter()
        function()
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--file")
    parser.add_argument("--command", default="build/release/cli/zun")
    arguments = parser.parse_args()

    small = lambda: zun.solve([[1, 2], [-1]], 2)  # noqa: E731
    true = lambda: subprocess.run(["/bin/true"], check=True)  # noqa: E731
    small()  # the first call loads the plug-in and starts the waiting worker
    solves, trues = [], []
    for _ in range(arguments.rounds):
        solves.append(per_call(small, arguments.calls))
        trues.append(per_call(true, arguments.calls))
    solve, process = statistics.median(solves), statistics.median(trues)
    print(f"zun.solve([[1, 2], [-1]], 2): {solve * 1e6:.0f} us; subprocess.run(['/bin/true']): "
          f"{process * 1e6:.0f} us; ratio {solve / process:.2f} (medians of {arguments.rounds} "
          f"rounds of {arguments.calls} calls)")

    if arguments.file:
        def in_python():
            formula = zun.read_dimacs(arguments.file)
            if not hasattr(zun, "CNF"):  # an older module, which takes lists only
                _, stats = zun.solve(formula.clauses, formula.num_variables)
            else:
                _, stats = zun.solve(formula)
            return stats.outcome

        def command():
            subprocess.run([arguments.command, "solve", "-q", arguments.file],
                           stdout=subprocess.DEVNULL)

        outcome = in_python()
        ours, theirs = [], []
        for _ in range(arguments.rounds):
            ours.append(per_call(in_python, 1))
            theirs.append(per_call(command, 1))
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"{arguments.file} ({outcome}): read_dimacs + solve {a * 1e3:.1f} ms; "
              f"zun solve -q {b * 1e3:.1f} ms; ratio {a / b:.3f} (medians of "
              f"{arguments.rounds})")


if __name__ == "__main__":
    main()
