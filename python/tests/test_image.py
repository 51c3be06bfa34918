"""vantorel.load and Image against IntelHex on the same HEX files (the
sample, the peer corpus of objcopy and srec_cat files, a HEX with gaps and
odd segments), against fbinary on F-Binary files with overlapping
segments, and against careless and hostile input; and read()'s bounds."""
import io
import os
import pickle
import stat
import struct
import subprocess
import sys
import tempfile
import tracemalloc
import zlib

import pytest
from intelhex import IntelHex

import vantorel
from conftest import FBINARY, SAMPLE, SOURCE, listing, read_bytes, run_kestrin

try:
    from vantorel import Image, load
except ImportError:  # not exported by the package yet
    from vantorel._image import Image, load

sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from check_support import build_corpus  # noqa: E402


def hex_line(kind, address, data=b""):
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + data
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\n"


def hex_text(*records):
    return "".join(hex_line(*r) for r in records) + hex_line(1, 0)


# Gaps of one byte and more, a return to lower addresses, odd lengths, an odd
# segment whose last byte is 0xFF (which a pad byte would look like), and an
# 04 record to a new upper half.
GAPS = hex_text(
    (0, 0x0100, b"\x01\x02\x03"),
    (0, 0x0200, bytes(range(0x10, 0x20))),
    (0, 0x0210, b"\x20\x21\x22\x23\x24"),
    (0, 0x0216, b"\x30\x31\x32\x33"),
    (0, 0x0050, b"\x40\x41\x42\x43\x44\x45\x46"),
    (4, 0, b"\x00\x01"),
    (0, 0x0000, b"\x50\x51\xff"),
    (0, 0xFFFF, b"\x60"),
)


def record(address, data, header=1, length=None):
    length = len(data) + (len(data) & 1) if length is None else length
    return struct.pack("<III", header, address, length) + data + (b"\xff" if len(data) & 1 else b"")


@pytest.fixture(scope="session")
def hex_files(tmp_path_factory):
    """[(name, path)]: the peer corpus (the sample, toolchain output,
    objcopy -I binary files with --change-addresses, their srec_cat
    re-emissions), objcopy files of this test's own and the HEX with gaps."""
    work = tmp_path_factory.mktemp("hex")
    files = list(build_corpus(str(work)))
    for name, size, address in (("odd", 0x3E7, 0x2001), ("crossing", 0x2001, 0x0800F000)):
        binary = work / (name + ".bin")
        binary.write_bytes(bytes((i * 7 + size) & 0xFF for i in range(size)))
        out = work / (name + "-objcopy.hex")
        subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", hex(address), str(binary),
                        str(out)], check=True)
        files.append(("objcopy: %s" % name, str(out)))
    (work / "gaps.hex").write_text(GAPS)
    files.append(("gaps and odd segments", str(work / "gaps.hex")))
    return files


@pytest.fixture(scope="session")
def loaded(hex_files):
    """[(name, path, Image)]: each file loaded once, for the tests that only read."""
    return [(name, path, load(path)) for name, path in hex_files]


def peer(path, padding=0xFF):
    ih = IntelHex(path)
    ih.padding = padding
    return ih


def edges(ih):
    """Each run's first and last address and those just outside it."""
    found = set()
    for start, end in ih.segments():
        found.update({start - 1, start, start + 1, end - 2, end - 1, end})
    return sorted(a for a in found if 0 <= a < 1 << 32)


def test_the_corpus_is_there(hex_files):
    names = [name for name, _ in hex_files]
    assert len(hex_files) > 20
    assert any(name.startswith("objcopy -I binary") for name in names)
    assert "gaps and odd segments" in names


def test_load_agrees_with_intelhex(loaded):
    for name, path, image in loaded:
        ih = peer(path)
        present = ih.todict()
        assert image.minaddr() == ih.minaddr(), name
        assert image.maxaddr() == ih.maxaddr(), name
        assert image.ranges() == ih.segments(), name
        assert len(image) == len(ih), name
        assert list(image) == sorted(ih.addresses()), name
        assert bytes(image[a] for a in image) == b"".join(ih.tobinstr(start=a, size=b - a) for a, b in ih.segments())
        for address in edges(ih):
            if address in present:
                assert image[address] == ih[address], (name, hex(address))
            else:
                assert address not in image, (name, hex(address))
                assert image.get(address, 0xFF) == ih[address], (name, hex(address))


@pytest.mark.parametrize("fill", [0xFF, 0x00, 0x5A])
def test_tobytes_with_fill_agrees_with_intelhex(loaded, fill):
    for name, path, image in loaded:
        ih = peer(path, fill)
        low, high = ih.minaddr(), ih.maxaddr()
        # Windows over each run's start and end, and the whole span where
        # it is small (IntelHex takes a while per byte).
        ranges = [(max(0, start - 5), min(end - start + 10, (1 << 32) - max(0, start - 5)))
                  for start, end in ih.segments()]
        ranges += [(max(0, end - 3), 7) for _, end in ih.segments() if end + 4 <= 1 << 32]
        if high - low < 1 << 20:
            ranges.append((low, high - low + 1))
            assert image.tobytes(fill=fill) == ih.tobinstr(), name
        for start, size in ranges:
            assert image.tobytes(start, size, fill) == ih.tobinstr(start=start, size=size), (name, hex(start), size)


# (file, start, stop); IntelHex walks a slice address by address, so the
# bounds left out are on the small file.
SLICES = [("gaps and odd segments", None, None), ("gaps and odd segments", 0x210, None),
          ("gaps and odd segments", None, 0x103), ("gaps and odd segments", 0x101, 0x214),
          ("gaps and odd segments", 0x1FFFF, 0x20000), ("gaps and odd segments", 0x300, 0x400),
          ("sample: samples/blink.hex", 0x8000050, 0x8010008), ("sample: samples/blink.hex", 0x8010010, 0x8010100)]


@pytest.mark.parametrize("name,start,stop", SLICES)
def test_slices_agree_with_intelhex(hex_files, name, start, stop):
    path = dict(hex_files)[name]
    image, ih = load(path), peer(path)
    part = image[start:stop]
    assert isinstance(part, Image)
    assert dict(part.items()) == ih[start:stop].todict()
    assert [(s.address, len(s.data)) for s in part.segments] == [(a, b - a) for a, b in part.ranges()]


def test_a_hex_files_odd_segments_have_no_pad_byte(hex_files):
    path = dict(hex_files)["gaps and odd segments"]
    image = load(path)
    assert [(s.address, s.data) for s in image.segments] == [
        (0x100, b"\x01\x02\x03"), (0x200, bytes(range(0x10, 0x20)) + b"\x20\x21\x22\x23\x24"),
        (0x216, b"\x30\x31\x32\x33"), (0x50, b"\x40\x41\x42\x43\x44\x45\x46"), (0x10000, b"\x50\x51\xff"),
        (0x1FFFF, b"\x60")]
    assert image.tobytes(0x215, 2, fill=0) == b"\x00\x30"
    with pytest.raises(KeyError, match="address 0x103 holds no data"):
        image[0x103]


def test_save_writes_what_the_converter_writes(loaded, tmp_path):
    for name, path, image in loaded:
        done, _ = run_kestrin([path, "kestrin.fbin"], str(tmp_path))
        assert done.returncode == 0, name
        image.save(tmp_path / "saved.fbin")
        assert read_bytes(tmp_path / "saved.fbin") == read_bytes(tmp_path / "kestrin.fbin"), name
    assert sorted(os.listdir(tmp_path)) == ["kestrin.fbin", "log", "saved.fbin"]


def test_an_fbinary_file_keeps_its_pads_unless_its_log_is_named(in_tmp):
    vantorel.convert(SAMPLE, "blink.fbin", log="conv.log")
    from_hex, plain, real = load(SAMPLE), load("blink.fbin"), load("blink.fbin", log="conv.log")
    assert real == from_hex and hash(real) == hash(from_hex)
    assert plain != from_hex
    assert [len(s.data) for s in plain.segments] == [88, 24, 16]
    assert plain[0x8010017] == 0xFF and 0x8010017 not in from_hex
    assert plain[0x8010000:0x8010017] == from_hex[0x8010000:0x8010017]
    with pytest.raises(vantorel.FBinaryError, match="is an Intel HEX file, whose records give the real lengths"):
        load(SAMPLE, log="conv.log")


def visible(segments):
    """What writing the segments in order leaves in memory, byte by byte."""
    memory = {}
    for address, data in segments:
        for i, byte in enumerate(data):
            memory[address + i] = byte
    return memory


# Segments written by hand, overlapping in every way.
OVERLAPS = [
    ("a later one inside an earlier one", [(0x100, b"a" * 16), (0x104, b"bbbb")]),
    ("a later one over the whole of an earlier one", [(0x104, b"bb"), (0x100, b"a" * 16)]),
    ("staggered, each over the end of the last", [(0x10, b"a" * 8), (0x14, b"b" * 8), (0x18, b"c" * 9)]),
    ("the same address three times", [(0x40, b"aaaa"), (0x40, b"bb"), (0x40, b"c")]),
    ("a short one under a long one, then again on top", [(0, b"a" * 32), (8, b"b" * 4), (6, b"c" * 10),
                                                           (7, b"d")]),
    ("touching, not overlapping, out of order", [(0x20, b"bb"), (0x10, b"a" * 16), (0x22, b"c")]),
    ("each one byte over the end of the last", [(0x10, b"aa"), (0x11, b"bb"), (0x12, b"cc")]),
    ("each one byte over the start of the last", [(0x12, b"cc"), (0x11, b"bb"), (0x10, b"aa")]),
    ("at the top of the address space", [(0xFFFFFFF0, b"a" * 16), (0xFFFFFFFF, b"b"), (0xFFFFFFF8, b"c")]),
]


@pytest.mark.parametrize("name,segments", OVERLAPS, ids=[o[0] for o in OVERLAPS])
def test_overlapping_segments_show_the_later_bytes_as_fbinary_sees_them(in_tmp, name, segments):
    (in_tmp / "over.fbin").write_bytes(b"".join(record(a, d) for a, d in segments))
    image = load("over.fbin")
    # Without a log an odd segment keeps its pad, except one past the top.
    stored = [(a, d + b"\xff" if len(d) & 1 and a + len(d) < 1 << 32 else d) for a, d in segments]
    assert [(s.address, s.data) for s in image.segments] == stored
    memory = visible(stored)
    assert dict(image.items()) == memory and len(image) == len(memory)
    assert image.minaddr() == min(memory) and image.maxaddr() == max(memory)
    ranges = image.ranges()
    assert all(end < start for (_, end), (start, _) in zip(ranges, ranges[1:])), ranges
    low = min(memory)
    assert image.tobytes(low, max(memory) - low + 1, fill=0x11) == bytes(memory.get(a, 0x11)
                                                                         for a in range(low, max(memory) + 1))
    # fbinary sum's image: every address in ascending order, later bytes winning.
    summed = subprocess.run([FBINARY, "sum", "over.fbin"], capture_output=True, text=True, check=True)
    crc = zlib.crc32(bytes(memory[a] for a in sorted(memory)))
    assert summed.stdout.splitlines()[-1] == "image: 0x{:x} bytes in address order, crc32 0x{:08x}".format(
        len(memory), crc)
    flat = image[:]
    assert flat == image and [(s.address, len(s.data)) for s in flat.segments] == [
        (a, b - a) for a, b in image.ranges()]
    flat.save("flat.fbin")
    assert subprocess.run([FBINARY, "diff", "over.fbin", "flat.fbin"], capture_output=True).returncode == 0
    image.save("again.fbin")
    assert read_bytes("again.fbin") == read_bytes("over.fbin")


def test_overlapping_records_of_a_hex_file_show_the_later_bytes(in_tmp):
    (in_tmp / "over.hex").write_text(hex_text((0, 0x100, b"a" * 16), (0, 0x104, b"bbb"), (0, 0x10F, b"cc")))
    image = load("over.hex")
    assert [(s.address, s.data) for s in image.segments] == [(0x100, b"a" * 16), (0x104, b"bbb"), (0x10F, b"cc")]
    assert image.tobytes() == b"aaaabbbaaaaaaaacc"
    summed = subprocess.run([FBINARY, "sum", "over.hex"], capture_output=True, text=True, check=True)
    assert summed.stdout.splitlines()[-1] == "image: 0x11 bytes in address order, crc32 0x{:08x}".format(
        zlib.crc32(image.tobytes()))


def test_a_save_that_fails_leaves_the_file_as_it_was(in_tmp, monkeypatch):
    (in_tmp / "fw.fbin").write_bytes(b"old")

    def cut(self, f):
        f.write(b"\x01\x00\x00\x00")
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(Image, "_write", cut)
    with pytest.raises(OSError, match="No space left"):
        load(SAMPLE).save("fw.fbin")
    assert read_bytes("fw.fbin") == b"old" and os.listdir(in_tmp) == ["fw.fbin"]
    with pytest.raises(OSError):
        load(SAMPLE).save("new.fbin")
    assert os.listdir(in_tmp) == ["fw.fbin"]


@pytest.mark.parametrize("a,b,equal", [
    ([(0, b"abcd")], [(0, b"ab"), (2, b"cd")], True),
    ([(0, b"abcd"), (1, b"x")], [(0, b"axcd")], True),
    ([(0, b"abcd")], [(0, b"abce")], False),
    ([(0, b"abcd")], [(1, b"bcd")], False),
    ([(0, b"ab"), (4, b"cd")], [(0, b"ab"), (5, b"cd")], False),
    ([], [], True),
    ([(0, b"a")], [], False),
])
def test_equality_is_by_content(a, b, equal):
    first, second = Image(a), Image(b)
    assert (first == second) is equal and (first != second) is not equal
    if equal:
        assert hash(first) == hash(second)
    assert first != dict(first.items())


def test_sources_of_every_kind_give_the_same_image(in_tmp):
    vantorel.convert(SAMPLE, "blink.fbin")
    hex_bytes, fbin = read_bytes(SAMPLE), read_bytes("blink.fbin")
    from_hex, from_fbin = load(SAMPLE), load("blink.fbin")
    with open(SAMPLE, "rb") as f:
        assert load(f) == from_hex
    with open("blink.fbin", "rb") as f:
        assert load(f) == from_fbin
    for content, expected in ((hex_bytes, from_hex), (fbin, from_fbin)):
        for kind in (bytes, bytearray, memoryview, io.BytesIO):
            assert load(kind(content)) == expected, kind
    import pathlib
    assert load(pathlib.Path("blink.fbin")) == from_fbin


def test_a_hex_is_converted_apart_from_the_callers_directories(in_tmp, monkeypatch):
    temp = in_tmp.parent / (in_tmp.name + "-temp")
    os.mkdir(temp)
    monkeypatch.setattr(tempfile, "tempdir", str(temp))
    (in_tmp / "fw.hex").write_bytes(read_bytes(SAMPLE))
    before = listing(str(in_tmp))
    assert len(load("fw.hex").segments) == 3
    assert len(load(read_bytes(SAMPLE)).segments) == 3
    assert listing(str(in_tmp)) == before
    assert os.listdir(temp) == []


def test_a_hex_from_a_fifo_is_read_once(in_tmp):
    os.mkfifo("fw.hex")
    writer = subprocess.Popen(["sh", "-c", "cat '{}' > fw.hex".format(SAMPLE)])
    try:
        image = load("fw.hex")
    finally:
        writer.kill()
        writer.wait()
    assert image == load(SAMPLE)


BAD_HEX = [
    ("a byte order mark", b"\xef\xbb\xbf" + read_bytes(SAMPLE), 1, -1),
    ("a blank before the start code", b" " + read_bytes(SAMPLE), 1, -1),
    ("a blank line first", b"\n" + read_bytes(SAMPLE), 1, -1),
    ("a checksum mismatch", (hex_line(0, 0x10, b"ab")[:-3] + "00\n" + hex_line(1, 0)).encode(), 1, -9),
    ("data past address 0xffffffff", hex_text((4, 0, b"\xff\xff"), (0, 0xFFFF, b"ab")).encode(), 2, -11),
]


@pytest.mark.parametrize("name,content,line,code", BAD_HEX, ids=[b[0] for b in BAD_HEX])
def test_a_hex_the_converter_refuses_raises_its_error(in_tmp, name, content, line, code):
    (in_tmp / "bad.hex").write_bytes(content)
    kestrin, _ = run_kestrin(["bad.hex", "out.fbin"], str(in_tmp))
    assert kestrin.returncode == 1
    words = kestrin.stderr.decode().splitlines()[-1].split(": ", 1)[1].split(":", 2)[-1]
    for source, named in (("bad.hex", str(in_tmp / "bad.hex")), (content, "<bytes>"),
                          (io.BytesIO(content), "<file>")):
        with pytest.raises(vantorel.ConversionError) as caught:
            load(source)
        e = caught.value
        assert (e.line, e.code) == (line, code), name
        assert e.message == "{}:{}:{}".format(named, line, words), name
        assert not os.path.exists("out.fbin")


# (name, content): F-Binary files that fbinary check refuses, and bytes of
# neither format.
BAD_IMAGES = [
    ("a head cut short", record(0, b"abcd") + b"\x01\x00\x00"),
    ("data cut short", record(0, b"abcd")[:-1]),
    ("a head claiming 4 GiB", struct.pack("<III", 1, 0, 0xFFFFFFFE) + b"abcd"),
    ("a head claiming 4 GiB at the top", struct.pack("<III", 1, 0xFFFFFFFF, 0xFFFFFFFE)),
    ("text that is no HEX", b"hello, world\n"),
    ("zeros", bytes(64)),
    ("a header word of 2", record(0, b"ab", header=2)),
    ("an odd length", struct.pack("<III", 1, 0, 3) + b"abc"),
]


@pytest.mark.parametrize("name,content", BAD_IMAGES, ids=[b[0] for b in BAD_IMAGES])
def test_a_damaged_image_is_refused_as_fbinary_check_refuses_it(in_tmp, name, content):
    (in_tmp / "bad.fbin").write_bytes(content)
    check = subprocess.run([FBINARY, "check", "bad.fbin"], capture_output=True, text=True)
    assert check.returncode == 1
    for source in ("bad.fbin", content, io.BytesIO(content)):
        with pytest.raises(vantorel.FBinaryError) as caught:
            load(source)
        path = source if isinstance(source, str) else "<bytes>" if isinstance(source, bytes) else "<file>"
        assert "fbinary: " + str(caught.value).replace(path, "bad.fbin", 1) + "\n" == check.stderr, name


def test_a_head_claiming_4_gib_is_refused_without_reading_the_data_after_it(in_tmp):
    (in_tmp / "huge.fbin").write_bytes(struct.pack("<III", 1, 0, 0xFFFFFFFE) + bytes(8 << 20))
    tracemalloc.start()
    try:
        with pytest.raises(vantorel.FBinaryError, match="runs past the end of the file"):
            load("huge.fbin")
        with pytest.raises(vantorel.FBinaryError, match="runs past the end of the file"):
            vantorel.read("huge.fbin")
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20


@pytest.mark.parametrize("count,length", [(50000, 2), (200, 0x4000), (1, 0x800001)])
def test_memory_grows_with_the_data_and_a_few_words_a_segment(in_tmp, count, length):
    stride = max(0x100, length + 2)
    (in_tmp / "many.fbin").write_bytes(b"".join(record(i * stride, bytes([i & 0xFF]) * length)
                                                for i in range(count)))
    tracemalloc.start()
    try:
        image = load("many.fbin")
        held, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    data = count * (length + (length & 1))  # with the pad bytes
    assert len(image.segments) == count and len(image) == data
    assert held < data + count * 64 + 4096
    assert peak < 2 * data + count * 64 + (2 << 20)


def run_python(code, cwd):
    """code in a child interpreter, so that a read which waits for a writer
    that never comes fails the test instead of hanging it."""
    return subprocess.run([sys.executable, "-c", "import vantorel\n" + code], cwd=cwd, capture_output=True,
                          text=True, timeout=120)


@pytest.mark.parametrize("kind", ["fifo", "/dev/zero", "/dev/null"])
def test_a_log_that_is_not_a_regular_file_is_refused(in_tmp, kind):
    vantorel.convert(SAMPLE, "blink.fbin")
    log = kind
    if kind == "fifo":
        os.mkfifo("conv.log")
        log = "conv.log"
    code = ("try:\n    vantorel.read('blink.fbin', log={0!r})\nexcept vantorel.FBinaryError as e:\n"
            "    print(e)\ntry:\n    vantorel._image.load('blink.fbin', log={0!r})\n"
            "except vantorel.FBinaryError as e:\n    print(e)\n").format(log)
    done = run_python("import vantorel._image\n" + code, str(in_tmp))
    assert done.returncode == 0, done.stderr
    assert done.stdout == "{}: is not a regular file, which the log of a conversion always is\n".format(log) * 2


def test_a_log_that_is_a_directory_or_missing(in_tmp):
    vantorel.convert(SAMPLE, "blink.fbin")
    os.mkdir("logs")
    with pytest.raises(IsADirectoryError):
        vantorel.read("blink.fbin", log="logs")
    with pytest.raises(FileNotFoundError):
        vantorel.read("blink.fbin", log="none.log")
    with pytest.raises(IsADirectoryError):
        load("logs")
    with pytest.raises(FileNotFoundError):
        load("none.fbin")


def test_an_image_that_is_a_device_is_refused_at_its_first_head(in_tmp):
    for path in ("/dev/zero", "/dev/null"):
        done = run_python("import vantorel._image\nfor f in (vantorel.read, vantorel._image.load):\n"
                          "    try:\n        print(len(f({!r})))\n    except vantorel.FBinaryError as e:\n"
                          "        print(e.message)\n".format(path), str(in_tmp))
        assert done.returncode == 0, done.stderr
        expected = "segment 0 at offset 0x0: header word 0x0, not 1\n" if path == "/dev/zero" else "0\n"
        assert done.stdout == expected * 2, path


@pytest.mark.parametrize("segments,error", [
    ([(-1, b"a")], ValueError),
    ([(1 << 32, b"a")], ValueError),
    ([(0xFFFFFFFF, b"ab")], ValueError),
    ([(0, b"")], ValueError),
    ([(0, 5)], TypeError),
    ([(0, "ab")], TypeError),
    ([(0.5, b"a")], TypeError),
])
def test_an_image_is_made_only_of_segments_fbinary_can_hold(segments, error):
    with pytest.raises(error):
        Image(segments)


def test_the_last_address_holds_an_odd_segment_and_its_pad_goes_nowhere(in_tmp):
    image = Image([(0xFFFFFFFF, bytearray(b"\xab"))])
    image.save("top.fbin")
    assert read_bytes("top.fbin") == struct.pack("<III", 1, 0xFFFFFFFF, 2) + b"\xab\xff"
    assert load("top.fbin") == image and image.maxaddr() == 0xFFFFFFFF
    assert image.tobytes(0xFFFFFFFE, 2, fill=0) == b"\x00\xab"


@pytest.mark.parametrize("call,error", [
    (lambda im: im.tobytes(-1, 4), ValueError),
    (lambda im: im.tobytes(0, -1), ValueError),
    (lambda im: im.tobytes(0xFFFFFFFF, 2), ValueError),
    (lambda im: im.tobytes(0, 4, fill=0x100), ValueError),
    (lambda im: im.tobytes(0, 4, fill=-1), ValueError),
    (lambda im: im.tobytes(1.5, 4), TypeError),
    (lambda im: im[0:8:2], ValueError),
    (lambda im: im[-4:], ValueError),
    (lambda im: im["0x10"], TypeError),
    (lambda im: im[-1], KeyError),
    (lambda im: im[0x14], KeyError),
])
def test_careless_calls_are_refused(call, error):
    with pytest.raises(error):
        call(Image([(0x10, b"abcd")]))


def test_an_empty_image(in_tmp):
    for image in (load(b""), load(io.BytesIO()), Image()):
        assert image.minaddr() is None and image.maxaddr() is None
        assert len(image) == 0 and list(image) == [] and image.ranges() == []
        assert image.tobytes() == b"" and image.tobytes(0x10, 3, fill=7) == b"\x07\x07\x07"
        image.save("empty.fbin")
        assert read_bytes("empty.fbin") == b""


def test_save_replaces_the_file_whole(in_tmp):
    image = load(SAMPLE)
    (in_tmp / "fw.fbin").write_bytes(b"old")
    os.chmod("fw.fbin", 0o640)
    os.symlink("fw.fbin", "link.fbin")
    image.save("link.fbin")
    assert os.path.islink("link.fbin")
    assert read_bytes("fw.fbin") == read_bytes("link.fbin") and load("fw.fbin")[0x8000000:0x8010000] == image[
        0x8000000:0x8010000]
    assert stat.S_IMODE(os.stat("fw.fbin").st_mode) == 0o640
    assert sorted(os.listdir(in_tmp)) == ["fw.fbin", "link.fbin"]
    os.mkdir("dir")
    with pytest.raises(IsADirectoryError):
        image.save("dir")
    image.save("/dev/null")


def test_a_text_file_object_or_other_source_is_refused(in_tmp):
    with open(SAMPLE) as text:
        with pytest.raises(TypeError, match="binary file object"):
            load(text)
    with pytest.raises(TypeError):
        load(42)
    with pytest.raises(ValueError, match="a log goes with an F-Binary file named by its path"):
        load(read_bytes(SAMPLE), log="conv.log")


def words(text):
    return " ".join(text.replace("|", " ").split())


def test_an_image_pickles_and_help_shows_every_docstring():
    image = load(SAMPLE)
    assert pickle.loads(pickle.dumps(image)) == image
    import inspect
    import pydoc
    shown = words(pydoc.plaintext.document(Image))
    for name in ("__init__", "segments", "minaddr", "maxaddr", "ranges", "tobytes", "save", "__getitem__"):
        doc = inspect.getdoc(getattr(Image, name))
        assert doc and words(doc) in shown, name
    assert "a later segment's bytes replacing an earlier one's" in shown
    assert "bytes are content here, never a path" in words(pydoc.plaintext.document(load))
