"""The segment lines of a conversion's log:
``[Segment][n]: 0xADDRESS, 0xLENGTH (k kB) offset=0xOFFSET``."""
import re
from dataclasses import dataclass
from typing import Iterator, Optional

_SEGMENT_LINE = re.compile(
    r"\[Segment\]\[(\d+)\]: 0x([0-9a-fA-F]+), 0x([0-9a-fA-F]+)(?: \(-?\d+ kB\) offset=0x([0-9a-fA-F]+))?")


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


def log_segments(text: str) -> Iterator[Segment]:
    """Every segment line of a log, in order. Address and length are kept
    only when they fit 32 bits, as the reader ``fbinary`` keeps them."""
    for line in text.splitlines():
        match = _SEGMENT_LINE.match(line)
        if match is None:
            continue
        number, address, length = int(match[1]), int(match[2], 16), int(match[3], 16)
        if address > 0xFFFFFFFF or length > 0xFFFFFFFF:
            continue
        offset: Optional[str] = match[4]
        yield Segment(number, address, length, int(offset, 16) if offset is not None else -1)
