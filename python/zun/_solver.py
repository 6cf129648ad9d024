"""zun.Solver: the calls of zun.solve behind the interface of PySAT's solvers, so code written for
PySAT ports by changing its import and, where it names a solver, that name."""

import os
import time
from typing import Any, Dict, Iterable, Iterator, List, Optional, Tuple, Union

from . import _arguments, _host, _solve
from ._formula import CNF, Formula, host_formula_of
from ._solve import Hyperparameters, SeedLike, Statistics

NAME = "vorant"  # the one solver this module has
_ACCUMULATED = ("solves", "saves", "fuel_used", "wall_seconds")
_OPTIONS = ("seed", "hyperparameters", "fuel", "timeout", "plugin")
Clauses = Union[Iterable[Iterable[int]], Formula, CNF]


class Solver:
    """A formula built clause by clause and solved by the plug-in, as a PySAT solver is used.

        with zun.Solver(bootstrap_with=zun.CNF(from_file="uf50-01.cnf"), seed=1) as solver:
            if solver.solve():
                print(solver.get_model())

    name: the solver, "vorant" (the only one; any other name, PySAT's "g3" or "cd" among them,
    is refused naming it). bootstrap_with: clauses, a Formula or a CNF to start with.
    use_timer: time() and time_accum() measure the calls (wall seconds) when True, as in PySAT.
    Keywords: seed, hyperparameters, fuel, timeout and plugin mean what they mean for zun.solve
    and are checked here, at once; any other keyword is refused.

    Each solve() runs the whole formula in a worker process forked for the call from a waiting
    worker that every Solver of the same plug-in shares, so a call costs far less than starting
    a process and still starts from the state of a fresh worker. The variables are 1 to the
    largest one a clause names (or a Formula or CNF declares). interrupt(), from any thread,
    ends the running worker and makes every later solve() return None at once until
    clear_interrupt(), as in PySAT. Everything else is for one thread at a time.

    Assumptions: a local-search solver has no assumption interface, so solve(assumptions=...)
    adds each assumed literal as a one-literal clause for that call only.

    Propagation and cores: propagate() is the unit propagation the host refutes by, under
    assumptions; get_core() is a set of the last call's assumptions that this propagation
    refutes with the formula, after a solve() that returned False. set_phases() is accepted
    and has no effect: the search draws its own starting values from the seed.

    Budgets: conf_budget(n) and prop_budget(n) both set a budget of n units of fuel, the one
    measure of work this solver has (it makes no conflicts or propagations), for the calls of
    solve_limited(); a negative n removes it. solve() runs under the fuel given to the
    constructor alone, as PySAT's solve() ignores budgets.
    """

    def __init__(
        self,
        name: str = NAME,
        bootstrap_with: Optional[Clauses] = None,
        use_timer: bool = False,
        **kwargs: Any,
    ) -> None:
        self._closed = True  # until the arguments are checked
        if not isinstance(name, str):
            raise TypeError(f"name must be a solver name (str), not {type(name).__name__}")
        if name != NAME:
            raise ValueError(
                f"this module has one solver, {NAME!r}, not {name!r} (leave name out or pass "
                f"name={NAME!r})"
            )
        unknown = sorted(set(kwargs) - set(_OPTIONS))
        if unknown:
            raise TypeError(
                f"Solver got unknown keyword {unknown[0]!r}; it takes " + ", ".join(_OPTIONS)
            )
        _arguments.seed_bytes(kwargs.get("seed", 0))
        _arguments.hyperparameter_text(kwargs.get("hyperparameters"))
        if kwargs.get("fuel") is not None:
            _arguments.check_count("fuel", kwargs["fuel"], 0, _arguments.INT64_MAX)
        _arguments.check_timeout(kwargs.get("timeout"))
        plugin = kwargs.get("plugin")
        if plugin is not None and not os.path.isfile(plugin):
            raise FileNotFoundError(f"no plug-in at {plugin}")
        self._options = {option: kwargs.get(option) for option in _OPTIONS}
        self._options["seed"] = kwargs.get("seed", 0)
        self._use_timer = bool(use_timer)
        self._budget: Optional[int] = None
        self._clauses: List[List[int]] = []
        self._as_read: Optional[Formula] = None  # the whole formula, while nothing else is added
        # The host library's formula of _clauses and the variable count it was built for, kept
        # while no clause is added, so that solving again does not convert every clause again.
        self._built: Optional[Tuple[int, _host.Formula]] = None
        self._num_variables = 0
        self._status: Optional[bool] = None
        self._assumed: List[int] = []  # the last call's assumptions
        self._core: Optional[List[int]] = None  # get_core()'s, once asked
        self._model: Optional[List[int]] = None
        self._statistics: Optional[Statistics] = None
        self._accumulated: Dict[str, Any] = dict.fromkeys(_ACCUMULATED, 0)
        self._accumulated["wall_seconds"] = 0.0
        self._call_seconds = 0.0
        self._timed_seconds = 0.0
        self._stop = _solve.Stop()
        self._closed = False
        if bootstrap_with is not None:
            self.append_formula(bootstrap_with)

    # ---- the formula ----

    def add_clause(self, clause: Iterable[int], no_return: bool = True) -> None:
        """Adds one clause: non-zero ints (numpy's integers too), +v for variable v and -v for
        its negation."""
        self._check_open()
        self._take_as_read()
        checked = _checked_clause(clause, len(self._clauses) + 1)
        self._clauses.append(checked)
        self._built = None
        self._num_variables = max(self._num_variables, max(map(abs, checked), default=0))

    def append_formula(self, formula: Clauses, no_return: bool = True) -> None:
        """Adds every clause of formula: an iterable of clauses, a Formula or a CNF (whose
        declared variable count then counts too)."""
        self._check_open()
        if isinstance(formula, CNF) and formula.formula is not None and formula.nv == (
            formula.formula.num_variables
        ):
            formula = formula.formula  # as read, no clause added to it
        if (
            isinstance(formula, Formula)
            and host_formula_of(formula) is not None
            and not self._clauses
            and self._as_read is None
        ):
            self._as_read = formula  # handed over as read until something else is added
            self._num_variables = max(self._num_variables, formula.num_variables)
            return
        declared = 0
        if isinstance(formula, Formula):
            formula, declared = formula.clauses, formula.num_variables
        elif isinstance(formula, CNF):
            formula, declared = formula.clauses, formula.nv
        for clause in formula:
            self.add_clause(clause)
        self._num_variables = max(self._num_variables, declared)

    def nof_vars(self) -> int:
        """The number of variables: the largest one named so far."""
        self._check_open()
        return self._num_variables

    def nof_clauses(self) -> int:
        """The number of clauses added so far."""
        self._check_open()
        if self._as_read is not None:
            return host_formula_of(self._as_read).info().num_clauses
        return len(self._clauses)

    def _take_as_read(self) -> None:
        """Makes the formula kept as read into clauses of this solver's own."""
        if self._as_read is not None:
            self._clauses = [list(clause) for clause in self._as_read.clauses]
            self._as_read = None
            self._built = None

    def supports_atmost(self) -> bool:
        """False: this solver takes clauses only, no native cardinality constraints."""
        return False

    def add_atmost(self, lits: Iterable[int], k: int, no_return: bool = True) -> None:
        """Refused: there are no native cardinality constraints here."""
        raise NotImplementedError(
            f"the {NAME} solver takes clauses only and has no native cardinality constraints "
            "(supports_atmost() is False); encode the constraint as clauses"
        )

    # ---- solving ----

    def solve(self, assumptions: Iterable[int] = ()) -> Optional[bool]:
        """Runs the plug-in on the formula, with each assumption added as a one-literal clause
        for this call. True: the run ended with a satisfying assignment (get_model()). False:
        clause cleaning and unit propagation refute the formula, as the command's
        s UNSATISFIABLE. None: unknown (the search gave up, ran out of fuel or time, failed, or
        was interrupted; statistics says which)."""
        return self._solve(assumptions, self._options["fuel"])

    def solve_limited(
        self, assumptions: Iterable[int] = (), expect_interrupt: bool = False
    ) -> Optional[bool]:
        """solve() under the budget of conf_budget()/prop_budget() when one is set (else the
        constructor's fuel). interrupt() works with or without expect_interrupt."""
        fuel = self._options["fuel"]
        if self._budget is not None:
            fuel = self._budget if fuel is None else min(fuel, self._budget)
        return self._solve(assumptions, fuel)

    def conf_budget(self, budget: int = -1) -> None:
        """Sets the fuel budget of solve_limited() to budget units of fuel (negative: none)."""
        self._set_budget("conf_budget", budget)

    def prop_budget(self, budget: int = -1) -> None:
        """The same as conf_budget(): one budget of fuel for solve_limited()."""
        self._set_budget("prop_budget", budget)

    def enum_models(self, assumptions: Iterable[int] = ()) -> Iterator[List[int]]:
        """Yields models while solve(assumptions) finds one, adding after each a clause that
        blocks it (the clause stays in the formula, as in PySAT). It ends at the first call that
        does not return True: with a local-search solver, an end without a refutation
        (get_status() None) leaves open whether more models exist."""
        units = list(assumptions)
        while self.solve(units):
            model = list(self._model or [])
            yield model
            self.add_clause([-literal for literal in model])

    def propagate(
        self, assumptions: Iterable[int] = (), phase_saving: int = 0
    ) -> Tuple[bool, List[int]]:
        """Unit propagation of the formula (after the solver's clause cleaning) with each
        assumption as a one-literal clause, as in PySAT: (False, []) when it meets an empty
        clause, else (True, the literals it makes true that propagation of the formula alone
        does not: the assumptions first, each once, then the others by variable, not in the
        order propagation found them). phase_saving (0, 1 or 2 in PySAT) is checked and has
        no effect: nothing here keeps phases."""
        self._check_open()
        if _arguments.as_int(phase_saving) not in (0, 1, 2):
            raise ValueError(f"phase_saving must be 0, 1 or 2, not {phase_saving!r}")
        units = _checked_clause(assumptions, "of assumptions")
        return self._propagated(units)

    def get_core(self) -> Optional[List[int]]:
        """After a solve() or solve_limited() that returned False: assumptions of that call
        that unit propagation refutes together with the formula, in their order, each needed
        (none can be left out and the rest still be refuted); [] when the formula is refuted
        without them. None after any other result. Costs a propagation of the formula per
        assumption."""
        if self._status is not False:
            return None
        if self._core is None:
            self._core = self._shrunk_core(self._assumed)
        return list(self._core)

    def set_phases(self, literals: Iterable[int] = ()) -> None:
        """Accepted (the literals are checked) and has no effect: the local search starts from
        values it draws from the seed, so a preferred phase cannot be honoured without
        changing the run that seed gives. PySAT treats phases as hints too."""
        self._check_open()
        _checked_clause(literals, "of phases")

    def _propagated(self, units: List[int]) -> Tuple[bool, List[int]]:
        if self._as_read is not None:
            formula = host_formula_of(self._as_read)
            n = self._num_variables
        else:
            n = max(self._num_variables, 1)
            formula = self._host_formula(n)
        room = max([n] + [abs(literal) for literal in units])
        return _solve.propagated(formula, room, units)

    def _host_formula(self, n: int) -> _host.Formula:
        """The host library's formula of this solver's clauses over n variables."""
        if self._built is None or self._built[0] != n:
            literals, lengths = _arguments.flatten(self._clauses, n)
            self._built = (n, _solve.host_formula(n, literals, lengths))
        return self._built[1]

    def _shrunk_core(self, assumptions: List[int]) -> List[int]:
        core = list(dict.fromkeys(assumptions))
        if self._propagated([])[0] is False:
            return []  # refuted by the formula alone
        for literal in list(core):
            without = [kept for kept in core if kept != literal]
            if self._propagated(without)[0] is False:
                core = without
        return core

    def interrupt(self) -> None:
        """Ends the running solve() (from another thread), and makes later ones return None at
        once until clear_interrupt()."""
        self._check_open()
        self._stop.request()

    def clear_interrupt(self) -> None:
        """Lets solve() run again after interrupt()."""
        self._check_open()
        self._stop.clear()

    def _set_budget(self, name: str, budget: int) -> None:
        self._check_open()
        number = _arguments.as_int(budget)
        if number is None:
            raise TypeError(f"{name} takes an int of fuel, not {type(budget).__name__}")
        self._budget = None if number < 0 else _arguments.check_count(
            name, number, 0, _arguments.INT64_MAX
        )

    def _solve(self, assumptions: Iterable[int], fuel: Optional[int]) -> Optional[bool]:
        self._check_open()
        self._assumed = _checked_clause(assumptions, "of assumptions")
        self._core = None
        units = [[literal] for literal in self._assumed]
        if units:
            self._take_as_read()
        clauses = self._as_read or (self._clauses + units if units else self._clauses)
        n = max(self._num_variables, max((abs(u[0]) for u in units), default=0))
        self._model, self._statistics = None, None
        started = time.perf_counter()
        try:
            return self._run(clauses, n, fuel)
        finally:
            self._call_seconds = time.perf_counter() - started
            self._timed_seconds += self._call_seconds

    def _run(self, clauses: Union[List[List[int]], Formula], n: int,
             fuel: Optional[int]) -> Optional[bool]:
        if self._stop.requested:
            self._status = None
            return None
        if n == 0 and isinstance(clauses, Formula):
            clauses = clauses.clauses
        if n == 0:  # nothing for the plug-in to assign: decided here, without a run
            empty = any(not clause for clause in clauses)
            self._status = not empty
            self._model = None if empty else []
            return self._status
        options = dict(self._options, fuel=fuel)
        if clauses is self._clauses:  # the clauses alone: their host formula is kept
            _arguments.check_count(
                "num_variables", n, 1, _arguments.MAX_VARIABLES, _arguments.VARIABLES_BOUND
            )
            assignment, statistics = _solve.run_formula(
                self._host_formula(n), n, stop=self._stop, **options
            )
        else:
            assignment, statistics = _solve.run(clauses, n, stop=self._stop, **options)
        self._statistics = statistics
        solved = statistics.outcome == "solved"  # as the command: a run cut short is unknown
        self._model = assignment if solved else None
        self._status = True if solved else (False if statistics.unsatisfiable else None)
        self._accumulate(statistics)
        return self._status

    # ---- results ----

    def get_model(self) -> Optional[List[int]]:
        """The last solve()'s assignment as signed literals, variable 1 first; None unless it
        returned True. Results stay readable after delete()."""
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
        """The wall seconds of the last solve() call when use_timer was set; else 0.0."""
        return self._call_seconds if self._use_timer else 0.0

    def time_accum(self) -> float:
        """The wall seconds of all solve() calls when use_timer was set; else 0.0."""
        return self._timed_seconds if self._use_timer else 0.0

    def _accumulate(self, statistics: Statistics) -> None:
        self._accumulated["solves"] += 1
        self._accumulated["saves"] += statistics.saves
        self._accumulated["fuel_used"] += statistics.fuel_used or 0
        self._accumulated["wall_seconds"] += statistics.wall_seconds

    # ---- lifetime ----

    def delete(self) -> None:
        """Ends the solver: every later call that would change or run it is refused (its last
        results stay readable)."""
        self._closed = True
        self._clauses = []
        self._as_read = None
        self._built = None

    def _check_open(self) -> None:
        if self._closed:
            raise ValueError(
                "this Solver was deleted (delete() or the end of its with block); make a new one"
            )

    def __enter__(self) -> "Solver":
        self._check_open()
        return self

    def __exit__(self, *exception: object) -> None:
        self.delete()


def _checked_clause(clause: Iterable[int], which) -> List[int]:
    try:
        literals = list(clause)
    except TypeError:
        raise TypeError(f"clause {which} is not an iterable of ints") from None
    for position, literal in enumerate(literals, start=1):
        if _arguments.as_int(literal) is None:
            raise TypeError(f"clause {which}, literal {position}: {literal!r} is not an int")
        literal = _arguments.as_int(literal)
        if literal == 0 or abs(literal) > _arguments.INT32_MAX:
            raise ValueError(
                f"clause {which}, literal {position}: {literal} is not a literal "
                f"(a non-zero int of at most {_arguments.INT32_MAX} in magnitude)"
            )
    return [_arguments.as_int(literal) for literal in literals]
