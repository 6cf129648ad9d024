"""zun.solve: one challenge through the plug-in in a worker process, reported as the zun command
reports it."""

import array
import dataclasses
import itertools
import os
import re
import signal
import time
from pathlib import Path
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Union

from . import _abi, _arguments, _worker
from ._plugin_location import default_plugin_path
from ._refutation import refuted_by_propagation

_SIGNATURE_LINE = re.compile(rb"\nRuntime signature: (\d+)\n\Z")
# What the plug-in's allocation-failure routine writes on standard error before it aborts.
_ALLOCATION_FAILURE = b"vorant: memory allocation of "

SeedLike = Union[int, bytes, str]
Hyperparameters = Union[Dict[str, Any], str, bytes, None]


@dataclasses.dataclass
class Statistics:
    """How one run ended and what it cost, with the command's names and figures.

    outcome: "solved" (the call returned and its last save satisfies every clause),
    "unsolved" (it returned without such a save), "fuel_exhausted" (exit status 87 with the
    signature printed), "crashed" (a signal ended the worker), "out_of_memory" (the plug-in's
    allocation-failure routine wrote its line on standard error and aborted; the line is the
    error), "timed_out" (killed at the timeout), "interrupted" (ended by Solver.interrupt) or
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
    clauses: Iterable[Iterable[int]],
    num_variables: int,
    seed: SeedLike = 0,
    hyperparameters: Hyperparameters = None,
    fuel: Optional[int] = None,
    plugin: Union[str, "os.PathLike[str]", None] = None,
    timeout: Optional[float] = None,
) -> SolveResult:
    """Searches for an assignment that satisfies every clause.

    clauses: an iterable of clauses, each an iterable of non-zero ints with |literal| at most
    num_variables. seed: an int below 2**256 (its 32 bytes little-endian, so byte 0 is the low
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
    n = _arguments.check_count("num_variables", num_variables, 1, _arguments.UINT64_MAX)
    literals, lengths = _arguments.flatten(clauses, n)
    seed_bytes = _arguments.seed_bytes(seed)
    text = _arguments.hyperparameter_text(hyperparameters)
    budget = (
        _arguments.INT64_MAX
        if fuel is None
        else _arguments.check_count("fuel", fuel, 0, _arguments.INT64_MAX)
    )
    timeout = _arguments.check_timeout(timeout)
    _arguments.check_memory_for(n)
    path = Path(plugin) if plugin is not None else default_plugin_path()
    if not path.is_file():
        raise FileNotFoundError(f"no plug-in at {path}")

    challenge, keep_alive = _challenge(seed_bytes, n, literals, lengths)
    started = time.monotonic()
    end = _worker.run_worker(
        lambda result_fd: _worker.call_plugin(path, challenge, text, budget, result_fd),
        timeout,
        stop,
    )
    del keep_alive
    statistics = Statistics(outcome="plugin_error", wall_seconds=time.monotonic() - started)
    _classify(statistics, end, budget)
    statistics.saves = end.results.saves
    save = end.results.last_save
    if save is not None:
        statistics.unsatisfied_clauses = unsatisfied_clauses(save, n, literals, lengths)
    statistics.malformed_saves = end.results.malformed_saves
    assignment = None
    if statistics.unsatisfied_clauses == 0:
        assignment = [v if value else -v for v, value in enumerate(save, start=1)]
    if statistics.outcome == "solved" and assignment is None:
        statistics.outcome = "unsolved"
    if statistics.outcome not in ("solved", "interrupted"):  # as the command: not when told to stop
        try:
            statistics.unsatisfiable = refuted_by_propagation(literals, lengths)
        except MemoryError:  # the run's result stands; only the check is left out
            statistics.refutation_skipped = True
    return SolveResult(assignment, statistics)


def _challenge(seed_bytes, n, literals, lengths):
    """The zun_challenge over the flat literal array, with what must outlive the call."""
    # The zun_clause records as (address, length) pairs of 64-bit words, built at C speed.
    base = literals.buffer_info()[0]
    pairs = array.array("Q", bytes(16 * max(len(lengths), 1)))
    pairs[1 : 2 * len(lengths) : 2] = array.array("Q", lengths)
    starts = itertools.accumulate(map((4).__mul__, lengths[:-1]), initial=base)
    pairs[0 : 2 * len(lengths) : 2] = array.array("Q", starts if lengths else ())
    records = (_abi.Clause * max(len(lengths), 1)).from_buffer(pairs)
    challenge = _abi.Challenge()
    challenge.seed[:] = seed_bytes
    challenge.num_variables = n
    challenge.clauses = records
    challenge.num_clauses = len(lengths)
    return challenge, (literals, pairs, records)


_FLIP = bytes.maketrans(b"\x00\x01", b"\x01\x00")


def unsatisfied_clauses(values, n, literals, lengths) -> Optional[int]:
    """How many clauses a save leaves unsatisfied; None when it is not n values of 0 or 1.
    Done with bytes operations, so a large formula is checked at C speed."""
    values = bytes(values)
    if len(values) != n or values.translate(None, b"\x00\x01"):
        return None
    # truth[l + n] is the value of literal l: the negated values in reverse, a 0 for l = 0, then
    # the values.
    truth = values.translate(_FLIP)[::-1] + b"\x00" + values
    picked = bytes(map(truth.__getitem__, map(n.__add__, literals)))
    width = lengths[0] if lengths else 0
    if width and lengths.count(width) == len(lengths):  # one clause length: column by column
        satisfied = 0
        for column in range(width):
            satisfied |= int.from_bytes(picked[column::width], "little")
        return satisfied.to_bytes(len(lengths), "little").count(0)
    unsatisfied, start = 0, 0
    for length in lengths:
        unsatisfied += picked.find(1, start, start + length) < 0
        start += length
    return unsatisfied


def _allocation_failure_line(errors: bytes) -> Optional[str]:
    """The last line the plug-in's allocation-failure routine wrote, if it wrote one."""
    at = errors.rfind(_ALLOCATION_FAILURE)
    if at < 0:
        return None
    end = errors.find(b"\n", at)
    return errors[at : end if end >= 0 else len(errors)].decode(errors="replace")


def _take_counters(statistics, payload, budget):
    remaining, signature, current, total, peak = _worker.COUNTERS.unpack(payload)
    statistics.fuel_remaining = remaining
    statistics.fuel_used = min(budget - remaining, _arguments.INT64_MAX)  # the command saturates
    statistics.signature = signature
    statistics.memory_current, statistics.memory_total = current, total
    statistics.memory_max = peak


def _classify(statistics, end, budget):
    """The outcome, in the command's order of tests."""
    records = dict(end.results.records)
    if b"X" in records:
        _take_counters(statistics, records[b"X"], budget)
    for tag in (b"F", b"E"):
        if tag in records:
            statistics.error = records[tag].decode(errors="replace")
    status = end.status
    if end.timed_out:
        statistics.outcome = "timed_out"
    elif end.interrupted:
        statistics.outcome = "interrupted"
    if os.WIFSIGNALED(status):
        statistics.signal = os.WTERMSIG(status)
    elif os.WIFEXITED(status):
        statistics.exit_status = os.WEXITSTATUS(status)
    if end.timed_out or end.interrupted:
        return
    if statistics.signal is not None:
        line = _allocation_failure_line(end.errors) if statistics.signal == signal.SIGABRT else None
        if line is not None:
            statistics.outcome, statistics.error = "out_of_memory", line
        else:
            statistics.outcome = "crashed"
            statistics.error = statistics.error or f"the worker died of signal {statistics.signal}"
        return
    if not end.results.complete():
        statistics.error = "the worker's result channel was cut short or corrupted"
        return
    if b"D" in records:
        _take_counters(statistics, records[b"D"], budget)
        statistics.outcome = "plugin_error" if b"E" in records else "solved"
        return
    if statistics.exit_status == _abi.FUEL_EXHAUSTED_EXIT_STATUS:
        printed = _SIGNATURE_LINE.search(end.output)
        if printed and int(printed.group(1)) <= _arguments.UINT64_MAX:
            statistics.outcome = "fuel_exhausted"
            statistics.signature = int(printed.group(1))
            return
        statistics.error = (
            'the plug-in exited with status 87 but did not print the "Runtime signature" line'
        )
        return
    statistics.error = statistics.error or (
        f"the plug-in ended its process with exit status {statistics.exit_status} during the call"
        if b"X" in records
        else f"the worker ended with exit status {statistics.exit_status} before the call returned"
    )
