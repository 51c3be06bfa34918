#!/usr/bin/python3
"""Differential test of kestrin against independent Intel HEX readers.

Builds a corpus of HEX files with real toolchains (GNU as/ld/objcopy for
Cortex-M and AVR, sdcc for the 8051, objcopy -I binary for raw blobs) and
re-emits each with srec_cat in other record lengths and address modes. Every
file is converted by kestrin; the F-Binary output is checked for structure and
turned back into a memory image, which must equal the image that
python3-intelhex, srec_cat and objcopy read from the same file. The segments
must be the ones the converter's discontinuity rule gives, in file order. The
F-Binary output is also read back through `fbinary to-ihex`, and converted
again: HEX -> F-Binary -> HEX -> F-Binary gives the same F-Binary bytes.

Hand-made files cover the address rules (02 values that are not multiples of
0x1000, data across 64 KiB with and without an 04 record, overlaps, records
out of order, 03 and 05 records). Each names the image every peer makes of it;
where a peer differs from us, the case says so and why, and the test checks
that the peer's image is exactly the one named.

Usage: PYTHONPATH=tests/support /usr/bin/python3 peers_test.py PATH/TO/kestrin PATH/TO/fbinary
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from intelhex import IntelHex

from check_support import BLINK_HEX, LOG, Checks, CorpusError, build_corpus, convert

BLINK_SOURCE = os.path.join(os.path.dirname(BLINK_HEX), "blink.s")

TOOLS = ["arm-none-eabi-as", "arm-none-eabi-ld", "arm-none-eabi-objcopy",
         "avr-as", "avr-ld", "avr-objcopy", "sdcc", "srec_cat", "objcopy"]

LOG_LINE = re.compile(r"\[Segment\]\[(\d+)\]: 0x([0-9a-f]+), 0x([0-9a-f]+) \((\d+) kB\) offset=0x([0-9a-f]+)$")
READ_LINE = re.compile(r"Read (\d+) lines, (\d+) bytes \((\d+) kB\)$")


class PeerRefused(Exception):
    """A peer that declines a file (exit status or exception) instead of reading it."""


def kilobytes(n):
    return (n + 512) // 1024


# --- Reading HEX text under the rules every reader here shares -------------

def hex_records(text):
    """(type, load offset, data) of each record up to the end-of-file record."""
    records = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line:
            continue
        raw = bytes.fromhex(line[1:])
        if line[0] != ":" or len(raw) != raw[0] + 5 or sum(raw) & 0xFF:
            raise CorpusError("line %d is not a valid record: %s" % (number, line))
        record = (raw[3], raw[1] << 8 | raw[2], raw[4:-1])
        records.append(record)
        if record[0] == 0x01:
            break
    return records


def expected_segments(records):
    """[(address, length)] of the segments this converter makes, in file order.

    A segment ends at every record whose address is not where the data stopped,
    address records included: an 02 record back to base 0 between data that the
    other readers place contiguously still ends a segment here, as does an 03
    record. Each record's address is built as the converter builds it.

    Refuses the two layouts where this converter's address rules part from the
    readers it is compared with, as those files would not test agreement:
    data after a record that reaches or crosses a 64 KiB boundary with no new
    02/04 record (we carry the upper half over, the others stay in the same
    64 KiB), and data after an 05 record with no 02/04 record (we take the start
    address as the base, the others do not).
    """
    segments = []
    current = None
    address = delta = expected = 0
    carried = after_start = False
    for rtype, offset, data in records:
        value = int.from_bytes(data, "big")
        if rtype == 0x02:
            address = (value << 4) & 0xFFFFFFFF
            delta = address & 0xFFFF
            carried = after_start = False
        elif rtype == 0x04:
            address, delta = value << 16, 0
            carried = after_start = False
        elif rtype == 0x05:
            address, delta = value, 0
            after_start = True
        else:
            address = ((((address - delta) & 0xFFFF0000) | offset) + delta) & 0xFFFFFFFF
        if address != expected and current:
            segments.append(tuple(current))
            current = None
        if rtype == 0x01:
            break
        if rtype == 0x00 and data:
            if carried or after_start:
                raise CorpusError("data at offset 0x%04x relies on %s" % (
                    offset, "a carry past 64 KiB" if carried else "an 05 record as base"))
            if current is None:
                current = [address, 0]
            current[1] += len(data)
            carried = ((address - delta) & 0xFFFF) + len(data) >= 0x10000
            address = (address + len(data)) & 0xFFFFFFFF
        expected = address
    if current:
        segments.append(tuple(current))
    return segments


def s3_image(text, peer):
    """The S3 records of text, applied in order: a later record overwrites."""
    image = {}
    for line in text.splitlines():
        if not line.startswith("S3"):
            continue
        raw = bytes.fromhex(line[2:])
        if len(raw) != raw[0] + 1 or (sum(raw) & 0xFF) != 0xFF:
            raise CorpusError("%s wrote a bad S3 record: %s" % (peer, line))
        address = int.from_bytes(raw[1:5], "big")
        for i, b in enumerate(raw[5:-1]):
            image[address + i] = b
    return image


def peer_output(cmd, workdir):
    done = subprocess.run(cmd, cwd=workdir, capture_output=True, text=True)
    if done.returncode != 0:
        raise PeerRefused("%s: exit status %d: %s" % (cmd[0], done.returncode, done.stderr.strip()))
    return done.stdout


def srec_cat_image(path, workdir):
    """srec_cat's reading of the HEX file, written as S3 records and decoded here."""
    text = peer_output(["srec_cat", path, "-intel", "-o", "-", "-motorola", "-address-length=4"], workdir)
    return s3_image(text, "srec_cat")


def objcopy_image(path, workdir):
    """GNU objcopy's reading: one section per run of records, written as S3 records."""
    text = peer_output(["objcopy", "-I", "ihex", "-O", "srec", "--srec-forceS3", path, "/dev/stdout"], workdir)
    return s3_image(text, "objcopy")


def intelhex_image(path, workdir=None):
    try:
        image = IntelHex(path).todict()
    except Exception as e:  # AddressOverlapError and the like
        raise PeerRefused("intelhex: %s: %s" % (type(e).__name__, e))
    image.pop("start_addr", None)
    return image


PEERS = [("intelhex", intelhex_image), ("srec_cat", srec_cat_image), ("objcopy", objcopy_image)]


# --- One conversion ---------------------------------------------------------

class Conversion:
    def __init__(self, tools, hex_path, workdir):
        self.tools = tools
        self.rundir = tempfile.mkdtemp(dir=workdir)
        done = convert([tools["kestrin"]], hex_path, self.rundir)
        self.out = os.path.join(self.rundir, "out.fbin")
        self.returncode = done["exit"]
        self.stdout = done["out"].decode()
        self.stderr = done["err"].decode()
        self.fbinary = done["fbinary"] or b""
        self.log_path = os.path.join(self.rundir, LOG)
        self.log = (done["log"] or b"").decode()
        self.segments = None  # [(address, data)] once the structure has been checked


def check_exit(conv, case):
    assert conv.returncode == 0, "exit status %d, stderr: %s" % (conv.returncode, conv.stderr.strip())
    assert "ERROR" not in conv.stderr, conv.stderr.strip()


def check_structure(conv, case):
    """Heads, lengths, pads and file offsets agree with the log's real lengths."""
    entries = [LOG_LINE.match(l) for l in conv.log.splitlines() if l.startswith("[Segment]")]
    assert entries and all(entries), "missing or malformed [Segment] log lines:\n" + conv.log
    blob_, pos, segments = conv.fbinary, 0, []
    for index, m in enumerate(entries):
        number, address, n, kb, offset = int(m[1]), int(m[2], 16), int(m[3], 16), int(m[4]), int(m[5], 16)
        where = "segment %d" % index
        assert number == index, "%s is logged as number %d" % (where, number)
        assert offset == pos, "%s logged at offset 0x%x, it starts at 0x%x" % (where, offset, pos)
        assert n >= 1 and kb == kilobytes(n), "%s: length 0x%x logged as %d kB" % (where, n, kb)
        assert len(blob_) >= pos + 12, "%s: head cut short at 0x%x" % (where, pos)
        header, head_address, length = struct.unpack_from("<III", blob_, pos)
        assert header == 1, "%s: header word %d" % (where, header)
        assert head_address == address, "%s: head address 0x%x, log 0x%x" % (where, head_address, address)
        assert length == n + (n & 1), "%s: head length 0x%x for 0x%x data bytes" % (where, length, n)
        assert len(blob_) >= pos + 12 + length, "%s: data cut short" % where
        if n & 1:
            assert blob_[pos + 12 + n] == 0xFF, "%s: pad byte 0x%02x" % (where, blob_[pos + 12 + n])
        segments.append((address, blob_[pos + 12:pos + 12 + n]))
        pos += 12 + length
    assert pos == len(blob_), "0x%x bytes after the last segment" % (len(blob_) - pos)
    conv.segments = segments


def our_image(conv):
    assert conv.segments is not None, "no well-formed output to compare"
    image = {}
    for address, data in conv.segments:
        for i, b in enumerate(data):
            assert address + i not in image, "address 0x%x written twice" % (address + i)
            image[address + i] = b
    return image


def describe_difference(ours, theirs):
    extra = sorted(set(ours) - set(theirs))
    missing = sorted(set(theirs) - set(ours))
    changed = sorted(a for a in set(ours) & set(theirs) if ours[a] != theirs[a])
    parts = []
    for label, addresses in (("only ours", extra), ("only theirs", missing), ("different", changed)):
        if addresses:
            parts.append("%s: %d bytes from 0x%x" % (label, len(addresses), addresses[0]))
    return "; ".join(parts)


def check_peers(conv, case):
    """Every peer's image equals ours, or is the one the case names with its reason."""
    ours = our_image(conv) if "expect" not in case else image_of(case["expect"])
    differs = case.get("differs", {})
    for peer, reader in PEERS:
        expected = ours
        if peer in differs:
            reason, theirs = differs[peer]
            expected = theirs if theirs is REFUSES else image_of(theirs)
        try:
            got = reader(case["path"], case["workdir"])
        except PeerRefused as e:
            assert expected is REFUSES, "%s refused the file: %s" % (peer, e)
            continue
        assert expected is not REFUSES, "%s read the file, expected it to refuse" % peer
        if peer in differs:
            assert got != ours, "%s now agrees with us; the named difference is gone" % peer
        assert got == expected, "%s image differs: %s" % (peer, describe_difference(expected, got))


def hex_image(text):
    """The image of HEX text that uses 00, 04 and 01 records only; later bytes overwrite."""
    image, upper = {}, 0
    for rtype, offset, data in hex_records(text):
        assert rtype in (0x00, 0x01, 0x04), "fbinary to-ihex wrote a record of type %02x" % rtype
        if rtype == 0x04:
            upper = int.from_bytes(data, "big") << 16
        elif rtype == 0x00:
            for i, b in enumerate(data):
                image[upper + offset + i] = b
    return image


def fbinary(conv, *args):
    done = subprocess.run([conv.tools["fbinary"]] + list(args), cwd=conv.rundir, capture_output=True, text=True)
    assert done.returncode == 0, "fbinary %s: exit status %d: %s" % (" ".join(args), done.returncode, done.stderr)
    return done.stdout


def check_fbinary_reader(conv, case):
    """fbinary check accepts the file; list and to-ihex --log see the segments of the log."""
    fbinary(conv, "check", conv.out)
    listed = fbinary(conv, "list", conv.out).splitlines()[1:-1]
    offset = 0
    assert len(listed) == len(conv.segments), "fbinary list shows %d segments" % len(listed)
    for line, (address, data) in zip(listed, conv.segments):
        fields = line.split()
        length = len(data) + (len(data) & 1)
        assert [int(f, 16) for f in fields[1:]] == [offset, address, length, address + length - 1], line
        offset += 12 + length
    text = fbinary(conv, "to-ihex", "--log", conv.log_path, conv.out)
    image = {}
    for address, data in conv.segments:
        for i, b in enumerate(data):
            image[address + i] = b
    assert hex_image(text) == image, "to-ihex image differs: " + describe_difference(image, hex_image(text))


def check_round_trip(conv, case):
    """HEX -> F-Binary -> HEX -> F-Binary gives the same F-Binary bytes."""
    variants = [("pad bytes as data", []), ("records of 32", ["--record-size", "32"]),
                ("real lengths from the log", ["--log", conv.log_path])]
    for label, options in variants:
        back_hex = os.path.join(conv.rundir, "back.hex")
        fbinary(conv, "to-ihex", *(options + [conv.out, back_hex]))
        again = Conversion(conv.tools, back_hex, conv.rundir)
        assert again.returncode == 0, "%s: kestrin failed on to-ihex output: %s" % (label, again.stderr)
        assert again.fbinary == conv.fbinary, "%s: the second F-Binary file differs (%d bytes, first %d)" % (
            label, len(again.fbinary), len(conv.fbinary))


def check_total(conv, case):
    lines = conv.stdout.rstrip("\n").split("\n")
    m = READ_LINE.match(lines[-1])
    assert m, "last stdout line is %r" % lines[-1]
    size = case["total"] if "total" in case else len(intelhex_image(case["path"]))
    with open(case["path"]) as f:
        line_count = sum(1 for _ in f)
    assert (int(m[1]), int(m[2]), int(m[3])) == (line_count, size, kilobytes(size)), \
        "%r, expected %d lines, %d bytes" % (lines[-1], line_count, size)


def check_segments(conv, case):
    assert conv.segments is not None, "no well-formed output to compare"
    ours = [(a, len(d)) for a, d in conv.segments]
    expected = case["runs"]
    assert ours == expected, "segments %s, expected %s" % (
        ", ".join("0x%x+0x%x" % s for s in ours), ", ".join("0x%x+0x%x" % s for s in expected))
    if "expect" in case:
        assert conv.segments == [(a, bytes(d)) for a, d in case["expect"]], "segment data differs"


# --- Hand-made files for the address rules ------------------------------------

REFUSES = "refuses"


def image_of(segments):
    """The image of [(address, data)] applied in order, as a programmer writes them."""
    image = {}
    for address, data in segments:
        for i, b in enumerate(data):
            image[address + i] = b
    return image


def rec(offset, rtype, data=b""):
    raw = bytes([len(data), offset >> 8 & 0xFF, offset & 0xFF, rtype]) + bytes(data)
    return ":" + (raw + bytes([-sum(raw) & 0xFF])).hex().upper()


EOF_RECORD = rec(0, 0x01)
R = lambda a, b: bytes(range(a, b))

# The reasons for the differences, named once.
CARRY = ("a data record that reaches or crosses a 64 KiB boundary carries the upper address bits "
         "into the next record here; the peer keeps the 64 KiB block of the last 02/04 record")
AFTER_START = ("an 05 record sets the whole running address here, so data after it without a new "
               "02/04 record takes its upper half from the start address; the peer takes 05 as the "
               "start address only")
SEGMENT_WRAP = ("srec_cat wraps the load offset inside the 64 KiB of an 02 segment, as an 8086 "
                "would; we (like intelhex and objcopy) go on linearly from value * 16 + offset")
OVERLAP_REFUSED = ("the peer refuses data that returns to addresses already written; we write "
                   "each run as a segment of its own in file order, the later one last")

HANDMADE = [  # name, records, our segments, {peer: (reason, its image or REFUSES)}
    ("02 value not a multiple of 0x1000",
     [rec(0, 0x02, b"\x12\x34"), rec(0x0010, 0x00, R(0, 8)), rec(0x0018, 0x00, R(8, 12)), EOF_RECORD],
     [(0x12350, R(0, 12))], {}),
    ("02 record, data crossing the end of its 64 KiB",
     [rec(0, 0x02, b"\x10\x00"), rec(0xFFF8, 0x00, R(0, 16)), EOF_RECORD],
     [(0x1FFF8, R(0, 16))],
     {"srec_cat": (SEGMENT_WRAP, [(0x1FFF8, R(0, 8)), (0x10000, R(8, 16))])}),
    ("02 value 0xFFFF, data past 1 MiB",
     [rec(0, 0x02, b"\xff\xff"), rec(0xFFF0, 0x00, R(0, 32)), EOF_RECORD],
     [(0x10FFE0, R(0, 32))],
     {"srec_cat": (SEGMENT_WRAP, [(0x10FFE0, R(0, 16)), (0xFFFF0, R(16, 32))])}),
    ("across 64 KiB with an 04 record",
     [rec(0, 0x04, b"\x00\x03"), rec(0xFFF0, 0x00, R(0, 16)), rec(0, 0x04, b"\x00\x04"),
      rec(0x0000, 0x00, R(16, 24)), EOF_RECORD],
     [(0x3FFF0, R(0, 24))], {}),
    ("one record across 64 KiB",
     [rec(0xFFF8, 0x00, R(0, 16)), EOF_RECORD],
     [(0xFFF8, R(0, 16))], {}),
    ("data ending at 64 KiB, the next record without an 04 record",
     [rec(0xFFF0, 0x00, R(0, 16)), rec(0x0000, 0x00, R(16, 20)), EOF_RECORD],
     [(0xFFF0, R(0, 20))],
     {p: (CARRY, [(0xFFF0, R(0, 16)), (0x0000, R(16, 20))]) for p in ("intelhex", "srec_cat", "objcopy")}),
    ("a record across 64 KiB, the next without an 04 record",
     [rec(0xFFF8, 0x00, R(0, 16)), rec(0x0008, 0x00, R(16, 20)), EOF_RECORD],
     [(0xFFF8, R(0, 20))],
     {p: (CARRY, [(0xFFF8, R(0, 16)), (0x0008, R(16, 20))]) for p in ("intelhex", "srec_cat", "objcopy")}),
    ("overlapping records, different data",
     [rec(0x0100, 0x00, R(0, 16)), rec(0x0108, 0x00, b"\xaa" * 4), EOF_RECORD],
     [(0x100, R(0, 16)), (0x108, b"\xaa" * 4)],
     {"intelhex": (OVERLAP_REFUSED, REFUSES), "srec_cat": (OVERLAP_REFUSED, REFUSES)}),
    ("the same record twice",
     [rec(0x0100, 0x00, R(0, 4)), rec(0x0100, 0x00, R(0, 4)), EOF_RECORD],
     [(0x100, R(0, 4)), (0x100, R(0, 4))],
     {"intelhex": (OVERLAP_REFUSED, REFUSES)}),
    ("records out of address order",
     [rec(0x0200, 0x00, R(0, 16)), rec(0x0100, 0x00, R(16, 32)), rec(0x0210, 0x00, R(32, 40)), EOF_RECORD],
     [(0x200, R(0, 16)), (0x100, R(16, 32)), (0x210, R(32, 40))], {}),
    # Segment boundaries the image does not show: peers agree on the bytes.
    ("an 03 record between contiguous data",
     [rec(0x0000, 0x00, R(0, 16)), rec(0, 0x03, b"\x00\x00\x01\x00"), rec(0x0010, 0x00, R(16, 32)), EOF_RECORD],
     [(0x0, R(0, 16)), (0x10, R(16, 32))], {}),
    ("an 05 record and an 04 record to the same base between contiguous data",
     [rec(0, 0x04, b"\x08\x00"), rec(0x0000, 0x00, R(0, 16)), rec(0, 0x05, b"\x08\x00\x01\x00"),
      rec(0, 0x04, b"\x08\x00"), rec(0x0010, 0x00, R(16, 32)), EOF_RECORD],
     [(0x08000000, R(0, 16)), (0x08000010, R(16, 32))], {}),
    ("an 02 record back to base 0 between contiguous data",
     [rec(0x0000, 0x00, R(0, 16)), rec(0, 0x02, b"\x00\x00"), rec(0x0010, 0x00, R(16, 32)), EOF_RECORD],
     [(0x0, R(0, 16)), (0x10, R(16, 32))], {}),
    ("data after an 05 record without an 04 record",
     [rec(0, 0x05, b"\x08\x00\x01\x00"), rec(0x0010, 0x00, R(0, 4)), EOF_RECORD],
     [(0x08000010, R(0, 4))],
     {p: (AFTER_START, [(0x10, R(0, 4))]) for p in ("intelhex", "srec_cat", "objcopy")}),
]


def handmade_cases(workdir):
    cases = []
    for index, (name, records, segments, differs) in enumerate(HANDMADE):
        path = os.path.join(workdir, "handmade_%d.hex" % index)
        with open(path, "w") as f:
            f.write("\n".join(records) + "\n")
        cases.append({"name": "hand-made: " + name, "path": path, "workdir": workdir,
                      "records": hex_records("\n".join(records)), "expect": segments,
                      "runs": [(a, len(d)) for a, d in segments], "total": sum(len(d) for _, d in segments),
                      "differs": differs})
    return cases


CHECKS = [check_exit, check_structure, check_peers, check_total, check_segments, check_fbinary_reader,
          check_round_trip]


# --- Checks on the corpus and the sample as a whole --------------------------

def check_corpus_coverage(cases):
    """The corpus still holds what the comparison is meant to cover."""
    types = set()
    crossing = above_16mib = unsorted = False
    for case in cases:
        for rtype, offset, data in case["records"]:
            types.add(rtype)
            crossing |= rtype == 0 and offset + len(data) > 0x10000
        above_16mib |= any(a >= 0x01000000 for a, _ in case["runs"])
        unsorted |= case["runs"] != sorted(case["runs"])
    missing = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05} - types
    assert not missing, "no record of type %s in the corpus" % sorted(missing)
    assert crossing, "no record crosses a 64 KiB boundary"
    assert above_16mib, "no data above 16 MiB"
    assert unsorted, "no file lists its data out of address order"


def check_sample_rebuilds(workdir):
    """samples/blink.hex is what the command in the first line of blink.s makes."""
    with open(BLINK_SOURCE) as f:
        first = f.readline()
    prefix = "@ Made by: "
    assert first.startswith(prefix), "blink.s does not start with %r" % prefix
    builddir = tempfile.mkdtemp(dir=workdir)
    shutil.copy(BLINK_SOURCE, builddir)
    done = subprocess.run(["sh", "-c", first[len(prefix):]], cwd=builddir, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    with open(os.path.join(builddir, "blink.hex"), "rb") as a, open(BLINK_HEX, "rb") as b:
        assert a.read() == b.read(), "samples/blink.hex is not what samples/blink.s makes"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: peers_test.py PATH/TO/kestrin PATH/TO/fbinary")
    tools = {"kestrin": os.path.abspath(sys.argv[1]), "fbinary": os.path.abspath(sys.argv[2])}
    checks = Checks()
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        checks.expect(False, "missing tools: %s (packages binutils-arm-none-eabi binutils-avr sdcc srecord)"
                      % " ".join(missing))
        return checks.close()

    def report(name, check, *args):
        try:
            check(*args)
        except (AssertionError, CorpusError) as e:
            checks.expect(False, "%s: %s: %s" % (name, check.__name__, e))
            return
        checks.expect(True, name)

    with tempfile.TemporaryDirectory(prefix="peers_test.") as workdir:
        try:
            corpus = build_corpus(workdir)
        except CorpusError as e:
            checks.expect(False, "building the corpus: %s" % e)
            return checks.close()
        cases = []

        def run_case(case):
            conv = Conversion(tools, case["path"], workdir)
            before = checks.failed
            for check in CHECKS:
                report(case["name"], check, conv, case)
            if checks.failed == before:
                named = "; differs from %s as named" % ", ".join(sorted(case["differs"])) if case.get("differs") else ""
                print("ok    %s (%d segments%s)" % (case["name"], len(conv.segments), named))

        for name, path in corpus:
            with open(path) as f:
                records = hex_records(f.read())
            case = {"name": name, "path": path, "workdir": workdir, "records": records}
            try:
                case["runs"] = expected_segments(records)
            except CorpusError as e:
                checks.expect(False, "%s: not a file all readers agree on: %s" % (name, e))
                continue
            cases.append(case)
            run_case(case)
        for case in handmade_cases(workdir):
            run_case(case)
        report("corpus", check_corpus_coverage, cases)
        report("sample", check_sample_rebuilds, workdir)

    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
