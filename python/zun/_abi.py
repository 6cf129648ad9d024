"""The plug-in C ABI of zun/plugin.h as ctypes declarations."""

import ctypes

ABI_VERSION = 1
FUEL_EXHAUSTED_EXIT_STATUS = 87


class Clause(ctypes.Structure):
    _fields_ = [("literals", ctypes.POINTER(ctypes.c_int32)), ("num_literals", ctypes.c_uint64)]


class Challenge(ctypes.Structure):
    _fields_ = [
        ("seed", ctypes.c_uint8 * 32),
        ("num_variables", ctypes.c_uint64),
        ("clauses", ctypes.POINTER(Clause)),
        ("num_clauses", ctypes.c_uint64),
    ]


class Solution(ctypes.Structure):
    _fields_ = [("variables", ctypes.POINTER(ctypes.c_uint8)), ("num_variables", ctypes.c_uint64)]


class Error(ctypes.Structure):
    pass


ReleaseFn = ctypes.CFUNCTYPE(None, ctypes.POINTER(Error))
Error._fields_ = [("message", ctypes.c_char_p), ("release", ReleaseFn)]

# ctypes callbacks cannot return pointer types; the save returns a zun_error * as an address.
SaveFn = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(Solution))


class SaveCallback(ctypes.Structure):
    _fields_ = [("save", SaveFn), ("context", ctypes.c_void_p)]


# The layouts the header asserts; a mismatch here would corrupt every call.
assert ctypes.sizeof(Clause) == 16 and ctypes.sizeof(Challenge) == 56
assert Challenge.num_variables.offset == 32 and Challenge.clauses.offset == 40
assert ctypes.sizeof(Solution) == 16 and ctypes.sizeof(Error) == 16
assert ctypes.sizeof(SaveCallback) == 16


def bind(library):
    """Declares the argument and result types of the plug-in's exported functions."""
    library.entry_point.argtypes = [
        ctypes.POINTER(Challenge),
        ctypes.POINTER(SaveCallback),
        ctypes.c_void_p,
        ctypes.c_size_t,
    ]
    library.entry_point.restype = ctypes.POINTER(Error)
    library.zun_abi_version.argtypes = []
    library.zun_abi_version.restype = ctypes.c_uint32
    return library
