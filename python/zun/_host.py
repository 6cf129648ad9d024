"""The host library (libzun_host.so, the C ABI of zun/host.h) through ctypes: the zun command's
own formula reader, runs in a worker process, assignment check and refutation."""

import atexit
import ctypes
import os
import threading
from pathlib import Path
from typing import Dict, List, Optional

from ._plugin_location import default_host_library_path

ABI_VERSION = 3  # the version that added zun_host_generate; a later library serves too


class Error(ctypes.Structure):
    pass


_Release = ctypes.CFUNCTYPE(None, ctypes.POINTER(Error))
Error._fields_ = [("message", ctypes.c_char_p), ("release", _Release)]


class FormulaInfo(ctypes.Structure):
    _fields_ = [
        ("seed", ctypes.c_uint8 * 32),
        ("num_variables", ctypes.c_uint64),
        ("num_clauses", ctypes.c_uint64),
        ("num_literals", ctypes.c_uint64),
        ("json", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
    ]


class Check(ctypes.Structure):
    _fields_ = [("unsatisfied_clauses", ctypes.c_uint64), ("first_unsatisfied", ctypes.c_uint64)]


class RunOptions(ctypes.Structure):
    _fields_ = [
        ("seed", ctypes.c_uint8 * 32),
        ("fuel", ctypes.c_int64),
        ("hyperparameters", ctypes.c_char_p),
        ("hyperparameters_size", ctypes.c_uint64),
        ("has_hyperparameters", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
        ("timeout_seconds", ctypes.c_double),
        ("interrupt_signals", ctypes.c_uint64),
    ]


class RunCounts(ctypes.Structure):
    _fields_ = [
        ("outcome", ctypes.c_uint32),
        ("signal", ctypes.c_int32),
        ("has_exit_status", ctypes.c_uint32),
        ("exit_status", ctypes.c_int32),
        ("saves", ctypes.c_uint64),
        ("malformed_saves", ctypes.c_uint64),
        ("has_solution", ctypes.c_uint32),
        ("solution_well_formed", ctypes.c_uint32),
        ("solution_unsatisfied", ctypes.c_uint64),
        ("fuel_budget", ctypes.c_int64),
        ("has_fuel_remaining", ctypes.c_uint32),
        ("has_signature", ctypes.c_uint32),
        ("fuel_remaining", ctypes.c_int64),
        ("signature", ctypes.c_uint64),
        ("has_memory", ctypes.c_uint32),
        ("has_call_seconds", ctypes.c_uint32),
        ("memory_current", ctypes.c_int64),
        ("memory_total", ctypes.c_int64),
        ("memory_max", ctypes.c_int64),
        ("wall_seconds", ctypes.c_double),
        ("call_seconds", ctypes.c_double),
        ("cpu_seconds", ctypes.c_double),
        ("max_rss_bytes", ctypes.c_uint64),
    ]


# The layouts the header asserts; a mismatch would corrupt every call.
assert ctypes.sizeof(FormulaInfo) == 64 and ctypes.sizeof(Check) == 16
assert ctypes.sizeof(RunOptions) == 80 and RunOptions.timeout_seconds.offset == 64
assert ctypes.sizeof(RunCounts) == 144 and RunCounts.fuel_budget.offset == 48

TEXT_ERROR, TEXT_STDOUT, TEXT_STDERR = 0, 1, 2
INTERRUPTED = 8  # ZUN_HOST_INTERRUPTED
_p = ctypes.c_void_p
_u64 = ctypes.c_uint64
_ErrorPointer = ctypes.POINTER(Error)
_SIGNATURES = {  # name: result type, argument types
    "zun_host_abi_version": (ctypes.c_uint32, []),
    "zun_host_formula_read": (_ErrorPointer, [ctypes.c_char_p, _u64, ctypes.POINTER(_p)]),
    "zun_host_formula_new": (_ErrorPointer, [_u64, _p, _u64, _p, _u64, ctypes.POINTER(_p)]),
    "zun_host_generate": (_ErrorPointer, [ctypes.c_char_p, _u64, _u64,
                                          ctypes.POINTER(ctypes.c_uint32), ctypes.POINTER(_p)]),
    "zun_host_formula_info_of": (None, [_p, ctypes.POINTER(FormulaInfo)]),
    "zun_host_formula_clauses": (None, [_p, _p, _p]),
    "zun_host_formula_free": (None, [_p]),
    "zun_host_check_assignment": (_ErrorPointer, [_p, _p, _u64, ctypes.c_uint32,
                                                  ctypes.POINTER(Check)]),
    "zun_host_refuted_by_propagation": (_ErrorPointer, [_p, ctypes.POINTER(ctypes.c_uint32)]),
    "zun_host_propagate": (_ErrorPointer, [_p, _p, _u64, ctypes.POINTER(ctypes.c_uint32), _p,
                                           _u64, ctypes.POINTER(_u64)]),
    "zun_host_plugin_open": (_ErrorPointer, [ctypes.c_char_p, ctypes.POINTER(_p)]),
    "zun_host_plugin_free": (None, [_p]),
    "zun_host_plugin_waiting_pid": (ctypes.c_int32, [_p]),
    "zun_host_plugin_spare_pid": (ctypes.c_int32, [_p]),
    "zun_host_plugin_spare_pids": (ctypes.c_uint32, [_p, _p, ctypes.c_uint32]),
    "zun_host_cancel_new": (_ErrorPointer, [ctypes.POINTER(_p)]),
    "zun_host_cancel_request": (None, [_p]),
    "zun_host_cancel_free": (None, [_p]),
    "zun_host_outcome_name": (ctypes.c_char_p, [ctypes.c_uint32]),
    "zun_host_run_challenge": (_ErrorPointer, [_p, _p, ctypes.POINTER(RunOptions), _p,
                                               ctypes.POINTER(_p)]),
    "zun_host_run_counts_of": (None, [_p, ctypes.POINTER(RunCounts)]),
    "zun_host_run_solution": (_p, [_p]),
    "zun_host_run_text": (_p, [_p, ctypes.c_uint32, ctypes.POINTER(_u64)]),
    "zun_host_run_free": (None, [_p]),
}

_loaded: Optional[ctypes.CDLL] = None
_lock = threading.Lock()


def library() -> ctypes.CDLL:
    """The host library, loaded once and checked: the one default_host_library_path() names."""
    global _loaded
    if _loaded is not None:  # loaded once, never unloaded: no lock needed to read it
        return _loaded
    with _lock:
        if _loaded is None:
            path = default_host_library_path()
            loaded = ctypes.CDLL(str(path))
            loaded.zun_host_abi_version.restype = ctypes.c_uint32
            version = loaded.zun_host_abi_version()
            if version < ABI_VERSION:
                raise OSError(
                    f"{path} is built for host ABI version {version}; this module needs "
                    f"{ABI_VERSION} or later"
                )
            for name, (result, arguments) in _SIGNATURES.items():
                function = getattr(loaded, name)
                function.restype, function.argtypes = result, arguments
            _loaded = loaded
        return _loaded


class HostError(OSError):
    """What a host call refused, in the command's words: a plug-in that cannot be loaded, a
    worker that cannot be started (the module turns the other refusals into the errors its
    callers expect)."""


def check(error) -> None:
    """Raises HostError with the message of a returned zun_error, after releasing it."""
    if not error:
        return
    message = (error.contents.message or b"").decode(errors="replace")
    error.contents.release(error)
    raise HostError(message)


class Formula:
    """A formula held by the host library, freed with this object."""

    def __init__(self, handle: int):
        self.handle = handle

    def __del__(self):
        if self.handle and _loaded is not None:
            _loaded.zun_host_formula_free(self.handle)
            self.handle = None

    def info(self) -> FormulaInfo:
        info = FormulaInfo()
        library().zun_host_formula_info_of(self.handle, ctypes.byref(info))
        return info


class Plugin:
    """A plug-in loaded by the host library, with the waiting worker that forks its runs."""

    def __init__(self, path: Path):
        handle = _p()
        check(library().zun_host_plugin_open(os.fsencode(path), ctypes.byref(handle)))
        self.handle = handle.value
        self.path = path

    def free(self) -> None:
        if self.handle:
            library().zun_host_plugin_free(self.handle)
            self.handle = None

    def waiting_pid(self) -> int:
        return library().zun_host_plugin_waiting_pid(self.handle)

    def spare_pid(self) -> int:
        return library().zun_host_plugin_spare_pid(self.handle)

    def spare_pids(self) -> List[int]:
        """Every run's worker forked ahead and announced, the next first."""
        room = 4
        pids = (ctypes.c_int32 * room)()
        count = library().zun_host_plugin_spare_pids(self.handle, pids, room)
        return list(pids[: min(count, room)])


_plugins: Dict[str, Plugin] = {}  # by the file's real path
_named: Dict[str, Plugin] = {}  # by the path a caller named, as it was resolved the first time


def plugin(path: Path) -> Plugin:
    """The loaded plug-in of path, shared by every call and Solver that names the same file."""
    named = _named.get(os.fspath(path))
    if named is not None:
        return named
    key = os.path.realpath(path)
    with _lock:
        loaded = _plugins.get(key)
    if loaded is None:
        loaded = Plugin(Path(key))
        with _lock:
            loaded = _plugins.setdefault(key, loaded)
    _named[os.fspath(path)] = loaded
    return loaded


@atexit.register
def _end_waiting_workers() -> None:
    for loaded in _plugins.values():
        loaded.free()
