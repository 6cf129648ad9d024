"""Solve satisfiability formulas with a Zun plug-in (libvorant.so) from Python.

    import zun
    model, stats = zun.solve([[1, -2], [2, 3], [-1, -3]], 3, seed=7)
    model                 # [-1, -2, 3]: signed literals, variable 1 first; None if none found
    stats.outcome         # "solved"
    stats.fuel_used, stats.signature, stats.memory_max, stats.saves

Each call runs the plug-in in a forked worker process, the way the host runtime does: a plug-in
that runs out of fuel ends its process with exit status 87 after printing its signature, a
crash ends it with a signal, and an allocation failure says so on standard error and aborts; each
is reported in the statistics (statistics.outcome) and the caller carries on. What the plug-in
writes on standard error is passed on to the caller's.
Every assignment the plug-in saves is checked against the clauses here, in the caller; the last
save is the result, and it is returned only when it satisfies every clause.

Standard library only: ctypes over zun/plugin.h.
"""

import array
import ctypes
import ctypes.util
import dataclasses
import itertools
import json
import os
import re
import selectors
import signal
import struct
import sys
import sysconfig
import time
from pathlib import Path
from typing import List, NamedTuple, Optional

from . import _abi

__all__ = ["solve", "SolveResult", "Statistics", "default_plugin_path"]

_INT64_MAX = 2**63 - 1
_INT32_MAX = 2**31 - 1
_SIGNATURE_LINE = re.compile(rb"Runtime signature: (\d+)")
# What the plug-in's allocation-failure routine writes on standard error before it aborts.
_ALLOCATION_FAILURE = b"vorant: memory allocation of "
_OUTPUT_LIMIT = 1 << 20  # the bytes kept of each of the worker's output streams: its last ones


@dataclasses.dataclass
class Statistics:
    """How one run ended and what it cost.

    outcome, named as the zun command names it: "solved" (the run ended and its last save
    satisfies every clause), "unsolved" (the run ended without such a save),
    "fuel_exhausted" (exit status 87 with the signature printed), "crashed" (a signal ended
    the worker), "out_of_memory" (the plug-in's allocation-failure routine wrote its line on
    standard error and aborted; the line is the error), "timed_out" (killed at the timeout) or
    "plugin_error" (entry_point returned an error, or the worker ended in any other way; see
    error). The counters that only the worker's memory holds (fuel_remaining, the memory
    counters) are None when it did not finish.
    """

    outcome: str
    saves: int = 0  # calls of the save callback, the all-false save included
    fuel_used: Optional[int] = None  # budget minus what was left; the whole budget when exhausted
    fuel_remaining: Optional[int] = None
    signature: Optional[int] = None  # __runtime_signature, or the one printed at exhaustion
    memory_current: Optional[int] = None  # bytes, after the run
    memory_total: Optional[int] = None
    memory_max: Optional[int] = None
    error: Optional[str] = None  # entry_point's error message, or why the worker failed
    exit_status: Optional[int] = None  # the worker's exit status, when it exited
    signal: Optional[int] = None  # the signal that ended the worker, when one did
    wall_seconds: float = 0.0

    def as_dict(self):
        return dataclasses.asdict(self)


class SolveResult(NamedTuple):
    assignment: Optional[List[int]]  # signed literals 1..n (+v true, -v false), or None
    statistics: Statistics


def default_plugin_path() -> Path:
    """The plug-in solve() loads when none is given.

    In order: $ZUN_PLUGIN; the one built in this repository (build/release/zun-binary); an
    installed libvorant.so under this Python's prefix, /usr/local or /usr.
    """
    tried = []
    candidates = []
    if os.environ.get("ZUN_PLUGIN"):
        candidates.append(Path(os.environ["ZUN_PLUGIN"]))
    repository = Path(__file__).resolve().parents[2]
    candidates.append(repository / "build" / "release" / "zun-binary" / "libvorant.so")
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    for prefix in dict.fromkeys([sys.prefix, "/usr/local", "/usr"]):
        for libdir in ("lib", "lib64", f"lib/{multiarch}" if multiarch else None):
            if libdir:
                candidates.append(Path(prefix) / libdir / "libvorant.so")
    for candidate in candidates:
        tried.append(str(candidate))
        if candidate.is_file():
            return candidate
    found = ctypes.util.find_library("vorant")
    if found:
        return Path(found)
    raise FileNotFoundError("no Zun plug-in found; tried " + ", ".join(tried) + " (set ZUN_PLUGIN)")


def solve(
    clauses,
    num_variables,
    seed=0,
    hyperparameters=None,
    fuel=None,
    plugin=None,
    timeout=None,
) -> SolveResult:
    """Searches for an assignment that satisfies every clause.

    clauses: an iterable of clauses, each an iterable of non-zero ints with |literal| at most
    num_variables. seed: an int below 2**256 (its 32 bytes little-endian, so byte 0 is the low
    byte), 32 bytes, or 64 hex digits with byte 0 first. hyperparameters: a dict (sent as JSON)
    or the JSON text itself. fuel: the budget stored in __fuel_remaining (None: no limit).
    plugin: the path of the plug-in (default: default_plugin_path()). timeout: seconds before
    the worker is killed (None: no limit).

    Returns SolveResult(assignment, statistics). Bad arguments raise ValueError or TypeError.
    """
    n = _check_count("num_variables", num_variables, 1, 2**64 - 1)
    literals, lengths = _flatten(clauses, n)
    seed_bytes = _seed_bytes(seed)
    text = _hyperparameter_text(hyperparameters)
    budget = _INT64_MAX if fuel is None else _check_count("fuel", fuel, 0, _INT64_MAX)
    if timeout is not None and not timeout > 0:
        raise ValueError(f"timeout must be a positive number of seconds, not {timeout!r}")
    path = Path(plugin) if plugin is not None else default_plugin_path()
    if not path.is_file():
        raise FileNotFoundError(f"no plug-in at {path}")

    started = time.monotonic()
    messages, output, errors, status, timed_out = _run_worker(
        lambda result: _worker(path, seed_bytes, n, literals, lengths, text, budget, result), timeout
    )
    statistics = Statistics(outcome="plugin_error", wall_seconds=time.monotonic() - started)
    saves = [payload for tag, payload in messages if tag == b"S"]
    statistics.saves = len(saves)
    assignment = None
    if saves and _satisfies(saves[-1], n, literals, lengths):
        assignment = [v if value else -v for v, value in enumerate(saves[-1], start=1)]
    _fill_statistics(statistics, messages, output, errors, status, timed_out, budget)
    if statistics.outcome == "solved" and assignment is None:
        statistics.outcome = "unsolved"
    return SolveResult(assignment, statistics)


# ---- arguments ---------------------------------------------------------------------------------


def _check_count(name, value, low, high):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must lie in [{low}, {high}], not {value}")
    return value


def _flatten(clauses, n):
    """All literals in one int32 array plus the length of each clause, checked at C speed; a
    formula that fails the check is gone through again to say which literal is wrong."""
    clauses = [c if isinstance(c, (list, tuple)) else list(c) for c in clauses]
    lengths = list(map(len, clauses))
    bound = min(n, _INT32_MAX)
    try:
        literals = array.array("i", itertools.chain.from_iterable(clauses))
    except (TypeError, OverflowError):
        literals = None
    if literals is None or (
        literals and (min(literals) < -bound or max(literals) > bound or 0 in literals)
    ):
        _refuse_formula(clauses, n, bound)
    return literals, lengths


def _refuse_formula(clauses, n, bound):
    for index, clause in enumerate(clauses, start=1):
        for position, literal in enumerate(clause, start=1):
            if not isinstance(literal, int):
                raise TypeError(f"clause {index}, literal {position}: {literal!r} is not an int")
            if literal == 0 or abs(literal) > bound:
                raise ValueError(
                    f"clause {index}, literal {position}: {literal} does not name a variable "
                    f"1 to {n}"
                )
    raise AssertionError("the formula was refused without a reason")


def _seed_bytes(seed):
    if isinstance(seed, (bytes, bytearray)):
        if len(seed) != 32:
            raise ValueError(f"a seed of bytes must hold 32 bytes, not {len(seed)}")
        return bytes(seed)
    if isinstance(seed, str):
        if not re.fullmatch(r"[0-9a-fA-F]{64}", seed):
            raise ValueError("a seed text must be 64 hex digits, byte 0 first")
        return bytes.fromhex(seed)
    value = _check_count("seed", seed, 0, 2**256 - 1)
    return value.to_bytes(32, "little")


def _hyperparameter_text(hyperparameters):
    if hyperparameters is None:
        return None
    if isinstance(hyperparameters, dict):
        return json.dumps(hyperparameters).encode()
    if isinstance(hyperparameters, str):
        return hyperparameters.encode()
    if isinstance(hyperparameters, bytes):
        return hyperparameters
    raise TypeError("hyperparameters must be a dict, a JSON text or None")


_FLIP = bytes.maketrans(b"\x00\x01", b"\x01\x00")


def _satisfies(values, n, literals, lengths):
    """Whether a save is a solution: n values, each 0 or 1, making a literal of every clause true.
    Done with bytes operations, so a large formula is checked at C speed."""
    if len(values) != n or values.translate(None, b"\x00\x01"):
        return False
    # truth[l + n] is the value of literal l: the negated values in reverse, a 0 for l = 0, the values.
    truth = values.translate(_FLIP)[::-1] + b"\x00" + values
    picked = bytes(map(truth.__getitem__, map(n.__add__, literals)))
    start = 0
    for length in lengths:
        if picked.find(1, start, start + length) < 0:
            return False
        start += length
    return True


# ---- the worker --------------------------------------------------------------------------------


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view) :]


def _message(fd, tag, payload=b""):
    _write_all(fd, tag + struct.pack("<Q", len(payload)) + payload)


def _worker(path, seed_bytes, n, literals, lengths, text, budget, result_fd):
    """Runs in the forked child: load the plug-in, solve, report through result_fd."""
    library = _abi.bind(ctypes.CDLL(str(path), mode=os.RTLD_NOW | os.RTLD_LOCAL))
    version = library.zun_abi_version()
    if version != _abi.ABI_VERSION:
        _message(result_fd, b"X", f"{path} speaks ABI {version}, not {_abi.ABI_VERSION}".encode())
        return
    ctypes.c_int64.in_dll(library, "__fuel_remaining").value = budget

    # The zun_clause records as (address, length) pairs of 64-bit words, built at C speed.
    base = literals.buffer_info()[0]
    pairs = array.array("Q", bytes(16 * max(len(lengths), 1)))
    pairs[1 : 2 * len(lengths) : 2] = array.array("Q", lengths)
    starts = itertools.accumulate(map((4).__mul__, lengths[:-1]), initial=base)
    pairs[0 : 2 * len(lengths) : 2] = array.array("Q", starts if lengths else ())
    records = (_abi.Clause * max(len(lengths), 1)).from_buffer(pairs)
    challenge = _abi.Challenge()
    ctypes.memmove(challenge.seed, seed_bytes, 32)
    challenge.num_variables = n
    challenge.clauses = records
    challenge.num_clauses = len(lengths)

    def save(context, solution):
        count = solution.contents.num_variables
        values = ctypes.string_at(solution.contents.variables, count) if count else b""
        _message(result_fd, b"S", values)
        return None

    callback = _abi.SaveCallback(_abi.SaveFn(save), None)
    block, size = None, 0
    if text is not None:
        libc = ctypes.CDLL(None)
        libc.malloc.restype = ctypes.c_void_p
        libc.malloc.argtypes = [ctypes.c_size_t]
        size = len(text)
        block = libc.malloc(max(size, 1))  # the plug-in takes it over and releases it
        if not block:
            raise MemoryError("malloc failed for the hyperparameter text")
        ctypes.memmove(block, text, size)
    error = library.entry_point(ctypes.byref(challenge), ctypes.byref(callback), block, size)
    if error:
        message = error.contents.message or b"(no message)"
        _message(result_fd, b"E", bytes(message))
        if error.contents.release:
            error.contents.release(error)
    counters = [
        ctypes.c_int64.in_dll(library, "__fuel_remaining").value,
        ctypes.c_uint64.in_dll(library, "__runtime_signature").value,
        ctypes.c_int64.in_dll(library, "__curr_memory_usage").value,
        ctypes.c_int64.in_dll(library, "__total_memory_usage").value,
        ctypes.c_int64.in_dll(library, "__max_memory_usage").value,
    ]
    _message(result_fd, b"D", struct.pack("<qQqqq", *counters))


def _run_worker(body, timeout):
    """Forks, runs body(result_fd) in the child with its standard output and error captured, and
    collects (messages, standard output, standard error, wait status, timed out); of each output
    stream the last _OUTPUT_LIMIT bytes are kept, and standard error is passed on to ours."""
    result_r, result_w = os.pipe()
    output_r, output_w = os.pipe()
    errors_r, errors_w = os.pipe()
    sys.stdout.flush()
    sys.stderr.flush()
    ctypes.CDLL(None).fflush(None)  # nothing of ours may be flushed twice by the child's exit
    pid = os.fork()
    if pid == 0:
        code = 0
        try:
            os.close(result_r)
            os.close(output_r)
            os.close(errors_r)
            os.dup2(output_w, 1)
            os.close(output_w)
            os.dup2(errors_w, 2)
            os.close(errors_w)
            body(result_w)
        except BaseException as failure:  # the child must never return into the caller's code
            try:
                _message(result_w, b"X", f"worker failed: {failure!r}".encode())
            finally:
                code = 70
        finally:
            os._exit(code)
    os.close(result_w)
    os.close(output_w)
    os.close(errors_w)
    try:
        buffers, timed_out = _collect(pid, result_r, output_r, errors_r, timeout)
    except BaseException:  # interrupted (Ctrl-C, say): the worker must not outlive the call
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        raise
    finally:
        os.close(result_r)
        os.close(output_r)
        os.close(errors_r)
    _, status = os.waitpid(pid, 0)
    output, errors = (bytes(buffers[fd][-_OUTPUT_LIMIT:]) for fd in (output_r, errors_r))
    return _parse_messages(buffers[result_r]), output, errors, status, timed_out


def _forward(fd, data):
    """Passes the worker's standard error on to ours, as it did when the worker wrote there
    itself; a closed or broken standard error loses it as it would have then."""
    try:
        _write_all(fd, data)
    except OSError:
        pass


def _collect(pid, result_r, output_r, errors_r, timeout):
    """Reads the three pipes until the worker closes them, killing it at the timeout."""
    buffers = {result_r: bytearray(), output_r: bytearray(), errors_r: bytearray()}
    deadline = None if timeout is None else time.monotonic() + timeout
    timed_out = False
    with selectors.DefaultSelector() as selector:
        for fd in buffers:
            selector.register(fd, selectors.EVENT_READ)
        while selector.get_map():
            wait = None if deadline is None else max(deadline - time.monotonic(), 0)
            events = selector.select(wait)
            if not events and deadline is not None and time.monotonic() >= deadline:
                timed_out = True
                os.kill(pid, signal.SIGKILL)
                deadline = None  # the pipes close when it dies; read what is left
                continue
            for key, _ in events:
                chunk = os.read(key.fd, 1 << 16)
                if not chunk:
                    selector.unregister(key.fd)
                    continue
                if key.fd == errors_r:
                    _forward(2, chunk)
                buffer = buffers[key.fd]
                buffer += chunk
                if key.fd != result_r and len(buffer) > 2 * _OUTPUT_LIMIT:
                    del buffer[:-_OUTPUT_LIMIT]
    return buffers, timed_out


def _parse_messages(data):
    messages = []
    at = 0
    while at + 9 <= len(data):
        tag = bytes(data[at : at + 1])
        (length,) = struct.unpack_from("<Q", data, at + 1)
        if at + 9 + length > len(data):
            break  # the worker died while writing; the partial message is dropped
        messages.append((tag, bytes(data[at + 9 : at + 9 + length])))
        at += 9 + length
    return messages


def _allocation_failure_line(errors):
    """The last line the plug-in's allocation-failure routine wrote, if it wrote one."""
    at = errors.rfind(_ALLOCATION_FAILURE)
    if at < 0:
        return None
    end = errors.find(b"\n", at)
    return errors[at : end if end >= 0 else len(errors)].decode(errors="replace")


def _fill_statistics(statistics, messages, output, errors, status, timed_out, budget):
    if os.WIFEXITED(status):
        statistics.exit_status = os.WEXITSTATUS(status)
    elif os.WIFSIGNALED(status):
        statistics.signal = os.WTERMSIG(status)
    for tag, payload in messages:
        if tag == b"E":
            statistics.error = payload.decode(errors="replace")
        elif tag == b"X":
            statistics.error = payload.decode(errors="replace")
        elif tag == b"D":
            remaining, signature, current, total, peak = struct.unpack("<qQqqq", payload)
            statistics.fuel_remaining = remaining
            statistics.fuel_used = budget - remaining
            statistics.signature = signature
            statistics.memory_current, statistics.memory_total = current, total
            statistics.memory_max = peak
    finished = any(tag == b"D" for tag, _ in messages)
    printed = _SIGNATURE_LINE.search(output)
    allocation_failure = (
        _allocation_failure_line(errors) if statistics.signal == signal.SIGABRT else None
    )
    if timed_out:
        statistics.outcome = "timed_out"
    elif statistics.exit_status == _abi.FUEL_EXHAUSTED_EXIT_STATUS and printed:
        statistics.outcome = "fuel_exhausted"
        statistics.signature = int(printed.group(1))
        statistics.fuel_used = budget
    elif finished and statistics.exit_status == 0:
        statistics.outcome = "plugin_error" if statistics.error is not None else "solved"
    elif allocation_failure is not None:  # the line it wrote before it aborted
        statistics.outcome = "out_of_memory"
        statistics.error = allocation_failure
    elif statistics.signal is not None:
        statistics.outcome = "crashed"
        statistics.error = statistics.error or f"the worker died of signal {statistics.signal}"
    else:
        statistics.outcome = "plugin_error"
        statistics.error = statistics.error or (
            f"the worker ended with exit status {statistics.exit_status} before the run finished"
        )
