"""zun.solve: one challenge through the plug-in in a worker process, run and reported by the host
library as the zun command runs and reports it."""

import array
import _signal
import ctypes
import dataclasses
import math
import os
import signal
import threading
from pathlib import Path
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Tuple, Union

from . import _arguments, _host
from ._formula import Formula, host_formula_of
from ._plugin_location import default_plugin_path

SeedLike = Union[int, bytes, str]
Hyperparameters = Union[Dict[str, Any], str, bytes, None]


@dataclasses.dataclass
class Statistics:
    """How one run ended and what it cost, with the command's names and figures.

    outcome: "solved" (the call returned and its last save satisfies every clause),
    "unsolved" (it returned without such a save), "fuel_exhausted" (exit status 87 with the
    signature printed), "crashed" (a signal ended the worker), "out_of_memory" (the plug-in's
    allocation-failure routine wrote its line on standard error and aborted; the line is the
    error), "timed_out" (killed at the timeout), "interrupted" (ended by Solver.interrupt or a signal) or
    "plugin_error" (entry_point returned an error, or the worker ended in any other way; see
    error). The counters only the worker's memory holds (fuel_remaining, fuel_used, the
    memory counters) are None when it could not report them (a crash, a timeout).
    """

    outcome: str
    saves: int = 0  # calls of the save callback, the all-false save included
    malformed_saves: int = 0  # saves not of one 0/1 byte per variable
    unsatisfied_clauses: Optional[int] = None  # that the last save leaves; None: none or malformed
    fuel_used: Optional[int] = None  # budget minus what was left: past the budget when exhausted
    fuel_remaining: Optional[int] = None  # __fuel_remaining at the end; negative when overdrawn
    signature: Optional[int] = None  # __runtime_signature, or the one printed at exhaustion
    memory_current: Optional[int] = None  # bytes, after the run
    memory_total: Optional[int] = None
    memory_max: Optional[int] = None
    unsatisfiable: bool = False  # cleaning and unit propagation refute the formula
    refutation_skipped: bool = False  # that check could not get the memory it needed
    error: Optional[str] = None  # entry_point's error message, or why the worker failed
    exit_status: Optional[int] = None  # the worker's exit status, when it exited
    signal: Optional[int] = None  # the signal that ended the worker, when one did
    wall_seconds: float = 0.0

    def as_dict(self) -> Dict[str, Any]:
        """The fields as a dict, for JSON."""
        return dataclasses.asdict(self)


class SolveResult(NamedTuple):
    """What solve() returns: the assignment (signed literals 1..n, +v true and -v false, or None
    when the run found none) and the statistics of the run."""

    assignment: Optional[List[int]]
    statistics: Statistics


def solve(
    clauses: Union[Iterable[Iterable[int]], Formula],
    num_variables: Optional[int] = None,
    seed: SeedLike = 0,
    hyperparameters: Hyperparameters = None,
    fuel: Optional[int] = None,
    plugin: Union[str, "os.PathLike[str]", None] = None,
    timeout: Optional[float] = None,
) -> SolveResult:
    """Searches for an assignment that satisfies every clause.

    clauses: an iterable of clauses, each an iterable of non-zero ints with |literal| at most
    num_variables, or a Formula (num_variables then defaults to its own; one read_dimacs
    returned is handed over as read, without making lists of its clauses). seed: an int below 2**256 (its 32 bytes little-endian, so byte 0 is the low
    byte, and an int below 2**64 means what the command's decimal --seed means), 32 bytes, or
    64 hex digits with byte 0 first. hyperparameters: a dict (sent as JSON) or the JSON text
    itself. fuel: the budget stored in __fuel_remaining (None: no limit). plugin: the path of the
    plug-in (default: default_plugin_path()). timeout: seconds before the worker is killed
    (None or float('inf'): no limit).

    Returns SolveResult(assignment, statistics). Raises TypeError for an argument of the wrong
    type (a bool is never taken for a number), ValueError for a value out of range,
    FileNotFoundError when there is no plug-in, MemoryError when the save and the model of
    num_variables variables cannot fit in this process, and OSError when the worker cannot be
    started.
    """
    return run(clauses, num_variables, seed, hyperparameters, fuel, plugin, timeout, None)


def run(clauses, num_variables, seed, hyperparameters, fuel, plugin, timeout, stop):
    """solve(), with the Stop that Solver.interrupt() uses."""
    if isinstance(clauses, Formula):
        if num_variables is None:
            num_variables = clauses.num_variables
        read = host_formula_of(clauses)
        if read is not None and num_variables == clauses.num_variables:
            return run_formula(read, num_variables, seed, hyperparameters, fuel, plugin, timeout,
                               stop)
        clauses = clauses.clauses
    if num_variables is None:
        raise TypeError("solve() needs num_variables with clauses that are not a Formula")
    n = _arguments.check_count(
        "num_variables", num_variables, 1, _arguments.MAX_VARIABLES, _arguments.VARIABLES_BOUND
    )
    literals, lengths = _arguments.flatten(clauses, n)
    formula = host_formula(n, literals, lengths)
    return run_formula(formula, n, seed, hyperparameters, fuel, plugin, timeout, stop)


def host_formula(n: int, literals: array.array, lengths) -> _host.Formula:
    """The host library's formula of checked clauses."""
    counts = array.array("Q", lengths)
    handle = ctypes.c_void_p()
    try:
        _host.check(
            _host.library().zun_host_formula_new(
                n, literals.buffer_info()[0], len(literals), counts.buffer_info()[0],
                len(counts), ctypes.byref(handle),
            )
        )
    except _host.HostError as refused:
        raise ValueError(str(refused)) from None
    return _host.Formula(handle.value)


def run_formula(formula, n, seed, hyperparameters, fuel, plugin, timeout, stop) -> SolveResult:
    """One run of a host formula of n variables, its arguments checked as solve() checks them."""
    options = _host.RunOptions()
    options.seed[:] = _arguments.seed_bytes(seed)
    text = _arguments.hyperparameter_text(hyperparameters)
    if text is not None:
        options.hyperparameters, options.hyperparameters_size = text, len(text)
        options.has_hyperparameters = 1
    options.fuel = (
        _arguments.INT64_MAX
        if fuel is None
        else _arguments.check_count("fuel", fuel, 0, _arguments.INT64_MAX)
    )
    limit = _arguments.check_timeout(timeout)
    options.timeout_seconds = 0.0 if limit is None or limit == math.inf else limit
    _arguments.check_memory_for(n)
    if plugin is None:
        path = _default_plugin()
    else:
        path = Path(plugin)
        if not os.path.isfile(path):
            raise FileNotFoundError(f"no plug-in at {path}")
    loaded = _host.plugin(path)
    run, counts = _run(loaded, formula, options, stop)
    try:
        return _result(formula, n, run, counts)
    finally:
        _host.library().zun_host_run_free(run)


# The default plug-in as last found, and the $ZUN_PLUGIN it was found under: the search of
# default_plugin_path() (a stat of each place it tries) is made again only when that variable
# changes or the file found is gone.
_default_found: Tuple[Optional[str], Optional[Path]] = (None, None)


def _default_plugin() -> Path:
    global _default_found
    named, found = _default_found
    variable = os.environ.get("ZUN_PLUGIN")
    if found is None or named != variable or not os.path.isfile(found):
        found = default_plugin_path()
        if not os.path.isfile(found):  # a name the dynamic linker knows, not a file
            raise FileNotFoundError(f"no plug-in at {found}")
        _default_found = (variable, found)
    return found


def _run(loaded, formula, options, stop) -> Tuple[int, _host.RunCounts]:
    """The run's handle and its counts. On the main thread, a signal with a Python handler
    (Ctrl-C's SIGINT among them) ends the run at once, and its handler then runs here, as it
    would have without the call (KeyboardInterrupt is raised, say)."""
    library = _host.library()
    handle = ctypes.c_void_p()
    cancel = stop.begin() if stop is not None else None
    options.interrupt_signals = _handled_signals()
    try:
        _host.check(
            library.zun_host_run_challenge(
                loaded.handle, formula.handle, ctypes.byref(options),
                cancel.handle if cancel is not None else None, ctypes.byref(handle),
            )
        )
    finally:
        if stop is not None:
            stop.end()
    counts = _host.RunCounts()
    library.zun_host_run_counts_of(handle.value, ctypes.byref(counts))
    if counts.outcome == _host.INTERRUPTED and counts.signal > 0 and (
        options.interrupt_signals >> (counts.signal - 1) & 1
    ):
        try:
            signal.raise_signal(counts.signal)  # its handler runs now, as Python runs them
        except BaseException:
            library.zun_host_run_free(handle.value)
            raise
    return handle.value, counts


# The signals a Python handler may be set for (SIGCHLD left out: each run's end sends it).
_SIGNALS = [int(s) for s in signal.valid_signals() if 0 < s < 64 and s != signal.SIGCHLD]


def _handled_signals() -> int:
    """The signals (as a mask, bit s - 1 for signal s) whose Python handlers must not wait for a
    run: on the main thread, every signal with a handler of Python's."""
    if threading.current_thread() is not threading.main_thread():
        return 0
    mask = 0
    for number in _SIGNALS:
        if callable(_signal.getsignal(number)):
            mask |= 1 << (number - 1)
    return mask


class _Cancel:
    """A cancel of the host library's for one run, freed with this object."""

    def __init__(self):
        handle = ctypes.c_void_p()
        _host.check(_host.library().zun_host_cancel_new(ctypes.byref(handle)))
        self.handle = handle.value

    def request(self) -> None:
        _host.library().zun_host_cancel_request(self.handle)

    def __del__(self):
        if getattr(self, "handle", None):
            _host.library().zun_host_cancel_free(self.handle)


class Stop:
    """interrupt() for a Solver: ends the run going on (from any thread) and every later one at
    once, until clear()."""

    def __init__(self):
        self._lock = threading.Lock()
        self._requested = False
        self._current: Optional[_Cancel] = None

    @property
    def requested(self) -> bool:
        return self._requested

    def request(self) -> None:
        with self._lock:
            self._requested = True
            if self._current is not None:
                self._current.request()

    def clear(self) -> None:
        with self._lock:
            self._requested = False

    def begin(self) -> "_Cancel":
        """The cancel of the run that starts now (already cancelled when a stop is asked)."""
        with self._lock:
            self._current = _Cancel()
            if self._requested:
                self._current.request()
            return self._current

    def end(self) -> None:
        with self._lock:
            self._current = None


def _text(run: int, which: int) -> bytes:
    size = ctypes.c_uint64()
    at = _host.library().zun_host_run_text(run, which, ctypes.byref(size))
    return ctypes.string_at(at, size.value) if size.value else b""


def _result(formula, n, run, counts: _host.RunCounts) -> SolveResult:
    library = _host.library()
    outcome = library.zun_host_outcome_name(counts.outcome).decode()
    statistics = Statistics(outcome=outcome, wall_seconds=counts.wall_seconds)
    statistics.saves = counts.saves
    statistics.malformed_saves = counts.malformed_saves
    if counts.has_solution and counts.solution_well_formed:
        statistics.unsatisfied_clauses = counts.solution_unsatisfied
    if counts.has_fuel_remaining:
        statistics.fuel_remaining = counts.fuel_remaining
        statistics.fuel_used = min(counts.fuel_budget - counts.fuel_remaining,
                                   _arguments.INT64_MAX)  # the command saturates
    if counts.has_signature:
        statistics.signature = counts.signature
    if counts.has_memory:
        statistics.memory_current = counts.memory_current
        statistics.memory_total = counts.memory_total
        statistics.memory_max = counts.memory_max
    if counts.has_exit_status:
        statistics.exit_status = counts.exit_status
    if counts.signal and outcome in ("crashed", "out_of_memory"):
        statistics.signal = counts.signal
    error = _text(run, _host.TEXT_ERROR)
    statistics.error = error.decode(errors="replace") if error else None
    errors = _text(run, _host.TEXT_STDERR)
    if errors:  # the plug-in's diagnostics belong with the caller's, as the command passes them
        _forward(2, errors)
    assignment = None
    if statistics.unsatisfied_clauses == 0:  # the last save satisfies, however the run ended
        values = ctypes.string_at(library.zun_host_run_solution(run), n)
        assignment = [v if value else -v for v, value in enumerate(values, start=1)]
    if outcome not in ("solved", "interrupted", "invalid_challenge"):  # as the command
        try:
            statistics.unsatisfiable = refuted(formula)
        except MemoryError:  # the run's result stands; only the check is left out
            statistics.refutation_skipped = True
    return SolveResult(assignment, statistics)


def refuted(formula: _host.Formula) -> bool:
    """Whether the solver's clause cleaning, then unit propagation, derive the empty clause (the
    command's s UNSATISFIABLE). Raises MemoryError when the check cannot get its memory."""
    verdict = ctypes.c_uint32()
    try:
        _host.check(
            _host.library().zun_host_refuted_by_propagation(formula.handle, ctypes.byref(verdict))
        )
    except _host.HostError as failed:
        raise MemoryError(str(failed)) from None
    return bool(verdict.value)


def propagated(formula: _host.Formula, room: int, assumptions: List[int]) -> Tuple[bool, List[int]]:
    """Unit propagation of formula with each assumption as a one-literal clause: whether it
    meets an empty clause, and else the literals it makes true that the formula alone does not
    (the assumptions first). room: the largest variable the formula or an assumption names."""
    units = array.array("i", assumptions)
    implied = (ctypes.c_int32 * max(room, 1))()
    conflict, count = ctypes.c_uint32(), ctypes.c_uint64()
    try:
        _host.check(
            _host.library().zun_host_propagate(
                formula.handle, units.buffer_info()[0], len(units), ctypes.byref(conflict),
                implied, max(room, 1), ctypes.byref(count),
            )
        )
    except _host.HostError as failed:
        raise MemoryError(str(failed)) from None
    if conflict.value:
        return False, []
    return True, list(implied[: count.value])


def _forward(fd: int, data: bytes) -> None:
    """Writes the plug-in's standard error on ours; a closed or broken one loses it, as it
    would have lost the plug-in's own write."""
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view) :]
    except OSError:
        pass
