"""The worker process: one plug-in call in a forked child, so that whatever the call does to its
process (fuel exhaustion exits, a crash, a hang) the caller survives it and can say what happened.

The child reports over a result pipe of its own, never on the plug-in's standard output, in
records of a tag byte, a little-endian u64 length and that many bytes:
  S  one saved assignment, one byte per variable (length ~0: a save of the wrong length, sent
     without its bytes; the length is the plug-in's word and nothing is read on it)
  M  the save just sent holds a value other than 0 and 1
  E  the error message entry_point returned
  D  the counters after the call returned (fuel remaining, signature, the memory counters)
  X  the same counters, read when the process exits during the call (fuel exhaustion exits from
     inside the plug-in; the C exit handlers still run)
  F  why the worker could not make the call
Only the last save is kept by the caller, received into storage of its final size.
"""

import ctypes
import fcntl
import os
import selectors
import signal
import struct
import sys
import threading
import time
from typing import Callable, Dict, List, Optional, Tuple

from . import _abi

OUTPUT_LIMIT = 1 << 20  # the bytes kept of each of the worker's output streams: its last ones
COUNTERS = struct.Struct("<qQqqq")  # fuel remaining, signature, memory current, total, max
_HEADER = struct.Struct("<cQ")
_MALFORMED = 2**64 - 1  # the length of a save sent without its bytes
_PR_SET_PDEATHSIG = 1
_LONGEST_WAIT = 3600.0  # seconds per select(); a far deadline is reached in steps
_CHUNK = 1 << 16


def write_all(fd: int, data) -> None:
    view = memoryview(data).cast("B")
    while view:
        view = view[os.write(fd, view[: 1 << 30]) :]


def send(fd: int, tag: bytes, payload=b"") -> None:
    write_all(fd, _HEADER.pack(tag, len(payload)))
    write_all(fd, payload)


# ---- the child ------------------------------------------------------------------------------


class _HostError:
    """A zun_error the save callback returns; the plug-in releases it, which frees nothing here:
    it lives as long as the worker."""

    kept = []  # every one made, so that none is collected while the plug-in holds it

    def __init__(self, text: str):
        self.release = _abi.ReleaseFn(lambda error: None)
        self.error = _abi.Error(text.encode(), self.release)
        _HostError.kept.append(self)

    @classmethod
    def address(cls, text: str) -> int:
        return ctypes.addressof(cls(text).error)


_SCAN = 1 << 20  # bytes of a save checked for values above 1 at a time


def save_function(n: int, result_fd: int):
    """The save callback's body, with the command's rules: a save of n bytes is sent on
    result_fd, read in place by its size_t length, then refused if a value is not 0 or 1; a save
    of another length, or without bytes, is sent as a mark without them and refused."""

    def save(context, solution):
        try:
            contents = solution.contents if solution else None
            if contents is None or (not contents.variables and contents.num_variables):
                write_all(result_fd, _HEADER.pack(b"S", _MALFORMED))
                return _HostError.address("host: the saved solution has no variable bytes")
            count = contents.num_variables
            if count != n:
                write_all(result_fd, _HEADER.pack(b"S", _MALFORMED))
                return _HostError.address(
                    f"host: the saved solution has {count} variables; the challenge has {n}"
                )
            write_all(result_fd, _HEADER.pack(b"S", n))
            if not n:
                return None
            address = ctypes.cast(contents.variables, ctypes.c_void_p).value
            values = memoryview((ctypes.c_char * n).from_address(address)).cast("B")
            write_all(result_fd, values)
            for start in range(0, n, _SCAN):
                piece = values[start : start + _SCAN]
                if piece.tobytes().translate(None, b"\x00\x01"):
                    send(result_fd, b"M")
                    at = next(i for i, value in enumerate(piece) if value > 1)
                    return _HostError.address(
                        f"host: variable {start + at + 1} of the saved solution is "
                        f"{piece[at]}, not 0 or 1"
                    )
            return None
        except OSError:
            return _HostError.address("host: the result channel is closed")

    return save


def call_plugin(path, challenge, text: Optional[bytes], budget: int, result_fd: int) -> None:
    """Runs in the child: loads the plug-in, calls entry_point once, reports on result_fd."""
    library = _abi.bind(ctypes.CDLL(str(path), mode=os.RTLD_NOW | os.RTLD_LOCAL))
    version = library.zun_abi_version()
    if version != _abi.ABI_VERSION:
        send(result_fd, b"F", f"{path} speaks ABI {version}, not {_abi.ABI_VERSION}".encode())
        return
    fuel = ctypes.c_int64.in_dll(library, "__fuel_remaining")
    globals_ = (
        fuel,
        ctypes.c_uint64.in_dll(library, "__runtime_signature"),
        ctypes.c_int64.in_dll(library, "__curr_memory_usage"),
        ctypes.c_int64.in_dll(library, "__total_memory_usage"),
        ctypes.c_int64.in_dll(library, "__max_memory_usage"),
    )
    fuel.value = budget
    in_call = [False]

    def report_exit_during_call(_):
        if in_call[0]:
            in_call[0] = False
            send(result_fd, b"X", COUNTERS.pack(*(g.value for g in globals_)))

    libc = ctypes.CDLL(None)
    # atexit() itself is not exported by the C library; it is this call with no DSO handle.
    exit_handler = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(report_exit_during_call)
    libc.__cxa_atexit(exit_handler, None, None)
    save = _abi.SaveFn(save_function(challenge.num_variables, result_fd))
    callback = _abi.SaveCallback(save, None)
    block, size = None, 0
    if text is not None:
        libc.malloc.restype = ctypes.c_void_p
        libc.malloc.argtypes = [ctypes.c_size_t]
        size = len(text)
        block = libc.malloc(max(size, 1))  # the plug-in takes it over and releases it
        if not block:
            raise MemoryError("malloc failed for the hyperparameter text")
        ctypes.memmove(block, text, size)
    in_call[0] = True
    error = library.entry_point(ctypes.byref(challenge), ctypes.byref(callback), block, size)
    in_call[0] = False
    counters = COUNTERS.pack(*(g.value for g in globals_))
    if error:
        send(result_fd, b"E", bytes(error.contents.message or b"(no message)"))
        if error.contents.release:
            error.contents.release(error)
    send(result_fd, b"D", counters)


# ---- the caller -----------------------------------------------------------------------------


class Results:
    """The result channel taken apart as it arrives: the last save, the other records."""

    def __init__(self):
        self.saves = 0
        self.malformed_saves = 0  # of the wrong length, or with a value other than 0 and 1
        self.last_save: Optional[bytearray] = None  # None: no save, or a malformed last one
        self.records: List[Tuple[bytes, bytes]] = []  # E, D, X, F in arrival order
        self._header = bytearray()
        self._tag = b""
        self._payload: Optional[bytearray] = None
        self._filled = 0

    def take(self, chunk: bytes) -> None:
        view = memoryview(chunk)
        while view:
            if self._payload is None:
                need = _HEADER.size - len(self._header)
                self._header += view[:need]
                view = view[need:]
                if len(self._header) < _HEADER.size:
                    return
                self._tag, length = _HEADER.unpack(self._header)
                self._header.clear()
                if self._tag == b"S" and length == _MALFORMED:
                    self.saves += 1
                    self.malformed_saves += 1
                    self.last_save = None
                    continue
                self._payload, self._filled = bytearray(length), 0
            taken = min(len(view), len(self._payload) - self._filled)
            self._payload[self._filled : self._filled + taken] = view[:taken]
            self._filled += taken
            view = view[taken:]
            if self._filled == len(self._payload):
                self._complete()

    def _complete(self):
        payload, self._payload = self._payload, None
        if self._tag == b"S":
            self.saves += 1
            self.last_save = payload
        elif self._tag == b"M":
            self.malformed_saves += 1
        else:
            self.records.append((self._tag, bytes(payload)))

    def complete(self) -> bool:
        """Whether the channel ended between records (a dying worker may cut one short)."""
        return self._payload is None and not self._header


class Stop:
    """Ends a running worker from another thread: a flag and a pipe its collector watches."""

    def __init__(self):
        self.requested = False
        self._lock = threading.Lock()  # no write into a pipe closed (and its number reused)
        self._read, self._write = os.pipe()
        os.set_blocking(self._read, False)
        os.set_blocking(self._write, False)

    def request(self) -> None:
        with self._lock:
            self.requested = True
            if self._write is not None:
                try:
                    os.write(self._write, b"!")
                except BlockingIOError:
                    pass  # full: the collector has been woken already

    def clear(self) -> None:
        with self._lock:
            self.requested = False
            try:
                while self._read is not None and os.read(self._read, 4096):
                    pass
            except BlockingIOError:
                pass

    def fileno(self) -> int:
        return self._read

    def close(self) -> None:
        with self._lock:
            for fd in (self._read, self._write):
                if fd is not None:
                    os.close(fd)
            self._read = self._write = None


class WorkerEnd:
    """How a worker ended and what it reported."""

    def __init__(self):
        self.results = Results()
        self.output = b""  # its standard output, the last OUTPUT_LIMIT bytes
        self.errors = b""  # its standard error, likewise
        self.status = 0  # as from waitpid
        self.timed_out = False
        self.interrupted = False


def run_worker(
    body: Callable[[int], None], timeout: Optional[float], stop: Optional[Stop] = None
) -> WorkerEnd:
    """Forks, runs body(result_fd) in the child with its standard output and error on pipes of
    their own, and collects everything until the child has ended. The child dies with this
    process (PR_SET_PDEATHSIG); it is killed at the timeout (seconds, None or inf: none) or when
    stop is requested. Standard error is passed on to ours as it arrives."""
    pipes = [os.pipe() for _ in range(3)]  # result, output, errors
    sys.stdout.flush()
    sys.stderr.flush()
    ctypes.CDLL(None).fflush(None)  # nothing of ours may be flushed twice by the child's exit
    parent = os.getpid()
    pid = os.fork()
    if pid == 0:
        _child(body, parent, pipes)
    for _, write in pipes:
        os.close(write)
    (result_r, _), (output_r, _), (errors_r, _) = pipes
    end = WorkerEnd()
    try:
        _collect(pid, end, result_r, output_r, errors_r, timeout, stop)
    except BaseException:  # interrupted (Ctrl-C, say): the worker must not outlive the call
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        raise
    finally:
        for read, _ in pipes:
            os.close(read)
    _, end.status = os.waitpid(pid, 0)
    return end


def _child(body, parent, pipes):
    """The child's whole life: it never returns into the caller's code."""
    code = 0
    result_w = pipes[0][1]
    try:
        # Dies with the caller, even one killed by SIGKILL; a caller that died before the call
        # took effect has already left this process to another parent.
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != parent:
            os._exit(71)
        # Standard input from /dev/null, the output pipes as 1 and 2, the result channel as 3,
        # and nothing else of the caller's left open (its files, sockets, other workers' pipes),
        # as subprocess's close_fds does. Moved out of the way first: a caller that had closed
        # its standard streams got pipes numbered 0 to 2.
        null = os.open(os.devnull, os.O_RDONLY)
        wanted = [null, pipes[1][1], pipes[2][1], result_w]
        moved = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in wanted]
        for target, fd in enumerate(moved):
            os.dup2(fd, target)
        result_w = 3
        os.closerange(4, os.sysconf("SC_OPEN_MAX"))
        body(result_w)
    except BaseException as failure:
        try:
            send(result_w, b"F", f"worker failed: {failure!r}".encode())
        finally:
            code = 70
    finally:
        os._exit(code)


def _forward(fd, data):
    """Passes the worker's standard error on to ours, as it did when the worker wrote there
    itself; a closed or broken standard error loses it as it would have then."""
    try:
        write_all(fd, data)
    except OSError:
        pass


def _collect(pid, end, result_r, output_r, errors_r, timeout, stop):
    """Reads the pipes until the worker closes them, killing it at the timeout or the stop."""
    buffers: Dict[int, bytearray] = {output_r: bytearray(), errors_r: bytearray()}
    deadline = None if timeout is None or timeout == float("inf") else time.monotonic() + timeout
    open_pipes = 3

    def kill():
        nonlocal deadline
        os.kill(pid, signal.SIGKILL)
        deadline = None  # the pipes close when it dies; read what is left

    with selectors.DefaultSelector() as selector:
        for fd in (result_r, output_r, errors_r):
            selector.register(fd, selectors.EVENT_READ)
        if stop is not None:  # a stop requested before this point left a byte in its pipe
            selector.register(stop.fileno(), selectors.EVENT_READ)
        while open_pipes:
            wait = None
            if deadline is not None:
                wait = min(max(deadline - time.monotonic(), 0), _LONGEST_WAIT)
            events = selector.select(wait)
            if not events and deadline is not None and time.monotonic() >= deadline:
                end.timed_out = True
                kill()
                continue
            for key, _ in events:
                if stop is not None and key.fd == stop.fileno():
                    selector.unregister(key.fd)
                    if not end.timed_out and not end.interrupted:
                        end.interrupted = True
                        kill()
                    continue
                chunk = os.read(key.fd, _CHUNK)
                if not chunk:
                    selector.unregister(key.fd)
                    open_pipes -= 1
                    continue
                if key.fd == result_r:
                    end.results.take(chunk)
                    continue
                if key.fd == errors_r:
                    _forward(2, chunk)
                buffer = buffers[key.fd]
                buffer += chunk
                if len(buffer) > 2 * OUTPUT_LIMIT:
                    del buffer[:-OUTPUT_LIMIT]
    end.output, end.errors = (bytes(buffers[fd][-OUTPUT_LIMIT:]) for fd in (output_r, errors_r))
