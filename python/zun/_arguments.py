"""The checks every public call makes on its arguments before anything runs. A bool is never a
number here: True is refused with TypeError wherever an int or a float is asked for."""

import array
import itertools
import json
import math
import operator
import os
import re
import resource
from typing import Iterable, List, Optional, Sequence, Tuple

INT32_MAX = 2**31 - 1
# The variables a formula may have: as many as a 32-bit literal can name.
MAX_VARIABLES = INT32_MAX
VARIABLES_BOUND = " (the largest variable a 32-bit literal names)"
INT64_MAX = 2**63 - 1
UINT64_MAX = 2**64 - 1

Clauses = Iterable[Iterable[int]]


def _is_bool_type(kind: type) -> bool:
    return issubclass(kind, bool) or kind.__name__ in ("bool_", "bool")


def as_int(value) -> Optional[int]:
    """value as an int when it is an integer of any kind (an int, numpy's integer types: what
    has __index__), never a bool; else None."""
    if _is_bool_type(type(value)):
        return None
    try:
        return operator.index(value)
    except TypeError:
        return None


def check_count(name: str, value, low: int, high: int, bound: str = "") -> int:
    """value as an int in [low, high]; bound, when given, says where high comes from."""
    number = as_int(value)
    if number is None:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= number <= high:
        raise ValueError(f"{name} must lie in [{low}, {high}]{bound}, not {number}")
    return number


def check_timeout(timeout) -> Optional[float]:
    """Seconds before the worker is killed: None, inf, or an int too large for a float, for no
    limit; else a positive number."""
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        kind = type(timeout).__name__
        raise TypeError(f"timeout must be a number of seconds or None, not {kind}")
    if not timeout > 0:  # NaN too
        raise ValueError(f"timeout must be a positive number of seconds, not {timeout!r}")
    try:
        return float(timeout)
    except OverflowError:  # an int beyond every float
        return math.inf


def seed_bytes(seed) -> bytes:
    """The 32 seed bytes: an int below 2**256 little-endian (so an int below 2**64 means what the
    command's decimal --seed means), 32 bytes, or 64 hex digits with byte 0 first."""
    if isinstance(seed, (bytes, bytearray)):
        if len(seed) != 32:
            raise ValueError(f"a seed of bytes must hold 32 bytes, not {len(seed)}")
        return bytes(seed)
    if isinstance(seed, str):
        if not re.fullmatch(r"[0-9a-fA-F]{64}", seed):
            raise ValueError("a seed text must be 64 hex digits, byte 0 first")
        return bytes.fromhex(seed)
    if as_int(seed) is None:
        kind = type(seed).__name__
        raise TypeError(f"seed must be an int, 32 bytes or 64 hex digits, not {kind}")
    return check_count("seed", seed, 0, 2**256 - 1).to_bytes(32, "little")


def hyperparameter_text(hyperparameters) -> Optional[bytes]:
    if hyperparameters is None:
        return None
    if isinstance(hyperparameters, dict):
        try:
            return json.dumps(hyperparameters, allow_nan=False).encode()
        except (TypeError, ValueError) as failure:
            raise ValueError(f"hyperparameters cannot be written as JSON: {failure}") from None
    if isinstance(hyperparameters, str):
        return hyperparameters.encode()
    if isinstance(hyperparameters, (bytes, bytearray)):
        return bytes(hyperparameters)
    raise TypeError("hyperparameters must be a dict, a JSON text or None")


def flatten(clauses: Clauses, n: int) -> Tuple[array.array, List[int]]:
    """All literals in one int32 array plus the length of each clause, checked at C speed; a
    formula that fails the check is gone through again to say which literal is wrong."""
    try:
        clauses = [c if isinstance(c, (list, tuple)) else list(c) for c in clauses]
    except TypeError:
        raise TypeError("clauses must be an iterable of iterables of ints") from None
    lengths = list(map(len, clauses))
    bound = min(n, INT32_MAX)
    try:
        literals = array.array("i", itertools.chain.from_iterable(clauses))
    except (TypeError, OverflowError):
        literals = None
    # The array takes True (and numpy's True) as 1, and False as 0, which is refused anyway:
    # looked for among the literals' types.
    if (
        literals is None
        or (literals and (min(literals) < -bound or max(literals) > bound or 0 in literals))
        or (1 in literals and any(map(_is_bool_type,
                                      set(map(type, itertools.chain.from_iterable(clauses))))))
    ):
        _refuse_formula(clauses, n, bound)
    return literals, lengths


def _refuse_formula(clauses: Sequence[Sequence[int]], n: int, bound: int):
    for index, clause in enumerate(clauses, start=1):
        for position, literal in enumerate(clause, start=1):
            if as_int(literal) is None:
                raise TypeError(f"clause {index}, literal {position}: {literal!r} is not an int")
            literal = as_int(literal)
            if literal == 0 or abs(literal) > bound:
                raise ValueError(
                    f"clause {index}, literal {position}: {literal} does not name a variable "
                    f"1 to {n}"
                )
    raise AssertionError("the formula was refused without a reason")


# What one variable costs this process: its byte in the last save, and in the model list a
# pointer and an int object (28 bytes for the ints above 256).
_BYTES_PER_MODEL_VARIABLE = 1 + 8 + 28


def check_memory_for(n: int) -> None:
    """Refuses, before the worker starts, a variable count whose save and model cannot fit in
    the memory this process may have (the smaller of the machine's and its address-space
    limit), rather than failing part way with the result lost."""
    need = n * _BYTES_PER_MODEL_VARIABLE
    have = memory_available()
    if have is not None and need > have:
        raise MemoryError(
            f"{n} variables need about {need / 2**30:.1f} GiB here for the save and the model; "
            f"this process may have about {have / 2**30:.1f} GiB"
        )


def _physical_memory() -> Optional[int]:
    try:
        return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError):
        return None


_PHYSICAL_MEMORY = _physical_memory()  # the machine's, read once: it does not change


def memory_available() -> Optional[int]:
    limits = [] if _PHYSICAL_MEMORY is None else [_PHYSICAL_MEMORY]
    soft, _ = resource.getrlimit(resource.RLIMIT_AS)
    if soft != resource.RLIM_INFINITY:
        with open("/proc/self/statm") as statm:  # the address space already taken
            used = int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        limits.append(max(soft - used, 0))
    return min(limits) if limits else None
