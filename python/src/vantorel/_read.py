"""read(): the segments of an F-Binary file of any origin, checked as
``fbinary check`` checks them."""
import struct
from dataclasses import dataclass
from typing import BinaryIO, Iterator, List, Optional

from ._convert import PathArg, path_text
from ._log import Segment, log_segments

_HEAD = struct.Struct("<III")
_TOP = 1 << 32
_PAD = 0xFF
_CHUNK = 1 << 20


@dataclass(frozen=True)
class FBinarySegment:
    """One segment of an F-Binary file: its start ``address`` and its
    ``data``, the pad byte of an odd segment included unless a log gave
    the real length (and without a pad past address 0xFFFFFFFF)."""

    address: int
    data: bytes

    def __repr__(self) -> str:
        return "FBinarySegment(address=0x{:x}, data=<{} bytes>)".format(self.address, len(self.data))


class FBinaryError(ValueError):
    """A damaged F-Binary file, or a log that does not fit it. ``path`` is
    the file the fault is in (the F-Binary file or the log), ``segment``
    and ``offset`` the number and file offset of the segment at fault, and
    ``message`` the words of ``fbinary check``; ``str()`` gives
    ``path: message``."""

    def __init__(self, path: str, message: str, segment: Optional[int] = None, offset: Optional[int] = None) -> None:
        super().__init__("{}: {}".format(path, message))
        self.path = path
        self.message = message
        self.segment = segment
        self.offset = offset


@dataclass(frozen=True)
class _Record:
    number: int
    offset: int  # of the head
    length: int  # as stored: the data and the pad byte, if any
    segment: FBinarySegment


def _take(f: BinaryIO, n: int) -> bytes:
    """Up to n bytes, fewer at the end of the file, in chunks: a hostile
    Length costs no more memory than the file holds."""
    chunks = []
    while n > 0:
        chunk = f.read(min(n, _CHUNK))
        if not chunk:
            break
        chunks.append(chunk)
        n -= len(chunk)
    return b"".join(chunks)


def _walk(path: str, f: BinaryIO) -> Iterator[_Record]:
    offset = number = 0
    while True:
        head = _take(f, _HEAD.size)
        if not head:
            return
        where = "segment {} at offset 0x{:x}: ".format(number, offset)
        if len(head) < _HEAD.size:
            raise FBinaryError(path, where + "the head is cut short ({} of 12 bytes before the end of the file)"
                               .format(len(head)), number, offset)
        header, address, length = _HEAD.unpack(head)
        past_top = "address 0x{:x} with length 0x{:x} runs past address 0xffffffff".format(address, length)
        fault = None
        if header != 1:
            fault = "header word 0x{:x}, not 1".format(header)
        elif length & 1:
            fault = "odd length 0x{:x}".format(length)
        elif length == 0:
            fault = "length 0, a segment without data"
        elif length > _TOP - address + 1:
            fault = past_top
        start = offset + _HEAD.size
        body = _take(f, length) if fault is None else b""
        if fault is None and len(body) < length:
            fault = "length 0x{:x} runs past the end of the file (0x{:x} bytes of data from offset 0x{:x})".format(
                length, len(body), start)
        if fault is None and length > _TOP - address:
            # Only a pad may lie just past the top of the address space.
            if body[-1] != _PAD:
                fault = past_top
            body = body[:-1]
        if fault is not None:
            raise FBinaryError(path, where + fault, number, offset)
        yield _Record(number, offset, length, FBinarySegment(address, body))
        offset = start + length
        number += 1


def _real_lengths(log: str, records: List[_Record], text: str) -> List[FBinarySegment]:
    """The segments cut to the real lengths of the log's lines, which must
    fit the file as ``fbinary to-ihex --log`` wants them to."""
    lines: List[Segment] = list(log_segments(text))
    segments = []
    for r in records:
        if r.number >= len(lines):
            raise FBinaryError(log, "has no line for segment {} at offset 0x{:x}".format(r.number, r.offset),
                               r.number, r.offset)
        line = lines[r.number]
        address = r.segment.address
        if line.number != r.number or line.address != address or line.length + (line.length & 1) != r.length:
            raise FBinaryError(log, "line for segment {} (0x{:x}, 0x{:x}) does not match segment {} at offset 0x{:x} "
                               "(0x{:x}, 0x{:x})".format(line.number, line.address, line.length, r.number, r.offset,
                                                          address, r.length), r.number, r.offset)
        data = r.segment.data
        if line.length < len(data):
            # The byte cut off is the pad, which is always 0xFF.
            if data[-1] != _PAD:
                raise FBinaryError(log, "gives segment {} at offset 0x{:x} an odd length, but its last byte is "
                                   "0x{:02x}, not the pad 0xff".format(r.number, r.offset, data[-1]),
                                   r.number, r.offset)
            data = data[:line.length]
        segments.append(FBinarySegment(address, data))
    if len(lines) > len(records):
        raise FBinaryError(log, "names a segment {} that the file does not hold".format(lines[len(records)].number))
    return segments


def read(path: PathArg, *, log: Optional[PathArg] = None) -> List[FBinarySegment]:
    """The segments of the F-Binary file at ``path``, in file order.

    The file is refused whole, with :class:`FBinaryError` naming the
    segment and its offset, by the rules of ``fbinary check``: a head cut
    short, a header word other than 1, an odd Length, a Length of 0, data
    past address 0xFFFFFFFF, data past the end of the file. Without a log
    an odd segment's data ends in its pad byte 0xFF, since the file cannot
    tell it from data; ``log`` (the path of the conversion's log) gives the
    real lengths, and a log that does not fit the file is refused too. A
    missing file raises ``FileNotFoundError``, a directory
    ``IsADirectoryError`` (or ``PermissionError`` on Windows).

    >>> [(hex(s.address), len(s.data)) for s in vantorel.read("blink.fbin")]
    [('0x8000000', 88), ('0x8010000', 24), ('0x1ffff800', 16)]
    """
    name = path_text(path)
    with open(name, "rb") as f:
        records = list(_walk(name, f))
    if log is None:
        return [r.segment for r in records]
    log_name = path_text(log)
    with open(log_name, "rb") as f:
        text = f.read().decode("latin-1")
    return _real_lengths(log_name, records, text)
