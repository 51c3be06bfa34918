"""The segment lines of a conversion's log:
``[Segment][n]: 0xADDRESS, 0xLENGTH (k kB) offset=0xOFFSET``.

Nothing here imports typing or dataclasses when it runs, which would cost
a conversion's caller more than the conversion itself."""
from __future__ import annotations

import re
from _collections_abc import Sequence as _AbcSequence  # collections.abc's own, loaded with os
from array import array
from itertools import repeat

from ._rules import (READ_END, READ_KILOBYTES, READ_START, SEGMENT_ADDRESS, SEGMENT_KILOBYTES, SEGMENT_LENGTH,
                     SEGMENT_OFFSET, SEGMENT_START)

TYPE_CHECKING = False  # typing's own, without importing typing: mypy takes the name
if TYPE_CHECKING:
    from typing import Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple


class Segment:
    """One segment that a conversion wrote, as its log line gives it; it
    cannot be changed, and equals another of the same fields.

    ``number`` counts from 0 in file order; ``address`` is the first
    address; ``length`` the real byte count (the head in the file holds it
    rounded up to even); ``offset`` the position of the segment's head in
    the output file.
    """

    __slots__ = ("number", "address", "length", "offset")
    number: int
    address: int
    length: int
    offset: int

    def __init__(self, number: int, address: int, length: int, offset: int) -> None:
        for name, value in (("number", number), ("address", address), ("length", length), ("offset", offset)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("cannot assign to field '{}': a Segment does not change".format(name))

    def __delattr__(self, name: str) -> None:
        raise AttributeError("cannot delete field '{}': a Segment does not change".format(name))

    def _fields(self) -> Tuple[int, int, int, int]:
        return self.number, self.address, self.length, self.offset

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Segment) or other.__class__ is not self.__class__:
            return NotImplemented
        return self._fields() == other._fields()

    def __hash__(self) -> int:
        return hash(self._fields())

    def __reduce__(self) -> Tuple[Any, Tuple[int, int, int, int]]:
        return self.__class__, self._fields()

    def __repr__(self) -> str:
        return "Segment(number={}, address=0x{:x}, length={}, offset=0x{:x})".format(
            self.number, self.address, self.length, self.offset)



def _segment_pattern(kilobytes: bytes) -> bytes:
    """A "[Segment]" line up to its line end: number, address, length, the
    kilobytes as the group given, offset."""
    e = re.escape
    return (e(SEGMENT_START) + rb"(\d+)" + e(SEGMENT_ADDRESS) + rb"([0-9a-fA-F]+)" + e(SEGMENT_LENGTH) +
            rb"([0-9a-fA-F]+)" + e(SEGMENT_KILOBYTES) + kilobytes + e(SEGMENT_OFFSET) + rb"([0-9a-fA-F]+)")


def _format(piece: bytes) -> bytes:
    return piece.replace(b"%", b"%%")


_SEGMENT_LINE = re.compile(_segment_pattern(rb"(\d+)") + rb"\r?\n\Z")
# A segment line as the converter writes it, without its line end: number,
# address, length, kilobytes, offset.
_SEGMENT_FORMAT = (_format(SEGMENT_START) + b"%d" + _format(SEGMENT_ADDRESS) + b"%x" + _format(SEGMENT_LENGTH) +
                   b"%x" + _format(SEGMENT_KILOBYTES) + b"%d" + _format(SEGMENT_OFFSET) + b"%x")
INT32_MAX = (1 << 31) - 1


def segment_line(line: bytes) -> Optional[Segment]:
    """A "[Segment]" line with its line end exactly as the converter writes
    it; a value past the converter's width is no such line, as for the
    reader ``fbinary``."""
    m = _SEGMENT_LINE.match(line)
    if m is None:
        return None
    number, address, length, kilobytes, offset = int(m[1]), int(m[2], 16), int(m[3], 16), int(m[4]), int(m[5], 16)
    if number > INT32_MAX or kilobytes > INT32_MAX or address >> 32 or length >> 32 or offset >> 64:
        return None
    return Segment(number, address, length, offset)


def log_segments(text: str) -> Iterator[Segment]:
    """Every segment line of a log, in order."""
    for line in text.splitlines(keepends=True):
        # Segment lines are ASCII; any other line may hold a path of any kind.
        segment = segment_line(line.encode("ascii", "replace"))
        if segment is not None:
            yield segment


if TYPE_CHECKING:
    _SegmentSequence = Sequence[Segment]
else:
    _SegmentSequence = _AbcSequence


class SegmentList(_SegmentSequence):
    """The segments of a conversion, in file order: a sequence of
    :class:`Segment` kept in four arrays (20 bytes a segment), so that a
    conversion of a million segments does not hold a million objects. It
    equals a list of the same segments and prints as one."""

    __slots__ = ("_numbers", "_addresses", "_lengths", "_offsets")

    def __init__(self, segments: Iterable[Segment] = ()) -> None:
        self._numbers, self._addresses, self._lengths = array("I"), array("I"), array("I")
        self._offsets = array("Q")
        for s in segments:
            self.append(s.number, s.address, s.length, s.offset)

    def append(self, number: int, address: int, length: int, offset: int) -> None:
        self._numbers.append(number)
        self._addresses.append(address)
        self._lengths.append(length)
        self._offsets.append(offset)

    def __len__(self) -> int:
        return len(self._numbers)

    def __getitem__(self, index: Any) -> Any:
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        return Segment(self._numbers[index], self._addresses[index], self._lengths[index], self._offsets[index])

    def __iter__(self) -> Iterator[Segment]:
        return map(Segment, self._numbers, self._addresses, self._lengths, self._offsets)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, SegmentList):
            return (self._numbers, self._addresses, self._lengths, self._offsets) == (
                other._numbers, other._addresses, other._lengths, other._offsets)
        if isinstance(other, (list, tuple)):
            return len(other) == len(self) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    __hash__ = None  # type: ignore[assignment]  # as a list's: the contents decide equality

    def __repr__(self) -> str:
        return "[" + ", ".join(map(repr, self)) + "]"

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return type(self), (list(self),)


_SEGMENT_LINES = re.compile(rb"^" + _segment_pattern(rb"(\d+)") + rb"(\r?\n)", re.M)
# The fields alone, of lines known to be segment lines.
_SEGMENT_ROWS = re.compile(rb"^" + _segment_pattern(rb"\d+") + rb"\r?\n", re.M)
READ_PATTERN = re.escape(READ_START) + rb"(\d+)" + re.escape(READ_KILOBYTES) + rb"(\d+)" + re.escape(READ_END)
_READ_LINE = re.compile(rb"^" + READ_PATTERN + rb"\r?\n", re.M)


def _segment_text(number: int, address: int, length: int, offset: int) -> bytes:
    """A segment line as the converter writes it, without its line end."""
    return _SEGMENT_FORMAT % (number, address, length, (length + 512) // 1024, offset)


class LogReader:
    """Takes a conversion's log piece by piece, as it is read, and keeps it
    small: the segment lines as a :class:`SegmentList`, and only the other
    lines (the banner, the closing "Read" and "Wrote" lines) and any segment
    line that is not written as the converter writes it as bytes. The log's
    bytes are made again from those, exactly, when asked for."""

    def __init__(self) -> None:
        self.segments = SegmentList()
        self._eol = b"\n"
        self._other: Dict[int, List[bytes]] = {}  # lines before segment n (n = len: after the last)
        self._verbatim: Dict[int, bytes] = {}  # segment n's line, where it is not the regular form
        self._pending = b""
        self._done = False  # after the "Read" line, no line is a segment line

    def feed(self, data: bytes) -> None:
        text = self._pending + data
        cut = text.rfind(b"\n") + 1
        self._pending = text[cut:]
        if cut:
            self._lines(text[:cut])

    def close(self) -> None:
        if self._pending:
            self._keep_other(self._pending)
            self._pending = b""

    def _keep_other(self, lines: bytes) -> None:
        self._other.setdefault(len(self.segments), []).append(lines)

    def _lines(self, text: bytes) -> None:
        """Whole lines, each with its line end."""
        if self._done:
            self._keep_other(text)
            return
        if self.segments and self._all_segments(text):
            return
        segments, at = self.segments, 0
        for m in _SEGMENT_LINES.finditer(text):
            if m.start() > at:
                if _READ_LINE.search(text, at, m.start()):
                    break
                self._keep_other(text[at:m.start()])
            number, address, length, kilobytes, offset = (int(m[1]), int(m[2], 16), int(m[3], 16), int(m[4]),
                                                          int(m[5], 16))
            if number > INT32_MAX or kilobytes > INT32_MAX or address >> 32 or length >> 32 or offset >> 64:
                self._keep_other(m[0])  # no segment line, as for the reader fbinary
            else:
                if not segments:
                    self._eol = m[6]
                if m[0] != _segment_text(number, address, length, offset) + self._eol:
                    self._verbatim[len(segments)] = m[0]
                segments.append(number, address, length, offset)
            at = m.end()
        if at < len(text):
            self._done = _READ_LINE.search(text, at) is not None
            self._keep_other(text[at:])

    def _all_segments(self, text: bytes) -> bool:
        """Takes text whole when every line of it is a segment line in the
        regular form, column by column, which is most of a long log; False,
        having taken nothing, otherwise."""
        rows = _SEGMENT_ROWS.findall(text)
        if len(rows) != text.count(b"\n"):
            return False
        numbers, addresses, lengths, offsets = (list(map(int, c, repeat(base))) for c, base in
                                                zip(list(zip(*rows))[:4], (10, 16, 16, 16)))
        segments = self.segments
        if max(numbers) > INT32_MAX or max(addresses) >> 32 or max(lengths) >> 32 or max(offsets) >> 64:
            return False
        eol = self._eol
        line = _SEGMENT_FORMAT + _format(eol)
        if b"".join([line % (n, a, n_, (n_ + 512) // 1024, o)
                     for n, a, n_, o in zip(numbers, addresses, lengths, offsets)]) != text:
            return False
        segments._numbers.extend(numbers)
        segments._addresses.extend(addresses)
        segments._lengths.extend(lengths)
        segments._offsets.extend(offsets)
        return True

    def data(self) -> bytes:
        """The log's bytes, as they were read."""
        pieces: List[bytes] = []
        segments = self.segments
        for n in range(len(segments) + 1):
            pieces.extend(self._other.get(n, ()))
            if n < len(segments):
                line = self._verbatim.get(n)
                if line is None:
                    line = _segment_text(segments._numbers[n], segments._addresses[n], segments._lengths[n],
                                         segments._offsets[n]) + self._eol
                pieces.append(line)
        return b"".join(pieces)

    def tail(self) -> bytes:
        """The lines after the last segment line."""
        return b"".join(self._other.get(len(self.segments), ()))


Segment.__module__ = "vantorel"  # as vantorel exports it
