"""zun.generate: the random 3-literal instance of a seed and a difficulty, made by the host
library with the code `zun generate` runs."""

import ctypes

from . import _arguments, _host
from ._formula import Formula, from_host
from ._solve import SeedLike


def generate(seed: SeedLike, variables: int, clauses_per_thousand: int) -> Formula:
    """The instance `zun generate --seed SEED --variables V --clauses-per-thousand K` gives:
    floor(V * K / 1000) clauses of 3 literals over variables 1 to V.

    seed: as for solve() (an int below 2**64 means what the command's decimal --seed means).
    variables: 1 to 2**31 - 2. clauses_per_thousand: 0 to 2**32 - 1. The Formula carries the seed.
    Raises TypeError for what is not an int, ValueError for a difficulty the generator does not
    take, and MemoryError when the instance cannot be held (the command's refusal: more memory
    than the machine has, or an allocation refused).
    """
    key = _arguments.seed_bytes(seed)
    bound = " (a 64-bit count)"
    n = _arguments.check_count("variables", variables, 0, _arguments.UINT64_MAX, bound)
    k = _arguments.check_count(
        "clauses_per_thousand", clauses_per_thousand, 0, _arguments.UINT64_MAX, bound
    )
    handle = ctypes.c_void_p()
    too_large = ctypes.c_uint32()
    try:
        _host.check(_host.library().zun_host_generate(
            key, n, k, ctypes.byref(too_large), ctypes.byref(handle)
        ))
    except _host.HostError as refused:
        raise (MemoryError if too_large.value else ValueError)(str(refused)) from None
    return from_host(_host.Formula(handle.value), seed=key)
