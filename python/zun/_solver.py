"""zun.Solver: the calls of zun.solve behind the interface of PySAT's solvers, so code written for
PySAT ports by changing its import and its constructor."""

import os
from typing import Any, Dict, Iterable, List, Optional, Union

from . import _arguments, _solve, _worker
from ._formula import Formula
from ._solve import Hyperparameters, SeedLike, Statistics

_ACCUMULATED = ("solves", "saves", "fuel_used", "wall_seconds")


class Solver:
    """A formula built clause by clause and solved by the plug-in, as a PySAT solver is used.

        with zun.Solver(seed=1, fuel=10**9) as solver:
            solver.append_formula(zun.read_dimacs("uf50-01.cnf").clauses)
            if solver.solve():
                print(solver.get_model())

    seed, hyperparameters, fuel, timeout and plugin mean what they mean for zun.solve and are
    checked here, at once. bootstrap_with: clauses (or a Formula) to start with, as PySAT's.

    solve() runs the whole formula in a fresh worker each time; the variables are 1 to the
    largest one a clause names (or a Formula declares). interrupt(), from any thread, ends the
    running worker and makes every later solve() return None at once until clear_interrupt(),
    as in PySAT. Everything else is for one thread at a time.
    """

    def __init__(
        self,
        seed: SeedLike = 0,
        hyperparameters: Hyperparameters = None,
        fuel: Optional[int] = None,
        timeout: Optional[float] = None,
        plugin: Union[str, "os.PathLike[str]", None] = None,
        *,
        bootstrap_with: Union[Iterable[Iterable[int]], Formula, None] = None,
    ) -> None:
        _arguments.seed_bytes(seed)
        _arguments.hyperparameter_text(hyperparameters)
        if fuel is not None:
            _arguments.check_count("fuel", fuel, 0, _arguments.INT64_MAX)
        _arguments.check_timeout(timeout)
        if plugin is not None and not os.path.isfile(plugin):
            raise FileNotFoundError(f"no plug-in at {plugin}")
        self._options = dict(
            seed=seed, hyperparameters=hyperparameters, fuel=fuel, timeout=timeout, plugin=plugin
        )
        self._clauses: List[List[int]] = []
        self._num_variables = 0
        self._status: Optional[bool] = None
        self._model: Optional[List[int]] = None
        self._statistics: Optional[Statistics] = None
        self._accumulated: Dict[str, Any] = dict.fromkeys(_ACCUMULATED, 0)
        self._accumulated["wall_seconds"] = 0.0
        self._stop = _worker.Stop()
        if bootstrap_with is not None:
            self.append_formula(bootstrap_with)

    # ---- the formula ----

    def add_clause(self, clause: Iterable[int], no_return: bool = True) -> None:
        """Adds one clause: non-zero ints, +v for variable v and -v for its negation."""
        checked = _checked_clause(clause, len(self._clauses) + 1)
        self._clauses.append(checked)
        self._num_variables = max(self._num_variables, max(map(abs, checked), default=0))

    def append_formula(
        self, formula: Union[Iterable[Iterable[int]], Formula], no_return: bool = True
    ) -> None:
        """Adds every clause of formula: an iterable of clauses, or a Formula (whose declared
        variable count then counts too)."""
        if isinstance(formula, Formula):
            for clause in formula.clauses:
                self.add_clause(clause)
            self._num_variables = max(self._num_variables, formula.num_variables)
            return
        for clause in formula:
            self.add_clause(clause)

    def nof_vars(self) -> int:
        """The number of variables: the largest one named so far."""
        return self._num_variables

    def nof_clauses(self) -> int:
        return len(self._clauses)

    # ---- solving ----

    def solve(self, assumptions: Iterable[int] = ()) -> Optional[bool]:
        """Runs the plug-in on the formula, with each assumption added as a one-literal clause for
        this call. True: the run ended with a satisfying assignment (get_model()). False: clause
        cleaning and unit propagation refute the formula, as the command's s UNSATISFIABLE.
        None: unknown (the search gave up, ran out of fuel or time, failed, or was
        interrupted; statistics says which)."""
        units = [[literal] for literal in _checked_clause(assumptions, "of assumptions")]
        clauses = self._clauses + units
        n = max(self._num_variables, max((abs(u[0]) for u in units), default=0))
        self._model, self._statistics = None, None
        if self._stop.requested:
            self._status = None
            return None
        if n == 0:  # nothing for the plug-in to assign: decided here, without a run
            empty = any(not clause for clause in clauses)
            self._status = not empty
            self._model = None if empty else []
            return self._status
        assignment, statistics = _solve.run(clauses, n, stop=self._stop, **self._options)
        self._statistics = statistics
        solved = statistics.outcome == "solved"  # as the command: a run cut short is unknown
        self._model = assignment if solved else None
        self._status = True if solved else (False if statistics.unsatisfiable else None)
        self._accumulate(statistics)
        return self._status

    def solve_limited(
        self, assumptions: Iterable[int] = (), expect_interrupt: bool = False
    ) -> Optional[bool]:
        """solve(): every run here is limited (by fuel, time and interrupt()) already."""
        return self.solve(assumptions)

    def interrupt(self) -> None:
        """Ends the running solve() (from another thread), and makes later ones return None at
        once until clear_interrupt()."""
        self._stop.request()

    def clear_interrupt(self) -> None:
        self._stop.clear()

    # ---- results ----

    def get_model(self) -> Optional[List[int]]:
        """The last solve()'s assignment as signed literals, variable 1 first; None unless it
        returned True."""
        return self._model

    def get_status(self) -> Optional[bool]:
        """What the last solve() returned (None before the first)."""
        return self._status

    @property
    def statistics(self) -> Optional[Statistics]:
        """The last run's Statistics (outcome, saves, fuel_used, signature, memory, ...); None
        before the first run, and when solve() decided without one."""
        return self._statistics

    def accum_stats(self) -> Dict[str, Any]:
        """Totals over this solver's runs: solves, saves, fuel_used (of the runs that report it)
        and wall_seconds."""
        return dict(self._accumulated)

    def time(self) -> float:
        """The wall seconds of the last run."""
        return self._statistics.wall_seconds if self._statistics else 0.0

    def _accumulate(self, statistics: Statistics) -> None:
        self._accumulated["solves"] += 1
        self._accumulated["saves"] += statistics.saves
        self._accumulated["fuel_used"] += statistics.fuel_used or 0
        self._accumulated["wall_seconds"] += statistics.wall_seconds

    # ---- lifetime ----

    def delete(self) -> None:
        """Releases the solver's pipe; the solver is not used after."""
        self._stop.close()

    def __enter__(self) -> "Solver":
        return self

    def __exit__(self, *exception: object) -> None:
        self.delete()

    def __del__(self) -> None:
        stop = getattr(self, "_stop", None)
        if stop is not None:
            stop.close()


def _checked_clause(clause: Iterable[int], which) -> List[int]:
    try:
        literals = list(clause)
    except TypeError:
        raise TypeError(f"clause {which} is not an iterable of ints") from None
    for position, literal in enumerate(literals, start=1):
        if isinstance(literal, bool) or not isinstance(literal, int):
            raise TypeError(f"clause {which}, literal {position}: {literal!r} is not an int")
        if literal == 0 or abs(literal) > _arguments.INT32_MAX:
            raise ValueError(
                f"clause {which}, literal {position}: {literal} is not a literal "
                f"(a non-zero int of at most {_arguments.INT32_MAX} in magnitude)"
            )
    return [int(literal) for literal in literals]
