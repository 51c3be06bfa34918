"""The segment lines of a conversion's log:
``[Segment][n]: 0xADDRESS, 0xLENGTH (k kB) offset=0xOFFSET``."""
import re
from dataclasses import dataclass
from typing import Iterator, Optional


@dataclass(frozen=True)
class Segment:
    """One segment that a conversion wrote, as its log line gives it.

    ``number`` counts from 0 in file order; ``address`` is the first
    address; ``length`` the real byte count (the head in the file holds it
    rounded up to even); ``offset`` the position of the segment's head in
    the output file.
    """

    number: int
    address: int
    length: int
    offset: int

    def __repr__(self) -> str:
        return "Segment(number={}, address=0x{:x}, length={}, offset=0x{:x})".format(
            self.number, self.address, self.length, self.offset)


_SEGMENT_LINE = re.compile(rb"\[Segment\]\[(\d+)\]: 0x([0-9a-fA-F]+), 0x([0-9a-fA-F]+) \((\d+) kB\) "
                           rb"offset=0x([0-9a-fA-F]+)\r?\n\Z")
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
