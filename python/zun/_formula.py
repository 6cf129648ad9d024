"""Formulas: the record read_dimacs and generate return, the files the host library reads, and
CNF, shaped like pysat.formula.CNF."""

import array
import ctypes
import os
import threading
from typing import BinaryIO, Iterable, List, Optional, Union

from . import _arguments, _host

DEFAULT_TEXT_LIMIT = 8 << 30  # decompressed bytes read at the most, as the command's default
_CHUNK = 1 << 20


class Formula:
    """A formula in conjunctive normal form.

    clauses: each a list of non-zero ints, +v for variable v true and -v for false.
    num_variables: the variables are 1 to num_variables (a DIMACS header may declare more than
    the clauses name; the solver sees them all). seed: the 32 bytes of the challenge seed for a
    generated formula or a JSON challenge (pass it on as solve(..., seed=formula.seed) to run
    the challenge that `zun solve` runs); None for a DIMACS file.

    A formula read_dimacs returns makes its lists of clauses only when they are first asked for:
    until then zun.solve and zun.Solver hand the host library the formula it read.
    """

    def __init__(
        self, clauses: Optional[List[List[int]]], num_variables: int, seed: Optional[bytes] = None
    ) -> None:
        self._clauses = clauses
        self.num_variables = num_variables
        self.seed = seed
        self._host: Optional["_host.Formula"] = None

    @property
    def clauses(self) -> List[List[int]]:
        """The clauses as lists of ints."""
        if self._clauses is None:
            self._clauses = _clauses_of(self._host)
        return self._clauses

    @clauses.setter
    def clauses(self, clauses: List[List[int]]) -> None:
        self._clauses = clauses

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Formula):
            return NotImplemented
        return (self.clauses, self.num_variables, self.seed) == (
            other.clauses, other.num_variables, other.seed
        )

    def __repr__(self) -> str:
        return (f"Formula(clauses={self.clauses!r}, num_variables={self.num_variables!r}, "
                f"seed={self.seed!r})")


def host_formula_of(formula: Formula) -> Optional["_host.Formula"]:
    """The host library's formula that formula was read into, while its clauses have not been
    made into lists (which the caller may then have changed); else None."""
    return formula._host if formula._clauses is None else None


PathOrFile = Union[str, bytes, "os.PathLike[str]", BinaryIO]


def read_dimacs(path_or_file: PathOrFile, *, limit: int = DEFAULT_TEXT_LIMIT) -> Formula:
    """Reads a formula as `zun solve FILE` reads it, by the same code: DIMACS CNF (plain, gzip,
    xz, bzip2 or zstd, told apart by the first bytes) or the JSON challenge form of
    `zun generate --format json`, from a path or an open binary file.

    DIMACS is taken as the command takes it: comment lines ('c' first) anywhere, one
    "p cnf V C" header before the first clause, clauses that span lines or share one, LF, CRLF
    or CR line ends, a UTF-8 byte-order mark, leading zeros in a literal, and the "%" line that
    ends the classic benchmark files. V may be at most 2**31 - 1, every literal must name a
    variable 1..V, every clause must end with 0, exactly C clauses must be present.

    limit: the decompressed bytes read at the most (default 8 GiB, the command's
    --max-input-bytes), an int of at least 0.
    Raises OSError when the file cannot be opened or read, ValueError ("NAME:LINE: what is
    wrong") for text that is not such a formula, compressed data that is damaged, or a bad limit.
    """
    if isinstance(limit, bool) or _arguments.as_int(limit) is None:
        raise TypeError(f"limit must be an int of bytes, not {type(limit).__name__}")
    limit = _arguments.check_count(
        "limit", limit, 0, _arguments.UINT64_MAX, " (the bytes of text read at the most)"
    )
    if isinstance(path_or_file, (str, bytes, os.PathLike)):
        name = os.fsdecode(path_or_file)
        if name != "-":
            _refuse_unreadable(name)
        return from_host(_read_path(os.fsencode(path_or_file), limit, name, name))
    if not hasattr(path_or_file, "read"):
        raise TypeError("read_dimacs takes a path or a binary file object")
    name = getattr(path_or_file, "name", None)
    return from_host(_read_stream(path_or_file, name if isinstance(name, str) else "<stream>",
                                   limit))


def _refuse_unreadable(name: str) -> None:
    """Raises the OSError (FileNotFoundError, IsADirectoryError, PermissionError, ...) that
    opening name would, without opening it (a FIFO would wait for a writer)."""
    status = os.stat(name)
    if os.path.isdir(name):
        raise IsADirectoryError(21, "Is a directory", name)
    if not os.access(name, os.R_OK, effective_ids=os.access in os.supports_effective_ids):
        raise PermissionError(13, "Permission denied", name)
    del status


def _read_path(path: bytes, limit: int, shown: str, name: str) -> "_host.Formula":
    handle = ctypes.c_void_p()
    try:
        _host.check(_host.library().zun_host_formula_read(path, limit, ctypes.byref(handle)))
    except _host.HostError as refused:
        message = str(refused).replace("the most --max-input-bytes allows", "the most limit= allows")
        if name != shown and message.startswith(name):
            message = shown + message[len(name):]
        if message.startswith(f"{shown}: cannot open") or message.startswith(f"{shown}: cannot read: "
                                                                              "Is a directory"):
            raise OSError(message) from None
        raise ValueError(message) from None
    return _host.Formula(handle.value)


def _read_stream(file: BinaryIO, shown: str, limit: int) -> "_host.Formula":
    """A file object's bytes through a pipe that the host library reads as a file, so they are
    read, decompressed and bounded as a file's are."""
    read_end, write_end = os.pipe()
    failure: List[BaseException] = []

    def feed() -> None:
        try:
            with open(write_end, "wb", closefd=True) as pipe:
                while True:
                    chunk = file.read(_CHUNK)
                    if not chunk:
                        return
                    if not isinstance(chunk, (bytes, bytearray, memoryview)):
                        raise TypeError("read_dimacs takes a binary file object (its read() "
                                        f"gave {type(chunk).__name__})")
                    pipe.write(chunk)
        except BrokenPipeError:  # the reader stopped early: a fault, a '%' line or the limit
            pass
        except BaseException as error:  # said in the caller's thread, below
            failure.append(error)

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    refused: Optional[ValueError] = None
    try:
        name = f"/dev/fd/{read_end}"
        formula = _read_path(os.fsencode(name), limit, shown, name)
    except ValueError as said:
        refused = said
    finally:
        os.close(read_end)  # a feeder still writing now meets a broken pipe and ends
        feeder.join()
    if failure:  # what the file object did comes first: it is the cause of what the reader saw
        raise failure[0]
    if refused is not None:
        raise refused
    return formula


def from_host(formula: "_host.Formula", seed: Optional[bytes] = None) -> Formula:
    """The host's formula, its lists of clauses made when first asked for; its seed is seed, or
    a JSON challenge's own."""
    info = formula.info()
    if seed is None and info.json:
        seed = bytes(info.seed)
    read = Formula(None, info.num_variables, seed)
    read._host = formula
    return read


def _clauses_of(formula: "_host.Formula") -> List[List[int]]:
    """The host's formula as lists of ints."""
    info = formula.info()
    literals = array.array("i", bytes(4 * info.num_literals))
    lengths = array.array("Q", bytes(8 * info.num_clauses))
    _host.library().zun_host_formula_clauses(
        formula.handle, literals.buffer_info()[0], lengths.buffer_info()[0]
    )
    values = literals.tolist()
    width = lengths[0] if lengths else 0
    if width and lengths.count(width) == len(lengths):
        return [values[start : start + width] for start in range(0, len(values), width)]
    clauses: List[List[int]] = []
    start = 0
    for length in lengths:
        clauses.append(values[start : start + length])
        start += length
    return clauses


class CNF:
    """A formula as pysat.formula.CNF holds it: clauses (lists of ints) and nv, the largest
    variable.

        formula = zun.CNF(from_file="uf50-01.cnf")
        with zun.Solver(bootstrap_with=formula) as solver: ...

    from_file: a path or binary file read with read_dimacs (nv is then the header's variable
    count, which may exceed the largest variable the clauses name); from_clauses: clauses to
    start with.
    """

    def __init__(
        self,
        from_file: Optional[PathOrFile] = None,
        from_clauses: Iterable[Iterable[int]] = (),
    ) -> None:
        self.formula: Optional[Formula] = None  # as read, until the clauses are asked for
        self._clauses: List[List[int]] = []
        self.nv = 0
        if from_file is not None:
            self.formula = read_dimacs(from_file)
            self.nv = self.formula.num_variables
        self.extend(from_clauses)

    @property
    def clauses(self) -> List[List[int]]:
        """The clauses, as lists of ints (a list the caller may change)."""
        if self.formula is not None:
            self._clauses = self.formula.clauses + self._clauses
            self.formula = None
        return self._clauses

    @clauses.setter
    def clauses(self, clauses: List[List[int]]) -> None:
        self.formula = None
        self._clauses = clauses

    def append(self, clause: Iterable[int]) -> None:
        """Adds one clause; nv grows to its largest variable."""
        literals = list(clause)
        self.clauses.append(literals)
        self.nv = max(self.nv, max((abs(_arguments.as_int(l) or 0) for l in literals), default=0))

    def extend(self, clauses: Iterable[Iterable[int]]) -> None:
        """Adds every clause of clauses."""
        for clause in clauses:
            self.append(clause)
