#!/usr/bin/python3
"""Differential test of kestrin against independent Intel HEX readers.

Builds a corpus of HEX files with real toolchains (GNU as/ld/objcopy for
Cortex-M and AVR, sdcc for the 8051, objcopy -I binary for raw blobs) and
re-emits each with srec_cat in other record lengths and address modes. Every
file is converted by kestrin; the F-Binary output is checked for structure and
turned back into a memory image, which must equal the image that
python3-intelhex and srec_cat read from the same file. The segments must be
the ones the converter's discontinuity rule gives, in file order.

Usage: /usr/bin/python3 peers_test.py PATH/TO/kestrin
"""
import os
import random
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

from intelhex import IntelHex

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BLINK_SOURCE = os.path.join(REPO, "samples", "blink.s")
BLINK_HEX = os.path.join(REPO, "samples", "blink.hex")

TOOLS = ["arm-none-eabi-as", "arm-none-eabi-ld", "arm-none-eabi-objcopy",
         "avr-as", "avr-ld", "avr-objcopy", "sdcc", "srec_cat"]

LOG_LINE = re.compile(r"\[Segment\]\[(\d+)\]: 0x([0-9a-f]+), 0x([0-9a-f]+) \((\d+) kB\) offset=0x([0-9a-f]+)$")
READ_LINE = re.compile(r"Read (\d+) lines, (\d+) bytes \((\d+) kB\)$")


class CorpusError(Exception):
    pass


def run(cmd, cwd):
    done = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        raise CorpusError("%s failed (%d): %s" % (" ".join(cmd), done.returncode, done.stderr.strip()))
    return done.stdout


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


def srec_cat_image(path, workdir):
    """srec_cat's reading of the HEX file, written as S3 records and decoded here."""
    text = run(["srec_cat", path, "-intel", "-o", "-", "-motorola", "-address-length=4"], workdir)
    image = {}
    for line in text.splitlines():
        if not line.startswith("S3"):
            continue
        raw = bytes.fromhex(line[2:])
        if len(raw) != raw[0] + 1 or (sum(raw) & 0xFF) != 0xFF:
            raise CorpusError("srec_cat wrote a bad S3 record: " + line)
        address = int.from_bytes(raw[1:5], "big")
        for i, b in enumerate(raw[5:-1]):
            image[address + i] = b
    return image


def intelhex_image(path):
    image = IntelHex(path).todict()
    image.pop("start_addr", None)
    return image


# --- The corpus -------------------------------------------------------------

def blob(seed, size):
    return random.Random(seed).randbytes(size)


def binary_to_hex(workdir, name, data, address):
    bin_path = os.path.join(workdir, name + ".bin")
    with open(bin_path, "wb") as f:
        f.write(data)
    hex_path = os.path.join(workdir, name + ".hex")
    run(["arm-none-eabi-objcopy", "-I", "binary", "-O", "ihex",
         "--change-addresses", "0x%x" % address, bin_path, hex_path], workdir)
    return hex_path


def without_end_and_start(path):
    """The records of a file that is to be followed by another one."""
    with open(path) as f:
        return "".join(l for l in f if l[7:9] not in ("01", "03", "05"))


def build_corpus(workdir):
    """[(name, path)] of the toolchain files, each followed by its srec_cat re-emissions."""
    src = HERE
    base = []

    run(["arm-none-eabi-as", "-o", "cortex_m.o", os.path.join(src, "cortex_m.s")], workdir)
    run(["arm-none-eabi-ld", "-e", "reset_handler", "-Ttext=0x08000000",
         "--section-start=.crossing=0x0800ffd0", "--section-start=.ram_block=0x20000000",
         "-o", "cortex_m.elf", "cortex_m.o"], workdir)
    run(["arm-none-eabi-objcopy", "-O", "ihex", "cortex_m.elf", "cortex_m.hex"], workdir)
    base.append(("arm: cortex_m.s", os.path.join(workdir, "cortex_m.hex")))

    run(["avr-as", "-mmcu=atmega128", "-o", "avr_boot.o", os.path.join(src, "avr_boot.s")], workdir)
    run(["avr-ld", "-mavr51", "-e", "reset", "-Ttext=0", "--section-start=.fartable=0xfff6",
         "--section-start=.boot=0x1fc00", "-o", "avr_boot.elf", "avr_boot.o"], workdir)
    run(["avr-objcopy", "-O", "ihex", "-j", ".vectors", "-j", ".text", "-j", ".fartable",
         "-j", ".boot", "avr_boot.elf", "avr_boot.hex"], workdir)
    base.append(("avr: avr_boot.s", os.path.join(workdir, "avr_boot.hex")))

    run(["sdcc", "-mmcs51", "-o", "mcs51_timer.ihx", os.path.join(src, "mcs51_timer.c")], workdir)
    base.append(("8051: sdcc mcs51_timer.c", os.path.join(workdir, "mcs51_timer.ihx")))

    base.append(("sample: samples/blink.hex", BLINK_HEX))

    blobs = [  # (name, seed, size, address, what it covers)
        ("blob_16mib", 1, 70000, 0x00FFF800),   # across 16 MiB and two 64 KiB boundaries
        ("blob_1mib", 2, 300, 0x000FFF80),      # segment addressing giving way to linear at 1 MiB
        ("blob_odd", 3, 0x777, 0x00012345),     # odd start and length, segment addressing
        ("blob_top", 4, 256, 0xFFFFFF00),       # up to the last address
    ]
    for name, seed, size, address in blobs:
        base.append(("objcopy -I binary: %s at 0x%08x" % (name, address),
                     binary_to_hex(workdir, name, blob(seed, size), address)))

    # Two files joined, as a merge step does: the first loses its end and start records.
    patch = binary_to_hex(workdir, "patch", blob(5, 0x101), 0x08020000)
    joined = os.path.join(workdir, "joined_out_of_order.hex")
    with open(joined, "w") as f, open(os.path.join(workdir, "cortex_m.hex")) as app:
        f.write(without_end_and_start(patch) + app.read())
    base.append(("joined: patch at 0x08020000, then cortex_m", joined))

    head = binary_to_hex(workdir, "head", blob(6, 0x100), 0x08030000)
    tail = binary_to_hex(workdir, "tail", blob(7, 0x81), 0x08030100)
    adjacent = os.path.join(workdir, "joined_adjacent.hex")
    with open(adjacent, "w") as f, open(tail) as t:
        f.write(without_end_and_start(head) + t.read())
    base.append(("joined: 0x08030000 then 0x08030100", adjacent))

    corpus = []
    for name, path in base:
        corpus.append((name, path))
        image = intelhex_image(path)
        top = max(image)
        variants = [("records of 7", ["-obs=7"]), ("records of 255", ["-obs=255"])]
        if len(image) <= 0x1000:
            variants.append(("records of 1", ["-obs=1"]))
        if top < 0xF0000:
            variants.append(("02 segment addressing", ["-address-length=3", "-obs=16"]))
        if top < 0x10000:
            variants.append(("16-bit addressing", ["-address-length=2"]))
        for label, options in variants:
            out = os.path.join(workdir, "%d.hex" % len(corpus))
            run(["srec_cat", path, "-intel", "-o", out, "-intel"] + options, workdir)
            corpus.append(("%s | srec_cat %s" % (name, label), out))
    return corpus


# --- One conversion ---------------------------------------------------------

class Conversion:
    def __init__(self, kestrin, hex_path, workdir):
        rundir = tempfile.mkdtemp(dir=workdir)
        os.mkdir(os.path.join(rundir, "log"))
        out = os.path.join(rundir, "out.fbin")
        done = subprocess.run([kestrin, hex_path, out], cwd=rundir, capture_output=True, text=True)
        self.returncode = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr
        self.fbinary = open(out, "rb").read() if os.path.exists(out) else b""
        log = os.path.join(rundir, "log", "vantorel.dll.log")
        self.log = open(log).read() if os.path.exists(log) else ""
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


def check_intelhex(conv, case):
    ours, theirs = our_image(conv), intelhex_image(case["path"])
    assert ours == theirs, "intelhex image differs: " + describe_difference(ours, theirs)


def check_srec_cat(conv, case):
    ours, theirs = our_image(conv), srec_cat_image(case["path"], case["workdir"])
    assert ours == theirs, "srec_cat image differs: " + describe_difference(ours, theirs)


def check_total(conv, case):
    lines = conv.stdout.rstrip("\n").split("\n")
    m = READ_LINE.match(lines[-1])
    assert m, "last stdout line is %r" % lines[-1]
    size = len(intelhex_image(case["path"]))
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


CHECKS = [check_exit, check_structure, check_intelhex, check_srec_cat, check_total, check_segments]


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
    if len(sys.argv) != 2:
        sys.exit("usage: peers_test.py PATH/TO/kestrin")
    kestrin = os.path.abspath(sys.argv[1])
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("FAIL: missing tools: %s (packages binutils-arm-none-eabi binutils-avr sdcc srecord)"
              % " ".join(missing))
        print("0 passed, 1 failed")
        return 1

    passed = failed = 0

    def report(name, check, *args):
        nonlocal passed, failed
        try:
            check(*args)
        except (AssertionError, CorpusError) as e:
            failed += 1
            print("FAIL  %s: %s: %s" % (name, check.__name__, e))
            return
        passed += 1

    with tempfile.TemporaryDirectory(prefix="peers_test.") as workdir:
        try:
            corpus = build_corpus(workdir)
        except CorpusError as e:
            print("FAIL  building the corpus: %s" % e)
            print("0 passed, 1 failed")
            return 1
        cases = []
        for name, path in corpus:
            with open(path) as f:
                records = hex_records(f.read())
            case = {"name": name, "path": path, "workdir": workdir, "records": records}
            try:
                case["runs"] = expected_segments(records)
            except CorpusError as e:
                failed += 1
                print("FAIL  %s: not a file all readers agree on: %s" % (name, e))
                continue
            cases.append(case)
            conv = Conversion(kestrin, path, workdir)
            before = failed
            for check in CHECKS:
                report(name, check, conv, case)
            if failed == before:
                print("ok    %s (%d segments)" % (name, len(conv.segments)))
        report("corpus", check_corpus_coverage, cases)
        report("sample", check_sample_rebuilds, workdir)

    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
