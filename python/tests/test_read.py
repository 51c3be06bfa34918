"""vantorel.read on the files that fbinary check takes and refuses: the
same verdict and the same words."""
import os
import struct
import subprocess

import pytest

import vantorel
from conftest import FBINARY, SAMPLE, read_bytes

from intelhex import IntelHex


def record(address, data, header=1, length=None):
    length = len(data) + (len(data) & 1) if length is None else length
    pad = b"\xff" if len(data) & 1 else b""
    return struct.pack("<III", header, address, length) + data + pad


FIRST = bytes(range(0x20))
SECOND = bytes([1, 2, 3, 4])
EXAMPLE = record(0, FIRST) + record(0x100, SECOND)

# (name, file, [(address, data)] when well formed)
FILES = [
    ("two segments", EXAMPLE, [(0, FIRST), (0x100, SECOND)]),
    ("an empty file", b"", []),
    ("an odd segment keeps its pad", record(0x10, b"\x01\x02\x03"), [(0x10, b"\x01\x02\x03\xff")]),
    ("a pad byte just past the top", record(0xFFFFFFFF, b"\xab"), [(0xFFFFFFFF, b"\xab")]),
    ("header word not 1", record(0, FIRST) + record(0x100, SECOND, header=2), None),
    ("header word 0", record(0, FIRST, header=0), None),
    ("odd length", record(0, FIRST) + struct.pack("<III", 1, 0x100, 3) + b"\x01\x02\x03", None),
    ("length 0", record(0x40, b""), None),
    ("data past the end of the file", record(0, FIRST) + record(0x100, SECOND)[:14], None),
    ("a hostile length", struct.pack("<III", 1, 0, 0xFFFFFFFE) + b"abcd", None),
    ("head cut short", EXAMPLE + struct.pack("<I", 1) + b"x", None),
    ("data past address 0xffffffff", record(0xFFFFFFF0, bytes(0x12)), None),
    ("a last byte past the top that is no pad", record(0xFFFFFFFF, b"\xab\xcd"), None),
    ("two bytes past the top, the last a pad", record(0xFFFFFFFE, b"\x01\x02\x03"), None),
]


def fbinary(*args, cwd):
    return subprocess.run([FBINARY] + list(args), cwd=cwd, capture_output=True, text=True)


@pytest.mark.parametrize("name,data,segments", FILES, ids=[f[0] for f in FILES])
def test_read_judges_as_fbinary_check(in_tmp, name, data, segments):
    (in_tmp / "in.fbin").write_bytes(data)
    check = fbinary("check", "in.fbin", cwd=in_tmp)
    if segments is not None:
        assert check.returncode == 0
        assert [(s.address, s.data) for s in vantorel.read("in.fbin")] == segments
        return
    assert check.returncode == 1
    with pytest.raises(vantorel.FBinaryError) as caught:
        vantorel.read("in.fbin")
    e = caught.value
    assert isinstance(e, ValueError)
    assert "fbinary: " + str(e) + "\n" == check.stderr
    assert e.path == "in.fbin" and str(e) == "in.fbin: " + e.message
    assert e.message.startswith("segment {} at offset 0x{:x}: ".format(e.segment, e.offset))


def test_read_with_the_log_gives_the_real_lengths(in_tmp):
    result = vantorel.convert(SAMPLE, "blink.fbin", log="conv.log")
    image = IntelHex(SAMPLE)
    plain = vantorel.read("blink.fbin")
    real = vantorel.read(b"blink.fbin", log="conv.log")
    assert [len(s.data) for s in plain] == [0x58, 0x18, 0x10]
    assert [(s.address, len(s.data)) for s in real] == [(s.address, s.length) for s in result.segments]
    for s in real:
        assert s.data == image.tobinstr(start=s.address, size=len(s.data))
    assert plain[1].data == real[1].data + b"\xff"


def log_of(lines):
    return "".join(lines).encode()


def test_a_log_that_does_not_fit_is_refused_as_fbinary_refuses_it(in_tmp):
    vantorel.convert(SAMPLE, "blink.fbin", log="good.log")
    good = read_bytes("good.log").decode().splitlines(keepends=True)
    segment_lines = [i for i, line in enumerate(good) if line.startswith("[Segment]")]
    odd = good[segment_lines[1]]
    logs = {
        "no line for the last segment": good[:segment_lines[2]],
        "a line of another address": good[:segment_lines[1]] + [odd.replace("0x8010000", "0x8010002")] +
        good[segment_lines[1] + 1:],
        "a line too many": good + ["[Segment][3]: 0x0, 0x2 (0 kB) offset=0x98\n"],
    }
    for name, lines in logs.items():
        (in_tmp / "bad.log").write_bytes(log_of(lines))
        to_ihex = fbinary("to-ihex", "--log", "bad.log", "blink.fbin", "out.hex", cwd=in_tmp)
        assert to_ihex.returncode == 1, name
        with pytest.raises(vantorel.FBinaryError) as caught:
            vantorel.read("blink.fbin", log="bad.log")
        assert "fbinary: " + str(caught.value) + "\n" == to_ihex.stderr, name
    # An odd length from the log where the last byte is no pad.
    damaged = bytearray(read_bytes("blink.fbin"))
    damaged[0x64 + 12 + 0x17] = 0x10
    (in_tmp / "damaged.fbin").write_bytes(bytes(damaged))
    to_ihex = fbinary("to-ihex", "--log", "good.log", "damaged.fbin", "out.hex", cwd=in_tmp)
    with pytest.raises(vantorel.FBinaryError) as caught:
        vantorel.read("damaged.fbin", log="good.log")
    assert "fbinary: " + str(caught.value) + "\n" == to_ihex.stderr
    assert to_ihex.returncode == 1


def test_read_of_missing_files_and_directories(in_tmp):
    with pytest.raises(FileNotFoundError):
        vantorel.read("none.fbin")
    os.mkdir("sub")
    with pytest.raises(IsADirectoryError):
        vantorel.read("sub")


def test_a_log_that_is_not_the_files_own_is_refused_as_fbinary_refuses_it(in_tmp):
    """A log of another file, one older than the file (left from an earlier
    conversion) and one of a run that failed would give wrong lengths."""
    vantorel.convert(SAMPLE, "blink.fbin", log="conv.log")
    good = read_bytes("conv.log")
    (in_tmp / "copy.fbin").write_bytes(read_bytes("blink.fbin"))
    (in_tmp / "failed.log").write_bytes(b"".join(good.splitlines(keepends=True)[:-2]))
    (in_tmp / "old.log").write_bytes(good)
    image_time = os.stat("blink.fbin").st_mtime_ns
    os.utime("old.log", ns=(image_time, image_time - 10 ** 9))
    for image, log in (("copy.fbin", "conv.log"), ("blink.fbin", "old.log"), ("blink.fbin", "failed.log")):
        check = fbinary("check", "--log", log, image, cwd=in_tmp)
        assert check.returncode == 1, (image, log)
        with pytest.raises(vantorel.FBinaryError) as caught:
            vantorel.read(image, log=log)
        assert "fbinary: " + str(caught.value) + "\n" == check.stderr, (image, log)
        assert caught.value.path == log
    assert [len(s.data) for s in vantorel.read("blink.fbin", log="conv.log")] == [0x58, 0x17, 0x10]
