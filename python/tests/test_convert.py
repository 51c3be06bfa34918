"""vantorel.convert against kestrin on the same files, and every kind of
failure: the exception and its fields, the interpreter alive, the output
as it was, the current directory as it was."""
import concurrent.futures
import errno
import json
import os
import pathlib
import pickle
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

import pytest

import vantorel
from conftest import KESTRIN, SAMPLE, SOURCE, kestrin_words, listing, read_bytes, run_kestrin

sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from check_support import build_corpus  # noqa: E402

SEGMENT_LINE = re.compile(rb"^\[Segment\]\[(\d+)\]: 0x([0-9a-f]+), 0x([0-9a-f]+) \(\d+ kB\) offset=0x([0-9a-f]+)$",
                          re.M)


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    work = str(tmp_path_factory.mktemp("corpus"))
    return [(name, path) for name, path in build_corpus(work)]


def kestrin_conversion(hex_path, out, cwd):
    """kestrin's stdout, stderr, status, log and output for out; a good
    output is then removed, so that convert writes the same path afresh."""
    done, log = run_kestrin([hex_path, out], cwd)
    output = None
    if done.returncode == 0 and os.path.isfile(out):
        output = read_bytes(out)
        os.unlink(out)
    return done, log, output


def heads(data):
    """(address, stored length, offset) of each head of an F-Binary file."""
    found, offset = [], 0
    while offset < len(data):
        _, address, length = struct.unpack_from("<III", data, offset)
        found.append((address, length, offset))
        offset += 12 + length
    return found


def check_equal_to_kestrin(hex_path, tmp_path):
    out = str(tmp_path / "out.fbin")
    done, log, output = kestrin_conversion(hex_path, out, str(tmp_path / "kestrin"))
    assert done.returncode == 0, done.stderr
    result = vantorel.convert(hex_path, out, keep_output=True)
    assert read_bytes(out) == output
    assert result.log.encode() == log
    assert result.stdout.encode() == done.stdout
    read_line = re.search(rb"^Read (\d+) bytes", log, re.M)
    assert result.bytes_read == int(read_line[1])
    expected = [(int(n), int(a, 16), int(n_, 16), int(o, 16)) for n, a, n_, o in SEGMENT_LINE.findall(log)]
    assert [(s.number, s.address, s.length, s.offset) for s in result.segments] == expected
    assert [(s.address, s.length + (s.length & 1), s.offset) for s in result.segments] == heads(output)
    return result


def test_sample_equals_kestrin(in_tmp):
    result = check_equal_to_kestrin(SAMPLE, in_tmp)
    assert result.bytes_read == 127
    assert [(s.address, s.length) for s in result.segments] == [(0x8000000, 0x58), (0x8010000, 0x17),
                                                               (0x1FFFF800, 0x10)]
    assert set(os.listdir(in_tmp)) == {"kestrin", "out.fbin"}


def test_corpus_equals_kestrin(corpus, tmp_path):
    assert len(corpus) > 20
    for name, path in corpus:
        case = tmp_path / str(len(list(tmp_path.iterdir())))
        case.mkdir()
        check_equal_to_kestrin(path, case)


def test_empty_input(in_tmp):
    (in_tmp / "empty.hex").write_bytes(b"")
    result = vantorel.convert("empty.hex", "out.fbin")
    assert (result.bytes_read, result.segments) == (0, [])
    assert read_bytes("out.fbin") == b""
    assert result.warnings == ["WARNING: Input file {} has no end-of-file record; it may be cut short".format(
        os.path.abspath("empty.hex"))]


@pytest.mark.parametrize("text, warning", [
    (b":0400000041424344F2\n:00000001FF\n", None),
    (b":0400000041424344F2\n", "has no end-of-file record; it may be cut short"),
    (b":0400000041424344F2\n:00000001FF\n" * 2,
     "goes on after the end-of-file record at line 2; the rest is not converted"),
    (b":0400000041424344F2\r\n:00000001FF\r\n\r\n\x00\x1a", None),
])
def test_warnings_of_a_cut_or_joined_input(in_tmp, text, warning):
    (in_tmp / "in.hex").write_bytes(text)
    result = vantorel.convert("in.hex", "out.fbin", quiet=True)
    assert result.bytes_read == 4
    expected = [] if warning is None else ["WARNING: Input file {} {}".format(os.path.abspath("in.hex"), warning)]
    assert result.warnings == expected


def rec(address, rtype, data=b""):
    """One Intel HEX record with its checksum, as bytes."""
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, rtype]) + data
    return b":" + (body + bytes([-sum(body) & 0xFF])).hex().upper().encode() + b"\n"


SIXTEEN = bytes(range(16))

# (name, HEX text, line, code)
BAD_RECORDS = [
    ("a line cut short", b":0100000041BE\n:02000000ZZ\n", 2, -2),
    ("a blank line", b"\n", 1, -1),
    ("a bad digit", rec(0, 4, b"\x08\x00") + b":10000000ZZ" + rec(0, 0, SIXTEEN)[11:], 2, -3),
    ("a wrong checksum after a finished segment",
     rec(0, 4, b"\x08\x00") + rec(0, 0, SIXTEEN) + rec(0, 4, b"\x08\x01") + rec(0, 0, SIXTEEN)[:-3] + b"00\n", 4,
     -9),
    ("data past 0xffffffff", rec(0, 4, b"\xff\xff") + rec(0xFFFE, 0, b"\x01\x02\x03\x04"), 2, -11),
    ("text after a NUL", b"\0" + rec(0, 1), 1, -14),
    ("CR-only line ends", b":0100000041BE\r:00000001FF\r", 1, -15),
]


@pytest.mark.parametrize("name,text,line,code", BAD_RECORDS, ids=[c[0] for c in BAD_RECORDS])
def test_bad_record(in_tmp, name, text, line, code):
    (in_tmp / "bad.hex").write_bytes(text)
    bad = str(in_tmp / "bad.hex")
    done, _, _ = kestrin_conversion(bad, str(in_tmp / "out.fbin"), str(in_tmp / "k"))
    before = listing(in_tmp)
    with pytest.raises(vantorel.ConversionError) as caught:
        vantorel.convert("bad.hex", "out.fbin")
    e = caught.value
    assert isinstance(e, ValueError) and not isinstance(e, OSError)
    assert (e.line, e.code) == (line, code)
    assert (e.errors, e.message) == kestrin_words(done.stderr) and e.message == str(e)
    assert e.message.startswith("{}:{}: ".format(bad, line))
    assert listing(in_tmp) == before, "no output, no log, nothing else"
    assert read_bytes(bad) == text


def failure_cases(tmp):
    """(name, src, dst, class, errno, line, code, what stays at dst)."""
    (tmp / "sub").mkdir()
    (tmp / "in.hex").write_bytes(read_bytes(SAMPLE))
    return [
        ("missing input", "missing.hex", "out.fbin", vantorel.ConversionFileNotFoundError, errno.ENOENT, None, None,
         None),
        ("input is a directory", "sub", "out.fbin", vantorel.ConversionIsADirectoryError, errno.EISDIR, 1, -10,
         None),
        ("output in a missing directory", "in.hex", "nodir/out.fbin", vantorel.ConversionFileNotFoundError,
         errno.ENOENT, None, None, None),
        ("output is a directory", "in.hex", "sub", vantorel.ConversionIsADirectoryError, errno.EISDIR, None, None,
         "dir"),
        ("output is the input", "in.hex", "in.hex", vantorel.ConversionError, None, None, None, "input"),
        ("output is the input through a link", "in.hex", "link.hex", vantorel.ConversionError, None, None, None,
         "link"),
        ("output that cannot be completed", "in.hex", "/dev/full", vantorel.ConversionError, None, None, None,
         "device"),
    ]


def test_failures(in_tmp):
    for name, src, dst, cls, err, line, code, stays in failure_cases(in_tmp):
        if name.endswith("through a link"):
            os.symlink("in.hex", "link.hex")
        cwd_before = os.getcwd()
        before = listing(in_tmp)
        done, _, _ = kestrin_conversion(os.path.abspath(src), os.path.abspath(dst), str(in_tmp.parent / "k"))
        with pytest.raises(cls) as caught:
            vantorel.convert(src, dst)
        e = caught.value
        assert type(e) is cls, name
        assert (e.line, e.code) == (line, code), name
        assert (e.errors, e.message) == kestrin_words(done.stderr), name
        if err is not None:
            assert isinstance(e, OSError) and e.errno == err and e.filename == os.path.abspath(
                src if "input" in name else dst), name
        if err == errno.ENOENT:
            assert isinstance(e, FileNotFoundError)
        assert os.getcwd() == cwd_before
        assert listing(in_tmp) == before, name
        assert read_bytes("in.hex") == read_bytes(SAMPLE), name
        if stays == "device":
            assert os.path.exists(dst) and not os.path.isfile(dst)
        if stays == "link":
            assert os.path.islink("link.hex")
            os.unlink("link.hex")
    # The interpreter is alive, and converts again.
    assert vantorel.convert("in.hex", "after.fbin").bytes_read == 127


OLDER = b"an older image"

# How the output's path stands before a conversion: the name to convert into.
OUTPUT_STATES = ["missing", "an older file", "a symbolic link", "a hard link", "a name of 255 bytes"]


def place_output(tmp, state):
    """Lays state out in tmp/out, a link's target in tmp/elsewhere; gives
    the output's path, relative to tmp (the current directory)."""
    (tmp / "out").mkdir()
    (tmp / "elsewhere").mkdir()
    name = "o" * 250 + ".fbin" if state == "a name of 255 bytes" else "out.fbin"
    if state == "a symbolic link":
        (tmp / "elsewhere" / "target.fbin").write_bytes(OLDER)
        os.symlink("../elsewhere/target.fbin", tmp / "out" / name)
    elif state != "missing":
        (tmp / "out" / name).write_bytes(OLDER)
    if state == "a hard link":
        os.link(tmp / "out" / name, tmp / "elsewhere" / "other.fbin")
    return os.path.join("out", name)


def new_files(tmp):
    """The hidden .tmp files anywhere under tmp."""
    return sorted(str(p.relative_to(tmp)) for p in tmp.rglob(".*.tmp"))


@pytest.mark.parametrize("state", OUTPUT_STATES)
def test_a_conversion_replaces_the_output_whole(in_tmp, state):
    dst = place_output(in_tmp, state)
    _, _, image = kestrin_conversion(SAMPLE, str(in_tmp / "k" / "out.fbin"), str(in_tmp / "k"))
    before = listing(in_tmp / "out") + listing(in_tmp / "elsewhere")
    assert vantorel.convert(SAMPLE, dst).bytes_read == 127
    assert read_bytes(dst) == image
    if state == "a symbolic link":
        assert os.readlink(dst) == "../elsewhere/target.fbin"
    if state == "a hard link":
        assert read_bytes(in_tmp / "elsewhere" / "other.fbin") == OLDER
    names = sorted(n[0] for n in listing(in_tmp / "out") + listing(in_tmp / "elsewhere"))
    assert names == sorted({n[0] for n in before} | {os.path.basename(dst)})
    assert new_files(in_tmp) == []


@pytest.mark.parametrize("state", OUTPUT_STATES)
@pytest.mark.parametrize("src", ["bad.hex", "missing.hex"], ids=["a bad record", "a missing input"])
def test_a_failure_leaves_the_output_as_it_was(in_tmp, state, src):
    # The bad record comes after a finished segment, so part of an image was written.
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[3][1])
    dst = place_output(in_tmp, state)
    # The directories' own times change: the new file came and went.
    before = listing(in_tmp / "out") + listing(in_tmp / "elsewhere")
    with pytest.raises(vantorel.ConversionError):
        vantorel.convert(src, dst)
    assert listing(in_tmp / "out") + listing(in_tmp / "elsewhere") == before
    assert new_files(in_tmp) == []
    if state != "missing":
        assert read_bytes(dst) == OLDER
    assert os.path.islink(dst) == (state == "a symbolic link")


def test_failure_never_removes_a_link_a_device_or_a_fifo(in_tmp):
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[3][1])
    os.symlink("target.fbin", "link.fbin")
    os.mkfifo("fifo.fbin")
    # A FIFO output waits for its reader, as cat > fifo does.
    reader = os.open("fifo.fbin", os.O_RDONLY | os.O_NONBLOCK)
    for out in ("link.fbin", "/dev/null", "fifo.fbin"):
        kind = os.lstat(out).st_mode
        done, _, _ = kestrin_conversion(str(in_tmp / "bad.hex"), os.path.abspath(out), str(in_tmp.parent / "k"))
        assert os.lstat(out).st_mode == kind, out
        with pytest.raises(vantorel.ConversionError) as caught:
            vantorel.convert("bad.hex", out)
        assert os.lstat(out).st_mode == kind, out
        assert (caught.value.errors, caught.value.message) == kestrin_words(done.stderr), out
    os.close(reader)


def test_good_and_bad_mixed_in_one_interpreter(in_tmp):
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[3][1])
    (in_tmp / "in.hex").write_bytes(read_bytes(SAMPLE))
    first = vantorel.convert("in.hex", "first.fbin")
    for round in range(3):
        with pytest.raises(vantorel.ConversionError) as caught:
            vantorel.convert("bad.hex", "bad.fbin")
        assert (caught.value.line, caught.value.code) == (4, -9)
        with pytest.raises(FileNotFoundError):
            vantorel.convert("missing.hex", "missing.fbin")
        again = vantorel.convert("in.hex", "again.fbin")
        assert again.segments == first.segments, "the segment numbers start again at 0"
        assert read_bytes("again.fbin") == read_bytes("first.fbin")
    assert sorted(os.listdir(in_tmp)) == ["again.fbin", "bad.hex", "first.fbin", "in.hex"]


def test_paths_of_every_kind(in_tmp):
    (in_tmp / "a dir ü").mkdir()
    (in_tmp / "a dir ü" / "in put.hex").write_bytes(read_bytes(SAMPLE))
    expected = read_bytes(SAMPLE)
    forms = [
        ("a dir ü/in put.hex", "str.fbin"),
        (os.fsencode("a dir ü/in put.hex"), b"bytes.fbin"),
        (pathlib.Path("a dir ü", "in put.hex"), pathlib.Path("a dir ü", "path.fbin")),
        (str(in_tmp / "a dir ü" / "in put.hex"), str(in_tmp / "absolute.fbin")),
    ]
    outputs = []
    for src, dst in forms:
        assert vantorel.convert(src, dst).bytes_read == 127
        outputs.append(read_bytes(dst))
    assert len(set(outputs)) == 1 and read_bytes(SAMPLE) == expected
    # A name that is no valid UTF-8 is kept byte for byte.
    raw = b"in\xff.hex"
    with open(raw, "wb") as f:
        f.write(expected)
    assert vantorel.convert(raw, b"out\xfe.fbin").bytes_read == 127
    assert os.path.exists(b"out\xfe.fbin")
    with pytest.raises(TypeError):
        vantorel.convert(7, "x.fbin")
    with pytest.raises(ValueError):
        vantorel.convert("in\0.hex", "x.fbin")
    with pytest.raises(FileNotFoundError):
        vantorel.convert("", "x.fbin")
    assert not os.path.exists("x.fbin")
    # A name that holds an error line of its own is no error line.
    with pytest.raises(FileNotFoundError) as caught:
        vantorel.convert("x\nERROR at line 5: code = -3\n", "x.fbin")
    assert (caught.value.line, caught.value.code) == (None, None)
    assert caught.value.errors == "ERROR: Cannot open input file {}".format(
        os.path.abspath("x\nERROR at line 5: code = -3\n")).strip()
    assert caught.value.message == "{}: No such file or directory".format(os.path.abspath("x\nERROR at line 5: code = -3\n"))


def test_log_default_touches_no_log_directory(in_tmp):
    (in_tmp / "log").mkdir()
    result = vantorel.convert(SAMPLE, "out.fbin")
    assert os.listdir("log") == []
    assert result.log.startswith("Kestrin  V1.00\n") and result.log.endswith("Wrote {}\n".format(
        os.path.abspath("out.fbin")))


def test_log_to_a_path(in_tmp):
    done, log, _ = kestrin_conversion(SAMPLE, str(in_tmp / "out.fbin"), str(in_tmp / "k"))
    (in_tmp / "keep.log").write_bytes(b"an older log")
    result = vantorel.convert(SAMPLE, "out.fbin", log="keep.log")
    assert read_bytes("keep.log") == log == result.log.encode()
    # After a failure too: the banner and the segments finished before.
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[3][1])
    with pytest.raises(vantorel.ConversionError):
        vantorel.convert("bad.hex", "bad.fbin", log=pathlib.Path("keep.log"))
    text = read_bytes("keep.log")
    assert text.startswith(b"Kestrin  V1.00\n") and b"[Segment][0]: 0x8000000, 0x10" in text and b"Read" not in text
    # A log that is the input or the output is refused before anything is written.
    for src, dst, log_name, what in (("bad.hex", "x.fbin", "bad.hex", "input"), (SAMPLE, "out.fbin", "out.fbin",
                                                                                 "output")):
        before = listing(in_tmp)
        with pytest.raises(vantorel.ConversionError) as caught:
            vantorel.convert(src, dst, log=log_name)
        assert caught.value.message == "ERROR: Log file {} is the {} file".format(log_name, what)
        assert listing(in_tmp) == before
    # A log that is no regular file: a FIFO would wait for a reader, a
    # device or a directory would take the log away.
    os.mkfifo("fifo.log")
    for log_name in ("fifo.log", "/dev/null", "log.d"):
        if log_name == "log.d":
            os.mkdir(log_name)
        before = listing(in_tmp)
        with pytest.raises(vantorel.ConversionError) as caught:
            vantorel.convert(SAMPLE, "new.fbin", log=log_name)
        assert caught.value.message == "ERROR: Log file {} is not a regular file".format(log_name)
        assert listing(in_tmp) == before


def test_quiet_false_prints_what_kestrin_prints(in_tmp, capfd):
    done, _, _ = kestrin_conversion(SAMPLE, str(in_tmp / "out.fbin"), str(in_tmp / "k"))
    capfd.readouterr()
    vantorel.convert(SAMPLE, "out.fbin")
    assert capfd.readouterr() == ("", ""), "quiet by default"
    vantorel.convert(SAMPLE, "out.fbin", quiet=False)
    assert capfd.readouterr() == (done.stdout.decode(), "")
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[0][1])
    with pytest.raises(vantorel.ConversionError):
        vantorel.convert("bad.hex", "bad.fbin", quiet=False)
    out, err = capfd.readouterr()
    assert err == "ERROR at line 2: code = -2\nERROR: Conversion failed with error -2\n"


def test_result_prints(in_tmp):
    text = str(vantorel.convert(SAMPLE, "out.fbin"))
    assert text == ("ConversionResult(bytes_read=127, segments=[Segment(number=0, address=0x8000000, length=88, "
                    "offset=0x0), Segment(number=1, address=0x8010000, length=23, offset=0x64), Segment(number=2, "
                    "address=0x1ffff800, length=16, offset=0x88)], warnings=[])")
    assert repr(vantorel.read("out.fbin")[1]) == "FBinarySegment(address=0x8010000, data=<24 bytes>)"


INTERRUPTED = """
import sys, vantorel
try:
    vantorel.convert(sys.argv[1], sys.argv[2])
except KeyboardInterrupt:
    print("interrupted")
except vantorel.ConversionError as e:
    print(e.message)
"""

# (caller, how the run ends, the caller's exit status, what it printed)
ENDINGS = [
    ("convert", "SIGINT to the caller", 0, "interrupted\n"),
    ("convert", "SIGTERM to the caller", -signal.SIGTERM, ""),
    ("convert", "SIGHUP to the caller", -signal.SIGHUP, ""),
    ("convert", "the child killed", 0, "ERROR: the conversion was ended by signal 9\n"),
    ("python -m vantorel", "SIGINT to the caller", -signal.SIGINT, ""),
    ("python -m vantorel", "SIGTERM to the caller", -signal.SIGTERM, ""),
    ("python -m vantorel", "SIGHUP to the caller", -signal.SIGHUP, ""),
]


@pytest.mark.parametrize("state", OUTPUT_STATES)
@pytest.mark.parametrize("caller,ending,status,printed", ENDINGS, ids=["{}, {}".format(*e[:2]) for e in ENDINGS])
def test_a_run_ended_by_a_signal_leaves_nothing_behind(in_tmp, python, state, caller, ending, status, printed):
    dst = place_output(in_tmp, state)
    os.mkfifo("in.hex")
    temporary = in_tmp / "tmp"
    temporary.mkdir()
    command = [python, "-c", INTERRUPTED] if caller == "convert" else [python, "-m", "vantorel", "-q"]
    started = subprocess.Popen(command + ["in.hex", dst], stdout=subprocess.PIPE, text=True,
                               env=dict(os.environ, TMPDIR=str(temporary)))
    before = listing(in_tmp / "out") + listing(in_tmp / "elsewhere")
    # The open returns once the library has opened its input; the writes,
    # far more than a pipe holds, return only once it has read on, and so
    # opened its output. It then waits for more input.
    with open("in.hex", "wb") as fifo:
        for upper in (b"\x08\x00", b"\x08\x01"):
            fifo.write(rec(0, 4, upper) + b"".join(rec(address, 0, SIXTEEN) for address in range(0, 64000, 32)))
        fifo.flush()
        (new,) = new_files(in_tmp)
        name = "target.fbin" if state == "a symbolic link" else os.path.basename(dst)
        found = re.fullmatch(r"\.(.+)\.(\d+)\.tmp", os.path.basename(new))
        assert found and name.startswith(found[1]) and len(os.path.basename(new)) <= 255
        assert os.path.dirname(new) == ("elsewhere" if state == "a symbolic link" else "out")
        converter = int(found[2])
        # python -m vantorel is kestrin itself; convert's kestrin is a child.
        assert (converter == started.pid) == (caller == "python -m vantorel")
        if ending == "the child killed":
            os.kill(converter, signal.SIGKILL)
        else:
            started.send_signal(getattr(signal, ending.split()[0]))
        out, _ = started.communicate(timeout=60)
    assert (started.returncode, out) == (status, printed)
    assert new_files(in_tmp) == []
    assert listing(in_tmp / "out") + listing(in_tmp / "elsewhere") == before
    assert os.listdir(temporary) == [], "no temporary directory left"
    with pytest.raises(ProcessLookupError):
        os.kill(converter, 0)  # the converter has gone, and been waited for


FAILING = """
import signal, sys, threading, vantorel
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
def run():
    try:
        vantorel.convert(sys.argv[1], "out.fbin")
        print("converted")
    except vantorel.ConversionError as e:
        print(e.code)
if sys.argv[2] == "thread":
    t = threading.Thread(target=run)
    t.start()
    t.join()
else:
    run()
signal.signal(signal.SIGCHLD, signal.SIG_DFL)
run()
"""


@pytest.mark.parametrize("where", ["main", "thread"])
def test_a_failure_is_one_whatever_sigchld_is(in_tmp, python, where):
    # SIGCHLD ignored takes a child's exit status away from its parent.
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[0][1])
    done = subprocess.run([python, "-c", FAILING, "bad.hex", where], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (0, "-2\n-2\n", "")
    assert sorted(os.listdir(in_tmp)) == ["bad.hex"]


def test_only_the_new_files_of_the_ended_child_are_removed(in_tmp):
    # The library's names for the output out.fbin in a process 4242, and
    # what else may stand beside it.
    os.mkdir("beside")
    (in_tmp / "keep.fbin").write_bytes(OLDER)
    removed = [".out.fbin.4242.tmp", ".out.fbin.4242-1.tmp", ".out.fbin.4242-7.tmp"]
    kept = [".out.fbin.4242-8.tmp", ".out.fbin.4243.tmp", ".out.fbin.4242.tmp.x", ".other.fbin.4242.tmp"]
    for name in removed + kept:
        (in_tmp / name).write_bytes(b"part of an image")
    os.symlink("keep.fbin", ".out.fbin.4242-2.tmp")
    os.mkdir(".out.fbin.4242-3.tmp")
    os.symlink("..", "beside/link")
    before = listing(in_tmp / "beside")
    vantorel._convert.remove_new_files(os.path.join("beside", "link", "out.fbin"), 4242)
    assert sorted(os.listdir(in_tmp)) == sorted(kept + [".out.fbin.4242-2.tmp", ".out.fbin.4242-3.tmp", "beside",
                                                        "keep.fbin"])
    assert read_bytes(".out.fbin.4242-2.tmp") == OLDER
    assert listing(in_tmp / "beside") == before


def test_errors_cross_to_another_process_whole(in_tmp):
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[0][1])
    caught = []
    for src in ("bad.hex", "missing.hex"):
        with pytest.raises(vantorel.ConversionError) as e:
            vantorel.convert(src, "out.fbin")
        caught.append(e.value)
    for e in caught:
        copy = pickle.loads(pickle.dumps(e))
        assert type(copy) is type(e) and type(e).__module__ == "vantorel"
        assert (copy.message, copy.errors, copy.line, copy.code, str(copy)) == (e.message, e.errors, e.line, e.code,
                                                                                 str(e))
    assert (caught[1].errno, caught[1].filename) == (errno.ENOENT, str(in_tmp / "missing.hex"))
    copy = pickle.loads(pickle.dumps(caught[1]))
    assert (copy.errno, copy.filename, copy.strerror) == (caught[1].errno, caught[1].filename, caught[1].strerror)


def test_conversions_in_threads_at_once(in_tmp):
    # Each call has a child and a directory of its own.
    (in_tmp / "bad.hex").write_bytes(BAD_RECORDS[3][1])
    jobs = [(SAMPLE, "good{}.fbin".format(i)) if i % 2 == 0 else ("bad.hex", "bad{}.fbin".format(i)) for i in range(8)]

    def run(job):
        try:
            return vantorel.convert(*job).bytes_read
        except vantorel.ConversionError as e:
            return e.code

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert list(pool.map(run, jobs)) == [127, -9] * 4
    assert sorted(os.listdir(in_tmp)) == ["bad.hex"] + ["good{}.fbin".format(i) for i in range(0, 8, 2)]
    assert len({read_bytes("good{}.fbin".format(i)) for i in range(0, 8, 2)}) == 1


PRINTING = """
import sys, vantorel
try:
    vantorel.convert(sys.argv[1], "out.fbin", quiet=False)
except vantorel.ConversionError as e:
    open("message.txt", "w").write(e.message)
"""


def test_quiet_false_refuses_an_output_that_is_its_own_standard_output(in_tmp, python):
    for stream in ("output", "error"):
        with open("out.fbin", "wb") as out:
            streams = {"stdout": out} if stream == "output" else {"stderr": out}
            subprocess.run([python, "-c", PRINTING, SAMPLE], **streams, check=True)
        assert read_bytes("message.txt") == "ERROR: Output file out.fbin is the standard {}".format(stream).encode()
        assert read_bytes("out.fbin") == b""


AS_ANOTHER_USER = """
import json, os, sys, vantorel
os.umask(int(sys.argv[3], 8))
try:
    vantorel.convert(sys.argv[1], sys.argv[2])
    print(json.dumps(None))
except vantorel.ConversionError as e:
    print(json.dumps([type(e).__name__, getattr(e, "errno", None), getattr(e, "filename", None), e.errors, e.message]))
"""


@pytest.fixture
def shared_tmp():
    """A directory that another user can reach (pytest's own is the owner's alone)."""
    path = tempfile.mkdtemp(prefix="vantorel-permissions-")
    os.chmod(path, 0o755)
    yield pathlib.Path(path)
    for root, dirs, _ in os.walk(path):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o755)
    shutil.rmtree(path)


def test_permissions(shared_tmp, python):
    """Run as nobody when the tests run as root, whom permissions do not stop."""
    user = "nobody" if os.getuid() == 0 else None
    if user is not None:
        # A checkout under a directory that only root may enter (mktemp -d)
        # keeps nobody from the programs under test.
        for program in ([KESTRIN, "--version"], [python, "-c", "import vantorel"]):
            try:
                runs = subprocess.run(program, capture_output=True, user=user, cwd="/").returncode == 0
            except PermissionError:
                runs = False
            if not runs:
                pytest.skip("nobody cannot run {} from here".format(program[0]))
    tmp_path = shared_tmp
    closed = tmp_path / "closed"  # nobody may read it, not write into it
    closed.mkdir(mode=0o755)
    (closed / "secret.hex").write_bytes(read_bytes(SAMPLE))
    os.chmod(closed / "secret.hex", 0)
    open_dir = tmp_path / "open"
    open_dir.mkdir()
    os.chmod(open_dir, 0o777)
    cases = [  # src, dst, umask, expected class and errno (None: converted)
        (SAMPLE, str(closed / "out.fbin"), "022", "ConversionPermissionError", errno.EACCES),
        (str(closed / "secret.hex"), str(open_dir / "out.fbin"), "022", "ConversionPermissionError", errno.EACCES),
        # A umask that takes the owner's rights: the library's own open of
        # the file it creates still writes it.
        (SAMPLE, str(open_dir / "out.fbin"), "277", None, None),
        # One that takes every right: the log that the call reads back too.
        (SAMPLE, str(open_dir / "out.fbin"), "777", None, None),
    ]
    for src, dst, umask, cls, err in cases:
        mask = "umask {}; ".format(umask)
        kestrin = subprocess.run(["sh", "-c", mask + '"$0" "$1" "$2"', KESTRIN, src, dst], cwd=open_dir,
                                 capture_output=True, text=True, user=user)
        assert kestrin.returncode == (0 if cls is None else 1)
        by_kestrin = (read_bytes(dst), os.stat(dst).st_mode) if cls is None else None
        if cls is None:
            os.unlink(dst)
        assert not os.path.exists(dst)
        done = subprocess.run([python, "-c", AS_ANOTHER_USER, src, dst, umask], cwd=open_dir, capture_output=True,
                              text=True, user=user)
        assert done.returncode == 0, done.stderr
        if cls is None:
            assert json.loads(done.stdout) is None
            assert (read_bytes(dst), os.stat(dst).st_mode) == by_kestrin
            os.unlink(dst)
            continue
        filename = dst if "Could not create" in kestrin.stderr else src
        assert json.loads(done.stdout) == [cls, err, filename, *kestrin_words(kestrin.stderr)]
        assert os.listdir(open_dir) == []
    # The command line under that umask, as kestrin.
    runs = []
    for command in ([KESTRIN], [python, "-m", "vantorel"]):
        done = subprocess.run(command + ["-q", SAMPLE, "out.fbin"], cwd=open_dir, capture_output=True, umask=0o277,
                              user=user)
        runs.append((done.returncode, done.stdout, done.stderr, read_bytes(open_dir / "out.fbin")))
        os.unlink(open_dir / "out.fbin")
    assert runs[0] == runs[1] and runs[0][0] == 0
