"""zun.read_dimacs: DIMACS CNF files, plain or compressed (gzip, xz, bz2, zstd, told apart by
their first bytes), read as the zun command reads them, streamed so that memory follows the
formula and not the file."""

import bz2
import importlib
import io
import lzma
import os
import re
import zlib
from typing import BinaryIO, Iterator, List, Optional, Union

from ._formula import Formula

MAX_VARIABLES = 2**31 - 1  # the largest variable a 32-bit literal can name
LONGEST_LINE = 1 << 20  # a comment, blank or header line, or a word, beyond this is refused
DEFAULT_TEXT_LIMIT = 8 << 30  # decompressed bytes read at the most, unless told otherwise
_CHUNK = 1 << 20
_BOM = b"\xef\xbb\xbf"
_BLANKS = b" \t\r\f\v"
_SIGN_WITHOUT_NUMBER = re.compile(rb"-(?!0*[1-9])")  # "-" not before a non-zero number
_ZLIB_PREFIX = re.compile(r"^Error -?\d+ while decompressing data: ")
_HUGE_WORD = re.compile(rb"\S{%d,}" % (LONGEST_LINE + 1))
# A word that is not a literal: anything but an optional '-' and decimal digits, and "-0".
_NOT_A_LITERAL = re.compile(rb"(?<!\S)(?:(?!-?[0-9]+(?!\S))\S+|-0+(?!\S))")
# First bytes, name, and a new decompressor of one member or stream (zstd: see _zstd_chunks).
_FORMATS = (
    (b"\x1f\x8b", "gzip", lambda: zlib.decompressobj(16 + zlib.MAX_WBITS)),
    (b"\xfd7zXZ\x00", "xz", lambda: lzma.LZMADecompressor(lzma.FORMAT_XZ)),
    (b"BZh", "bzip2", bz2.BZ2Decompressor),
    (b"\x28\xb5\x2f\xfd", "zstd", lambda: _zstd_decompressor()),
)


def read_dimacs(
    path_or_file: Union[str, "os.PathLike[str]", BinaryIO], *, limit: int = DEFAULT_TEXT_LIMIT
) -> Formula:
    """Reads a DIMACS CNF formula from a path or an open binary file (plain, gzip, xz, bz2 or
    zstd, told apart by the first bytes; zstd needs the compression.zstd module of Python 3.14
    or the zstandard package).

    Accepted as the zun command accepts it: comment lines ('c' first) anywhere, one
    "p cnf V C" header before the first clause, clauses that span lines or share one, LF, CRLF
    or CR line ends, a UTF-8 byte-order mark, leading zeros in a literal, and the "%" line that
    ends the classic benchmark files. V may be at most 2**31 - 1, every literal must name a
    variable 1..V, every clause must end with 0, exactly C clauses must be present.

    limit: the decompressed bytes read at the most (default 8 GiB). A comment or blank line of
    more than 1 MiB is refused rather than held.
    Raises OSError when the file cannot be read, ValueError ("NAME:LINE: what is wrong") for
    text that is not such a formula or compressed data that is damaged, and ImportError for
    zstd data without a zstd module.
    """
    if isinstance(limit, bool) or not isinstance(limit, int) or limit < 0:
        raise TypeError(f"limit must be a non-negative int, not {limit!r}")
    if isinstance(path_or_file, (str, bytes, os.PathLike)):
        name = os.fsdecode(path_or_file)
        with open(path_or_file, "rb") as file:
            return _read(file, name, limit)
    if not hasattr(path_or_file, "read"):
        raise TypeError("read_dimacs takes a path or a binary file object")
    name = getattr(path_or_file, "name", None)
    return _read(path_or_file, name if isinstance(name, str) else "<stream>", limit)


def _read(file, name: str, limit: int) -> Formula:
    raw = file if hasattr(file, "peek") else io.BufferedReader(_Binary(file, name))
    start = raw.peek(8)[:8]
    chunks = _plain_chunks(raw)
    for magic, form, new in _FORMATS:
        if start.startswith(magic):
            chunks = _inflate(raw, name, form, magic, new)
            break
    parser = _Parser(name)
    total = 0
    for chunk in chunks:
        total += len(chunk)
        if total > limit:
            raise ValueError(f"{name}: the text goes on past {limit} bytes, the most limit= allows")
        parser.feed(chunk)
    return parser.finish()


def _plain_chunks(raw) -> Iterator[bytes]:
    while True:
        chunk = raw.read(_CHUNK)
        if not chunk:
            return
        yield chunk


def _inflate(raw, name: str, form: str, magic: bytes, new) -> Iterator[bytes]:
    """The decompressed text, a chunk of at most _CHUNK bytes at a time whatever the ratio, over
    every member (gzip), stream (xz, bzip2) or frame (zstd); anything else after the last one is
    refused, but for the zero bytes of xz stream padding, in fours."""
    decompressor, pending, full = new(), b"", False
    while True:
        if decompressor.eof:
            rest, padding = decompressor.unused_data + pending, 0
            while len(rest) < len(magic) or (form == "xz" and rest.startswith(b"\0")):
                if form == "xz" and rest.startswith(b"\0"):
                    stripped = rest.lstrip(b"\0")
                    padding, rest = padding + len(rest) - len(stripped), stripped
                    continue
                more = raw.read(_CHUNK)
                if not more:
                    break
                rest += more
            if padding % 4:
                raise ValueError(f"{name}: cannot read: damaged xz data (stream padding not a "
                                 "multiple of 4 bytes)")
            if not rest:
                return
            if not rest.startswith(magic):
                raise ValueError(f"{name}: cannot read: trailing data after the {form} data")
            decompressor, pending, full = new(), rest, False
            continue
        if not pending and getattr(decompressor, "needs_input", not full):
            pending = raw.read(_CHUNK)
            if not pending:
                raise ValueError(f"{name}: cannot read: the compressed data ends early")
        try:
            out = decompressor.decompress(pending, _CHUNK)
        except MemoryError:
            raise
        except Exception as failure:  # zlib.error, LZMAError, OSError, ZstdError, ...
            reason = _ZLIB_PREFIX.sub("", str(failure))  # zlib's reason, as the command gives it
            raise ValueError(f"{name}: cannot read: damaged {form} data ({reason})") from None
        # zlib keeps what it did not take; the others buffer it and ask for no input until done.
        pending = getattr(decompressor, "unconsumed_tail", b"")
        full = len(out) == _CHUNK
        if out:
            yield out


class _Binary(io.RawIOBase):
    """A file object without peek(), as a raw stream a BufferedReader can wrap."""

    def __init__(self, file, name):
        self._file, self._name = file, name

    def readable(self):
        return True

    def readinto(self, buffer):
        data = self._file.read(len(buffer))
        if isinstance(data, str):
            raise TypeError(f"{self._name} is open in text mode; open it with 'rb'")
        buffer[: len(data)] = data
        return len(data)


def _zstd_decompressor():
    """A zstd decompressor of one frame, from whichever module this Python has."""
    try:
        return importlib.import_module("compression.zstd").ZstdDecompressor()  # Python 3.14
    except ImportError:
        pass
    try:
        zstandard = importlib.import_module("zstandard")
    except ImportError:
        raise ImportError(
            "zstd-compressed input needs a zstd module: compression.zstd (Python 3.14 and later) "
            "or the zstandard package; neither can be imported here"
        ) from None
    return _ZstandardFrame(zstandard)


class _ZstandardFrame:
    """The zstandard package's decompressor, which has no output bound, fed 4 KiB at a time:
    what one call gives stays below what 4 KiB of the densest frame can expand to."""

    def __init__(self, zstandard):
        self._decompressor = zstandard.ZstdDecompressor().decompressobj()
        self._error = zstandard.ZstdError
        self.unconsumed_tail = b""

    @property
    def eof(self):
        return self._decompressor.eof

    @property
    def unused_data(self):
        return self._decompressor.unused_data

    def decompress(self, data, max_length):
        piece, self.unconsumed_tail = data[:4096], data[4096:]
        try:
            return self._decompressor.decompress(piece)
        except self._error as failure:
            raise ValueError(str(failure)) from None


def _signs_in_place(block: bytes) -> bool:
    """Whether every '-' of a block of digits, minus signs and blanks starts a word and is
    followed by a non-zero number (byte counts and a search led by '-': C speed)."""
    signs = block.count(b"-")
    if not signs:
        return True
    leading = sum(block.count(c + b"-") for c in (b" ", b"\t", b"\n", b"\f", b"\v"))
    return signs == leading + block.startswith(b"-") and not _SIGN_WITHOUT_NUMBER.search(block)


def _shown(word: bytes) -> str:
    """A word of the file as a message shows it, as the command does: control characters and
    bytes that are not UTF-8 escaped, so nothing from the file can act on a terminal, and cut
    after 40 bytes."""
    text = word[:40].decode(errors="backslashreplace")
    shown = "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in text)
    return shown + ("..." if len(word) > 40 else "")


def _value(word: bytes) -> int:
    """A literal word's value, however many leading zeros it has; one of more than 20 digits
    after them is beyond every variable (int() would refuse more than 4300 digits)."""
    if len(word) <= 20:
        return int(word)
    digits = word.lstrip(b"-").lstrip(b"0") or b"0"
    magnitude = int(digits) if len(digits) <= 20 else 2**64
    return -magnitude if word.startswith(b"-") else magnitude


class _Parser:
    """Takes the text in chunks of any size; the first fault is reported with its line."""

    def __init__(self, name: str):
        self.name = name
        self.line = 0  # the line being read, 1-based
        self.tail = b""  # the start of a line whose end has not arrived
        self.tail_words = False  # the tail is the rest of a clause line already partly read
        self.started = False
        self.stopped = False  # a '%' line ended the formula
        self.header_line = 0
        self.num_variables = 0
        self.declared = 0
        self.clauses: List[List[int]] = []
        self.clause: List[int] = []
        self.in_clause = False
        self.clause_line = 0  # or (block, its first line, the clause's words in it): see finish

    def fail(self, text: str, line: Optional[int] = None):
        raise ValueError(f"{self.name}:{max(line or self.line, 1)}: {text}")

    def feed(self, chunk: bytes) -> None:
        if self.stopped:
            return
        text = self.tail + chunk
        if not self.started:
            if len(text) < len(_BOM) and _BOM.startswith(text):
                self.tail = text
                return
            self.started = True
            if text.startswith(_BOM):
                text = text[len(_BOM) :]
        hold = b"\r" if text.endswith(b"\r") else b""  # it may be the first half of a CRLF
        if hold:
            text = text[:-1]
        text = text.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
        end = text.rfind(b"\n") + 1
        if self.header_line and self._clause_block(text[:end]):
            self.tail_words = False
            text = text[end:]
        lines = text.split(b"\n")
        for line in lines[:-1]:
            self.line += 1
            self._line(line, self.tail_words)
            self.tail_words = False
            if self.stopped:
                return
        self.tail = lines[-1] + hold
        if len(self.tail) > LONGEST_LINE:
            self._long_tail()

    def _clause_block(self, block: bytes) -> bool:
        """Takes complete lines that hold only literals, all in range and not beyond the declared
        clauses, in one go (split, int and index at C speed); False, having taken nothing, for
        any other block, which is then read line by line and its first fault reported."""
        if block.translate(None, b"0123456789- \t\f\v\n") or not _signs_in_place(block):
            return False
        words = block.split()
        if words and max(map(len, words)) > 20:  # leading zeros, or out of range: word by word
            return False
        values = list(map(int, words))
        n = self.num_variables
        if values and (max(values) > n or min(values) < -n):
            return False
        zeros = values.count(0)
        open_after = bool(values) and values[-1] != 0 or (self.in_clause and not zeros)
        if len(self.clauses) + zeros + open_after > self.declared:
            return False
        start = 0
        width = values.index(0) + 1 if zeros and not self.clause else 0
        if width > 1 and values[width - 1 :: width].count(0) == zeros == len(values) // width:
            # Clauses of one length, the common case: sliced at fixed steps.
            start = zeros * width
            self.clauses += [values[i : i + width - 1] for i in range(0, start, width)]
        else:
            index, append = values.index, self.clauses.append
            for _ in range(zeros):
                end = index(0, start)
                append(values[start:end])
                start = end + 1
        if zeros and self.clause:  # the first one began before this block
            self.clauses[-zeros][:0] = self.clause
            self.clause = []
        rest = values[start:]
        if rest and not self.clause:  # a clause begins in this block: its line, when asked
            self.clause_line = (block, self.line + 1, len(rest))
        self.clause += rest
        self.in_clause = bool(self.clause)
        self.line += block.count(b"\n")
        return True

    def _long_tail(self):
        """A line longer than a megabyte with its end still to come: refused when it is one that
        would be skipped, otherwise its complete words are taken now."""
        kind = self._kind(self.tail) if not self.tail_words else "words"
        if kind == "stop":
            self.stopped = True
            return
        if kind != "words":
            self.line += 1
            self._too_long(kind, self.tail)
        cut = max(self.tail.rfind(bytes([b])) for b in _BLANKS)
        if len(self.tail) - cut - 1 > LONGEST_LINE:
            word = self.tail[cut + 1 :]
            self.fail(f"a word of more than {LONGEST_LINE} bytes ('{_shown(word)}')", self.line + 1)
        if cut > 0:
            line_number, self.line = self.line, self.line + 1
            self._literals(self.tail[:cut])
            self.line = line_number
            self.tail, self.tail_words = self.tail[cut:], True

    @staticmethod
    def _kind(line: bytes) -> str:
        stripped = line.lstrip(_BLANKS)
        if not stripped:
            return "blank"
        first = stripped[:1]
        if first == b"c":
            return "comment"
        if first == b"%":
            return "stop"
        if first == b"p":
            return "header"
        return "words"

    def _line(self, line: bytes, continued: bool) -> None:
        kind = "words" if continued else self._kind(line)
        if kind == "words":
            self._literals(line)
            return
        self._too_long(kind, line)
        if kind == "stop":
            self.stopped = True
        elif kind == "header":
            self._header(line)

    def _too_long(self, kind: str, line: bytes) -> None:
        if len(line) > LONGEST_LINE:
            self.fail(f"a {kind} line of more than {LONGEST_LINE} bytes")

    def _header(self, line: bytes) -> None:
        if self.header_line:
            self.fail(f"a second 'p' header (the first is on line {self.header_line})")
        parts = line.split()
        if len(parts) != 4 or parts[0] != b"p" or parts[1] != b"cnf":
            self.fail("malformed header: expected 'p cnf VARIABLES CLAUSES'")
        variables, clauses = (_shown(part) for part in parts[2:])
        if not parts[2].isdigit():
            self.fail(f"the variable count '{variables}' is not a non-negative integer")
        if int(parts[2]) > MAX_VARIABLES:
            self.fail(
                f"the variable count {variables} is above {MAX_VARIABLES}, the largest variable a "
                "32-bit literal can name"
            )
        if not parts[3].isdigit() or int(parts[3]) >= 2**64:
            wide = " 64-bit" if parts[3].isdigit() else ""
            self.fail(f"the clause count '{clauses}' is not a{wide} non-negative integer")
        self.header_line = self.line
        self.num_variables, self.declared = int(parts[2]), int(parts[3])

    def _literals(self, line: bytes) -> None:
        """The literals of one line, in order, up to its first fault: a word of more than
        LONGEST_LINE bytes, or one that is not a literal."""
        if not self.header_line:
            self.fail("clause before the 'p cnf' header")
        bad = _NOT_A_LITERAL.search(line)
        huge = _HUGE_WORD.search(line) if len(line) > LONGEST_LINE else None
        if huge and (not bad or huge.start() <= bad.start()):
            bad = None
        else:
            huge = None
        end = (huge or bad).start() if huge or bad else len(line)
        words = line[:end].split()
        n, clause, clauses = self.num_variables, self.clause, self.clauses
        for position, value in enumerate(map(_value, words)):
            if not self.in_clause:
                if len(clauses) == self.declared:
                    self.fail(f"more clauses than the {self.declared} declared in the header")
                self.in_clause, self.clause_line = True, self.line
            if value > n or -value > n:
                word = _shown(words[position])
                declared = f"{n} variable{'' if n == 1 else 's'}"
                self.fail(f"literal {word} is out of range: the header declares {declared}")
            if value:
                clause.append(value)
            else:
                clauses.append(clause)
                self.clause = clause = []
                self.in_clause = False
        if huge:
            self.fail(f"a word of more than {LONGEST_LINE} bytes ('{_shown(huge.group())}')")
        if bad:
            if not self.in_clause and len(clauses) == self.declared:
                self.fail(f"more clauses than the {self.declared} declared in the header")
            word = _shown(bad.group())
            if re.fullmatch(rb"-0+", bad.group()):
                self.fail(f"'{word}' is not a literal: 0 ends a clause and takes no sign")
            self.fail(f"'{word}' is not a literal (a signed decimal integer)")

    def finish(self) -> Formula:
        if not self.stopped and self.tail:
            self.line += 1
            self._line(self.tail, self.tail_words)
        if not self.header_line:
            self.fail("no 'p cnf' header")
        if self.in_clause:
            if isinstance(self.clause_line, tuple):  # begun in a block taken whole
                block, first_line, words = self.clause_line
                starts = [m.start() for m in re.finditer(rb"\S+", block)]
                self.clause_line = first_line + block.count(b"\n", 0, starts[-words])
            self.fail(f"the clause that starts on line {self.clause_line} does not end with 0")
        if len(self.clauses) != self.declared:
            count = len(self.clauses)
            self.fail(
                f"the header declares {self.declared} clauses but {count} "
                f"{'is' if count == 1 else 'are'} present"
            )
        return Formula(clauses=self.clauses, num_variables=self.num_variables)
