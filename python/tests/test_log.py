"""The log as convert keeps it: read piece by piece into the segments and
the few other lines, and made again byte for byte, whatever it holds and
wherever the pieces are cut."""
import pickle

import pytest

from vantorel import Segment
from vantorel._log import LogReader, SegmentList

BANNER = b"Kestrin  V1.00\nConvert Hex file to F-Binary file format\n\n"
REGULAR = (b"[Segment][0]: 0x8000000, 0x58 (0 kB) offset=0x0\n"
           b"[Segment][1]: 0x8010000, 0x200 (1 kB) offset=0x64\n"
           b"[Segment][2]: 0x1ffff800, 0x10 (0 kB) offset=0x270\n")
END = b"Read 616 bytes (1 kB)\nWrote /tmp/out.fbin\n"
SEGMENTS = [Segment(0, 0x8000000, 0x58, 0), Segment(1, 0x8010000, 0x200, 0x64), Segment(2, 0x1FFFF800, 0x10, 0x270)]

# (name, log, segments, tail)
LOGS = [
    ("a finished conversion", BANNER + REGULAR + END, SEGMENTS, END),
    ("CR LF line ends", (BANNER + REGULAR + END).replace(b"\n", b"\r\n"), SEGMENTS, END.replace(b"\n", b"\r\n")),
    ("a failed conversion: no closing lines", BANNER + REGULAR.rsplit(b"\n", 2)[0] + b"\n", SEGMENTS[:2], b""),
    ("a line cut short at the end", BANNER + REGULAR + b"Read 6", SEGMENTS, b"Read 6"),
    ("upper-case digits and a wrong kB figure, kept as written",
     BANNER + b"[Segment][0]: 0x8000000, 0x58 (9 kB) offset=0x0\n[Segment][1]: 0xABC, 0x2 (0 kB) offset=0x64\n" + END,
     [Segment(0, 0x8000000, 0x58, 0), Segment(1, 0xABC, 2, 0x64)], END),
    ("a value past the converter's width: no segment line",
     BANNER + b"[Segment][0]: 0x100000000, 0x2 (0 kB) offset=0x0\n" + END, [],
     BANNER + b"[Segment][0]: 0x100000000, 0x2 (0 kB) offset=0x0\n" + END),
    ("a number past the converter's width after segment lines: no segment line",
     BANNER + REGULAR + b"[Segment][2147483648]: 0x0, 0x2 (0 kB) offset=0x27c\n" + END, SEGMENTS,
     b"[Segment][2147483648]: 0x0, 0x2 (0 kB) offset=0x27c\n" + END),
    ("a path that holds a segment line, after the Read line",
     BANNER + REGULAR + b"Read 616 bytes (1 kB)\nWrote /tmp/x\n[Segment][3]: 0x0, 0x2 (0 kB) offset=0x0\n", SEGMENTS,
     b"Read 616 bytes (1 kB)\nWrote /tmp/x\n[Segment][3]: 0x0, 0x2 (0 kB) offset=0x0\n"),
    ("many segments", BANNER + b"".join(b"[Segment][%d]: 0x%x, 0x%x (%d kB) offset=0x%x\n" % (
        n, 2 * n, 1 + n, (1 + n + 512) // 1024, 12 * n) for n in range(3000)) + END,
     [Segment(n, 2 * n, 1 + n, 12 * n) for n in range(3000)], END),
]


@pytest.mark.parametrize("name,log,segments,tail", LOGS, ids=[c[0] for c in LOGS])
@pytest.mark.parametrize("piece", [1, 7, 64, 1 << 16])
def test_log_made_again_byte_for_byte(name, log, segments, tail, piece):
    reader = LogReader()
    for at in range(0, len(log), piece):
        reader.feed(log[at:at + piece])
    reader.close()
    assert reader.segments == segments
    assert reader.data() == log
    assert reader.tail() == tail


def test_segment_list_behaves_as_the_list_of_its_segments():
    segments = SegmentList(SEGMENTS)
    assert segments == SEGMENTS and segments == tuple(SEGMENTS) and segments == SegmentList(SEGMENTS)
    assert segments != SEGMENTS[:2] and segments != SEGMENTS[::-1] and segments != "not a list"
    assert len(segments) == 3 and segments[-1] == SEGMENTS[-1] and segments[1:] == SEGMENTS[1:]
    assert list(reversed(segments)) == SEGMENTS[::-1] and SEGMENTS[1] in segments
    assert repr(segments) == repr(SEGMENTS)
    assert pickle.loads(pickle.dumps(segments)) == SEGMENTS
    with pytest.raises(IndexError):
        segments[3]
    with pytest.raises(TypeError):
        hash(segments)


def test_a_segment_is_a_value():
    segment = Segment(1, 0x8010000, 23, 0x64)
    assert segment == Segment(1, 0x8010000, 23, 0x64) and hash(segment) == hash(Segment(1, 0x8010000, 23, 0x64))
    assert segment != Segment(1, 0x8010000, 23, 0x65) and segment != (1, 0x8010000, 23, 0x64)
    assert pickle.loads(pickle.dumps(segment)) == segment
    for change in (lambda: setattr(segment, "length", 24), lambda: delattr(segment, "offset"),
                   lambda: setattr(segment, "colour", "red")):
        with pytest.raises(AttributeError):
            change()
    assert (segment.number, segment.address, segment.length, segment.offset) == (1, 0x8010000, 23, 0x64)
