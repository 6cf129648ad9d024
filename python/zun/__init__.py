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

    formula = zun.read_dimacs("uf250-01.cnf.xz")     # plain, gzip, xz, bz2, zstd, JSON
    cnf = zun.CNF(from_file="uf250-01.cnf.xz")       # .clauses and .nv, as pysat's CNF
    formula = zun.generate(5, 100, 4267)             # the instance `zun generate` gives

The host's rules are not re-implemented here: reading formula files, running the plug-in in a
worker process, checking every save and refuting by cleaning and propagation are the zun
command's own code, in the host library libzun_host.so (zun/host.h), called through ctypes.
Each call runs the plug-in in a worker process forked for it, the way the command runs it: a
plug-in that runs out of fuel ends its process with exit status 87 after printing its
signature, a crash ends it with a signal, and an allocation failure says so on standard error
and aborts; each is reported in the statistics (statistics.outcome) and the caller carries on.
The worker is forked by a waiting worker that the calls of one plug-in share, so a call costs
far less than starting a process; every worker dies with the calling process. What the plug-in
writes on standard error is passed on to the caller's after the run. The last save is the
result, returned only when it satisfies every clause.

Standard library only: ctypes over zun/host.h. `pip install ./python` bundles the plug-in and
the host library in the package; ZUN_PLUGIN or plugin= choose another plug-in.
"""

from ._formula import CNF, Formula, read_dimacs
from ._generate import generate
from ._plugin_location import default_plugin_path
from ._solve import SolveResult, Statistics, solve
from ._solver import Solver

__all__ = [
    "CNF",
    "Formula",
    "SolveResult",
    "Solver",
    "Statistics",
    "default_plugin_path",
    "generate",
    "read_dimacs",
    "solve",
]
