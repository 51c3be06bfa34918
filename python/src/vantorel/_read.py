"""read(): the segments of an F-Binary file of any origin, checked as
``fbinary check`` checks them."""
import errno
import os
import re
import stat
import struct
from dataclasses import dataclass
from typing import BinaryIO, Iterator, List, Optional, Sequence, Tuple

from . import _rules as rules
from ._convert import PathArg, path_text
from ._log import INT32_MAX, READ_PATTERN, Segment, segment_line

_HEAD = struct.Struct("<III")  # header word, address, length: FBINARY_HEAD_SIZE bytes
_PAD = rules.FBINARY_PAD_BYTE
_CHUNK = 1 << 20
_UNBOUNDED = 1 << 64  # more than any file holds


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


def _size_of(f: BinaryIO) -> Optional[int]:
    """The size of the regular file that f is open on, taken once: no read
    goes past it, whatever is appended meanwhile. None for a pipe, a device
    or a stream without a file, which are read as they come."""
    try:
        st = os.fstat(f.fileno())
    except (AttributeError, OSError, ValueError):
        return None
    return st.st_size if stat.S_ISREG(st.st_mode) else None


def _walk(path: str, f: BinaryIO, size: Optional[int] = None) -> Iterator[_Record]:
    """The records of f, read from where it stands; with size (the bytes
    left in the file), never more than that, and a Length past it refused
    without reading."""
    offset = number = 0
    left = _UNBOUNDED if size is None else size
    while True:
        head = _take(f, min(_HEAD.size, left))
        if not head:
            return
        where = rules.FAULT_AT_SEGMENT % (number, offset)
        if len(head) < _HEAD.size:
            raise FBinaryError(path, where + rules.FAULT_SHORT_HEAD % len(head), number, offset)
        header, address, length = _HEAD.unpack(head)
        past_top = rules.FAULT_PAST_TOP % (address, length)
        fault = None
        if header != rules.FBINARY_HEADER_WORD:
            fault = rules.FAULT_HEADER_WORD % header
        elif length & 1:
            fault = rules.FAULT_ODD_LENGTH % length
        elif length == 0:
            fault = rules.FAULT_EMPTY
        elif length > rules.ADDRESS_TOP - address + 1:
            fault = past_top
        start = offset + _HEAD.size
        left -= len(head)
        if fault is None and length > left:
            fault = rules.FAULT_PAST_END % (length, left, start)
        body = _take(f, length) if fault is None else b""
        if fault is None and len(body) < length:
            fault = rules.FAULT_PAST_END % (length, len(body), start)  # a stream, or a file cut meanwhile
        left -= len(body)
        if fault is None and length > rules.ADDRESS_TOP - address:
            # Only a pad may lie just past the top of the address space.
            if body[-1] != _PAD:
                fault = past_top
            body = body[:-1]
        if fault is not None:
            raise FBinaryError(path, where + fault, number, offset)
        yield _Record(number, offset, length, FBinarySegment(address, body))
        offset = start + length
        number += 1


# The converter's lines are short; of a longer one the start is kept.
_LINE_KEPT = 512
_READ_LINE = re.compile(READ_PATTERN + rb"\r?\n\Z")


def _read_line(line: bytes) -> Optional[int]:
    m = _READ_LINE.match(line)
    if m is None or int(m[1]) > INT32_MAX or int(m[2]) > INT32_MAX:
        return None
    return int(m[1])


def _finished_log(log: str, text: bytes) -> Tuple[List[Segment], str]:
    """The segment lines of a finished conversion's log and the path its
    "Wrote" line names, or FBinaryError with fbinary's words."""
    parts = text.split(b"\n")
    lines = [part + b"\n" for part in parts[:-1]] + ([parts[-1]] if parts[-1] else [])
    segments: List[Segment] = []
    at = 0
    read: Optional[int] = None
    for number, whole in enumerate(lines, 1):
        at += len(whole)
        line = whole[:_LINE_KEPT]
        read = _read_line(line)
        if read is not None:
            break
        segment = segment_line(line)
        if segment is not None:
            segments.append(segment)
        elif line.startswith(rules.SEGMENT_START) and whole.endswith(b"\n"):
            # A line cut off at the end of the log only shows that the log is.
            raise FBinaryError(log, rules.FAULT_NOT_SEGMENT_LINE % number)
    if read is None:
        raise FBinaryError(log, rules.FAULT_NO_READ + rules.FAULT_CUT_OFF)
    total = sum(s.length for s in segments)
    if read != total:
        raise FBinaryError(log, rules.FAULT_READ_TOTAL % (read, total))
    tail = text[at:]
    if not tail.startswith(rules.WROTE_START):
        raise FBinaryError(log, rules.FAULT_NO_WROTE + rules.FAULT_CUT_OFF)
    crlf = tail.endswith(b"\r\n")
    line_feed = tail.find(b"\n")
    if (line_feed not in (-1, len(tail) - 1)) or len(tail) - (1 if crlf else 0) > rules.LOG_MESSAGE_MAX:
        raise FBinaryError(log, rules.FAULT_WROTE_MORE)
    if b"\0" in tail:
        raise FBinaryError(log, rules.FAULT_WROTE_NUL)
    if line_feed == -1:
        raise FBinaryError(log, rules.FAULT_WROTE_CUT % rules.LOG_MESSAGE_MAX if len(tail) == rules.LOG_MESSAGE_MAX else
                           rules.FAULT_WROTE_UNENDED + rules.FAULT_CUT_OFF)
    wrote = tail[len(rules.WROTE_START):len(tail) - (2 if crlf else 1)]
    return segments, os.fsdecode(wrote)


def _owner(log: str, wrote: str, image: str) -> None:
    """Refuses a log whose "Wrote" line names another file than image
    (relative to the directory that holds the log's directory, where the
    converter ran), or that is older than image."""
    separators = "/\\" if os.name == "nt" else "/"
    absolute = wrote.startswith(tuple(separators)) or (os.name == "nt" and wrote[1:2] == ":")
    if absolute:
        named = wrote
    else:
        end = len(log)
        while end > 0 and log[end - 1] not in separators:
            end -= 1
        named = log[:end] + "../" + wrote
    try:
        same = os.path.samefile(named, image)
    except OSError:
        same = False
    if not same:
        from_here = rules.FAULT_OTHER_FILE_FROM_HERE % named if named != wrote else ""
        raise FBinaryError(log, rules.FAULT_OTHER_FILE % wrote + from_here + rules.FAULT_OTHER_FILE_NOT % image)
    # The converter closes the file before it writes the "Wrote" line.
    if os.stat(log).st_mtime_ns < os.stat(image).st_mtime_ns:
        raise FBinaryError(log, rules.FAULT_OLDER % image)


def _real_lengths(path: str, records: Iterator[_Record], lines: Sequence[Segment]) -> Iterator[FBinarySegment]:
    """The segments cut to the real lengths of the log's lines, one by one,
    which must fit the file in step, as ``fbinary check --log`` wants them
    to: a misfit raises where it is found, a line left over at the end."""
    count = 0
    for r in records:
        count += 1
        if r.number >= len(lines):
            raise FBinaryError(path, rules.FAULT_LOG_ENDS % (r.number, r.offset), r.number, r.offset)
        line = lines[r.number]
        address = r.segment.address
        if (line.number != r.number or line.offset != r.offset or line.address != address or
                line.length + (line.length & 1) != r.length):
            raise FBinaryError(path, rules.FAULT_LOG_MISMATCH % (r.number, r.offset, address, r.length, line.number,
                                                          line.offset, line.address, line.length), r.number, r.offset)
        data = r.segment.data
        if line.length < len(data):
            # The byte cut off is the pad, which is always 0xFF.
            if data[-1] != _PAD:
                raise FBinaryError(path, rules.FAULT_LOG_PAD % (r.number, r.offset, data[-1]), r.number, r.offset)
            data = data[:line.length]
        yield FBinarySegment(address, data)
    if len(lines) > count:
        m = lines[count]
        raise FBinaryError(path, rules.FAULT_LOG_MISSING % (m.number, m.offset, m.address, m.length))


_NOT_REGULAR = "is not a regular file, which the log of a conversion always is"


def _read_log(log: str) -> bytes:
    """The bytes of the log at log, read no further than its size: a pipe,
    a device (``/dev/zero``) or a socket is refused by its path before it
    is opened, and again by the descriptor opened without waiting for a
    writer, since the path may have changed between the two."""
    try:
        st: Optional[os.stat_result] = os.stat(log)
    except OSError:
        st = None  # open() below says why
    if st is not None and not (stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode)):
        raise FBinaryError(log, _NOT_REGULAR)
    fd = os.open(log, os.O_RDONLY | getattr(os, "O_BINARY", 0) | getattr(os, "O_NONBLOCK", 0))
    with open(fd, "rb", closefd=True) as g:
        opened = os.fstat(fd)
        if stat.S_ISDIR(opened.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), log)
        if not stat.S_ISREG(opened.st_mode):
            raise FBinaryError(log, _NOT_REGULAR)
        return _take(g, opened.st_size)


def read_segments(name: str, f: BinaryIO, log: Optional[str] = None) -> Iterator[FBinarySegment]:
    """The segments of f, open on the F-Binary file name and not yet read,
    one by one as read() gives them; a log is read and checked at once,
    the file as the segments are taken."""
    size = _size_of(f)
    if log is None:
        return (r.segment for r in _walk(name, f, size))
    lines, wrote = _finished_log(log, _read_log(log))
    _owner(log, wrote, name)
    return _real_lengths(name, _walk(name, f, size), lines)


def cut_to_log(name: str, f: BinaryIO, lines: Sequence[Segment]) -> Iterator[FBinarySegment]:
    """The segments of f, open on the F-Binary file name, cut to the real
    lengths of a conversion's segment lines, which must fit it."""
    return _real_lengths(name, _walk(name, f, _size_of(f)), lines)


def read(path: PathArg, *, log: Optional[PathArg] = None) -> List[FBinarySegment]:
    """The segments of the F-Binary file at ``path``, in file order.

    The file is refused whole, with :class:`FBinaryError` naming the
    segment and its offset, by the rules of ``fbinary check``: a head cut
    short, a header word other than 1, an odd Length, a Length of 0, data
    past address 0xFFFFFFFF, data past the end of the file. Without a log
    an odd segment's data ends in its pad byte 0xFF, since the file cannot
    tell it from data; ``log`` (the path of the conversion's log) gives the
    real lengths, and a log that does not fit the file is refused too, as
    ``fbinary check --log`` refuses it: a log without its closing "Read" and
    "Wrote" lines (a failed or cut-off run), one whose "Wrote" line names
    another file, and one older than the file. A log that is not a regular
    file (a FIFO, ``/dev/zero``) is refused with :class:`FBinaryError`
    before anything is read from it. A
    missing file raises ``FileNotFoundError``, a directory
    ``IsADirectoryError`` (or ``PermissionError`` on Windows).

    A regular file, the image and the log alike, is read no further than
    the size it has when opened, and a Length that runs past that size is
    refused without reading. An image that is a pipe or a device is read
    as it comes, each segment's data held only as it arrives.

    >>> [(hex(s.address), len(s.data)) for s in vantorel.read("blink.fbin")]
    [('0x8000000', 88), ('0x8010000', 24), ('0x1ffff800', 16)]
    """
    name = path_text(path)
    with open(name, "rb") as f:
        return list(read_segments(name, f, None if log is None else path_text(log)))
