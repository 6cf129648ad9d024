"""zun.generate: the random 3-literal instance that belongs to a seed and a difficulty, literal
for literal the one `zun generate` gives. A ChaCha12 keystream seeds a xoshiro256++ generator;
the variables are drawn first (by multiply-and-shift with rejection), then the signs."""

import math
import struct
from typing import Iterator, List

from . import _arguments
from ._formula import Formula
from ._solve import SeedLike

_M32 = 0xFFFFFFFF
_M64 = 0xFFFFFFFFFFFFFFFF
_MAX_VARIABLES = 2**31 - 2  # the generator's range is empty at 2**31 - 1
_BYTES_PER_CLAUSE = 170  # a list of three ints here, with its slot in the formula's list


def generate(seed: SeedLike, variables: int, clauses_per_thousand: int) -> Formula:
    """The instance `zun generate --seed SEED --variables V --clauses-per-thousand K` gives:
    floor(V * K / 1000) clauses of 3 literals over variables 1 to V.

    seed: as for solve() (an int below 2**64 means what the command's decimal --seed means).
    variables: 1 to 2**31 - 2. clauses_per_thousand: 0 to 2**32 - 1. The Formula carries the seed.
    Raises TypeError, ValueError, and MemoryError when the clauses cannot fit in memory.
    Pure Python: about half a million to a million literals a second.
    """
    key = _arguments.seed_bytes(seed)
    n = _arguments.check_count("variables", variables, 1, _MAX_VARIABLES)
    k = _arguments.check_count("clauses_per_thousand", clauses_per_thousand, 0, _M32)
    count = math.floor(float(n) * float(k) / 1000.0)
    have = _arguments.memory_available()
    if have is not None and count * _BYTES_PER_CLAUSE > have:
        raise MemoryError(
            f"{n} variables at {k} clauses per thousand give {count} clauses, about "
            f"{count * _BYTES_PER_CLAUSE / 2**30:.1f} GiB here; this process may have about "
            f"{have / 2**30:.1f} GiB"
        )
    state = _xoshiro_state(_chacha12_low_bytes(key, 32))
    literals = _draw_literals(state, n, 3 * count)
    clauses = [literals[i : i + 3] for i in range(0, len(literals), 3)]
    return Formula(clauses=clauses, num_variables=n, seed=key)


def _chacha12_low_bytes(key: bytes, count: int) -> bytes:
    """The least significant byte of each of the first count keystream words of ChaCha12 keyed
    with key, block counter 0 and nonce 0 (64-bit counter, 64-bit nonce)."""
    words = []
    counter = 0
    while len(words) < count:
        words += _chacha12_block(key, counter)
        counter += 1
    return bytes(word & 0xFF for word in words[:count])


def _chacha12_block(key: bytes, counter: int) -> List[int]:
    constants = (0x61707865, 0x3320646E, 0x79622D32, 0x6B206574)
    initial = [
        *constants,
        *struct.unpack("<8I", key),
        counter & _M32,
        counter >> 32,
        0,
        0,
    ]
    x = list(initial)

    def quarter(a, b, c, d):
        x[a] = (x[a] + x[b]) & _M32
        x[d] ^= x[a]
        x[d] = ((x[d] << 16) | (x[d] >> 16)) & _M32
        x[c] = (x[c] + x[d]) & _M32
        x[b] ^= x[c]
        x[b] = ((x[b] << 12) | (x[b] >> 20)) & _M32
        x[a] = (x[a] + x[b]) & _M32
        x[d] ^= x[a]
        x[d] = ((x[d] << 8) | (x[d] >> 24)) & _M32
        x[c] = (x[c] + x[d]) & _M32
        x[b] ^= x[c]
        x[b] = ((x[b] << 7) | (x[b] >> 25)) & _M32

    for _ in range(6):  # 12 rounds: a column round and a diagonal round each time
        quarter(0, 4, 8, 12)
        quarter(1, 5, 9, 13)
        quarter(2, 6, 10, 14)
        quarter(3, 7, 11, 15)
        quarter(0, 5, 10, 15)
        quarter(1, 6, 11, 12)
        quarter(2, 7, 8, 13)
        quarter(3, 4, 9, 14)
    return [(a + b) & _M32 for a, b in zip(x, initial)]


def _xoshiro_state(seed: bytes) -> List[int]:
    if any(seed):
        return list(struct.unpack("<4Q", seed))
    state = []
    for k in range(1, 5):  # SplitMix64 from 0
        y = (k * 0x9E3779B97F4A7C15) & _M64
        y = ((y ^ (y >> 30)) * 0xBF58476D1CE4E5B9) & _M64
        y = ((y ^ (y >> 27)) * 0x94D049BB133111EB) & _M64
        state.append(y ^ (y >> 31))
    return state


def _xoshiro256pp(state: List[int]) -> Iterator[int]:
    s0, s1, s2, s3 = state
    while True:
        result = (s0 + s3) & _M64
        yield (((result << 23) | (result >> 41)) + s0) & _M64
        t = (s1 << 17) & _M64
        s2 ^= s0
        s3 ^= s1
        s1 ^= s2
        s0 ^= s3
        s2 ^= t
        s3 = ((s3 << 45) | (s3 >> 19)) & _M64


def _draw_literals(state: List[int], n: int, count: int) -> List[int]:
    """count variables, each 1 + the high word of (the draw's high 32 bits) * r unless its low
    word falls beyond the rejection zone, then count signs from bit 63 of a draw each."""
    draw = _xoshiro256pp(state).__next__
    r = n  # n is below 2**31 here: the low 32 bits taken as signed are n itself
    zone = _M32 - ((2**32 - r) % r)
    literals = []
    append = literals.append
    while len(literals) < count:
        m = (draw() >> 32) * r
        if m & _M32 <= zone:
            append(1 + (m >> 32))
    for i in range(count):
        if not draw() >> 63:
            literals[i] = -literals[i]
    return literals
