"""Solve satisfiability formulas with a Zun plug-in (libvorant.so) from Python.

    import zun
    model, stats = zun.solve([[1, -2], [2, 3], [-1, -3]], 3, seed=7)
    model                 # [-1, -2, 3]: signed literals, variable 1 first; None if none found
    stats.outcome         # "solved"
    stats.fuel_used, stats.signature, stats.memory_max, stats.saves

    with zun.Solver(bootstrap_with=[[1, -2], [2, 3]]) as solver:   # shaped like PySAT's
        solver.add_clause([-1, -3])
        solver.solve()        # True (solved), False (refuted), None (unknown)
        solver.get_model()

    formula = zun.read_dimacs("uf250-01.cnf.xz")     # plain, gzip, xz, bz2, zstd
    formula = zun.generate(5, 100, 4267)             # the instance `zun generate` gives

Each call runs the plug-in in a forked worker process, the way the zun command does: a plug-in
that runs out of fuel ends its process with exit status 87 after printing its signature, a
crash ends it with a signal, and an allocation failure says so on standard error and aborts;
each is reported in the statistics (statistics.outcome) and the caller carries on. The worker
dies with the calling process. What the plug-in writes on standard error is passed on to the
caller's. Every assignment the plug-in saves is checked against the clauses here, in the
caller; the last save is the result, and it is returned only when it satisfies every clause.

Standard library only: ctypes over zun/plugin.h.
"""

from ._dimacs import read_dimacs
from ._formula import Formula
from ._generate import generate
from ._plugin_location import default_plugin_path
from ._solve import SolveResult, Statistics, solve
from ._solver import Solver

__all__ = [
    "Formula",
    "SolveResult",
    "Solver",
    "Statistics",
    "default_plugin_path",
    "generate",
    "read_dimacs",
    "solve",
]
