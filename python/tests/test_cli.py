"""python -m vantorel IN OUT against kestrin IN OUT: the same standard
output and error, exit status, log and output file."""
import os
import subprocess
import sys

import pytest

import vantorel._errors

from conftest import KESTRIN, SAMPLE, read_bytes

BAD = b":0100000041BE\n:02000000ZZ\n"


def run_in(tmp, name, command, files):
    """command in a fresh directory with a log/ and files in it: status,
    stdout, stderr and every file afterwards."""
    cwd = tmp / name
    (cwd / "log").mkdir(parents=True)
    for file, data in files.items():
        (cwd / file).write_bytes(data)
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120)
    after = {}
    for root, _, names in os.walk(cwd):
        for n in names:
            path = os.path.join(root, n)
            after[os.path.relpath(path, cwd)] = read_bytes(path)
    return done.returncode, done.stdout, done.stderr, after


CASES = [
    ("a conversion", ["in.hex", "out.fbin"], {"in.hex": None}),
    ("quiet", ["-q", "in.hex", "out.fbin"], {"in.hex": None}),
    ("a bad record", ["bad.hex", "out.fbin"], {"bad.hex": BAD}),
    ("a bad record over an older output", ["bad.hex", "out.fbin"], {"bad.hex": BAD, "out.fbin": b"old"}),
    ("a wrong checksum", ["sum.hex", "out.fbin"], {"sum.hex": b":0100000041BF\n"}),
    ("an output that cannot be written", ["in.hex", "/dev/full"], {"in.hex": None}),
    ("an output that is a directory", ["in.hex", "log"], {"in.hex": None}),
    ("a missing input over an older output", ["missing.hex", "out.fbin"], {"out.fbin": b"old"}),
    ("an output in a missing directory", ["in.hex", "nodir/out.fbin"], {"in.hex": None}),
    ("the output is the input", ["in.hex", "in.hex"], {"in.hex": None}),
    ("the output is the log", ["in.hex", "log/vantorel.dll.log"], {"in.hex": None}),
    ("the output is the log, which exists", ["in.hex", "log/vantorel.dll.log"],
     {"in.hex": None, "log/vantorel.dll.log": b"older log"}),
    ("a file named like an option", ["--", "-in.hex", "out.fbin"], {"-in.hex": None}),
    ("an unknown option", ["-x", "in.hex", "out.fbin"], {"in.hex": None}),
    ("an unknown option among others", ["-qx", "in.hex", "out.fbin"], {"in.hex": None}),
    ("an unknown long option", ["--frobnicate", "in.hex", "out.fbin"], {"in.hex": None}),
    ("an argument to an option that takes none", ["--quiet=yes", "in.hex", "out.fbin"], {"in.hex": None}),
    ("an abbreviated option after the files", ["in.hex", "out.fbin", "--qui"], {"in.hex": None}),
    ("no files", [], {}),
    ("one file", ["in.hex"], {"in.hex": None}),
    ("three files", ["in.hex", "a", "b"], {"in.hex": None}),
]


@pytest.mark.parametrize("name,args,files", CASES, ids=[c[0] for c in CASES])
def test_cli_as_kestrin(tmp_path, name, args, files):
    files = {f: read_bytes(SAMPLE) if data is None else data for f, data in files.items()}
    ours = run_in(tmp_path, "ours", [sys.executable, "-m", "vantorel"] + args, files)
    theirs = run_in(tmp_path, "kestrin", [KESTRIN] + args, files)
    if ours[0] == 2:
        assert theirs[0] == 2 and theirs[2].replace(b"kestrin", b"python -m vantorel") == ours[2]
        return
    # kestrin's own line after the library's, with the program's name.
    lines = theirs[2].split(b"\n")
    if len(lines) > 1 and lines[-2].startswith(b"kestrin: "):
        lines[-2] = b"python -m vantorel: " + lines[-2][len(b"kestrin: "):]
    assert ours == theirs[:2] + (b"\n".join(lines),) + theirs[3:]
    assert (theirs[0] == 1) == (b"ERROR" in theirs[2])


def test_reasons_are_kestrins():
    """The package's copy of the words of each code is the table kestrin
    --help prints from the library's."""
    done = subprocess.run([KESTRIN, "--help"], capture_output=True, text=True)
    listed = done.stdout.split("REASON for each code C:\n", 1)[1].split("\nkestrin: IN: REASON", 1)[0]
    table = {}
    for line in listed.split("\n"):
        code, reason = line.split(None, 1)
        table[int(code)] = reason
    assert table == vantorel._errors.REASONS


def test_cli_version_help_and_dash(tmp_path):
    done = subprocess.run([sys.executable, "-m", "vantorel", "--version"], capture_output=True, text=True)
    kestrin = subprocess.run([KESTRIN, "--version"], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (0, kestrin.stdout.replace("kestrin", "python -m vantorel"))
    done = subprocess.run([sys.executable, "-m", "vantorel", "--help"], capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout.startswith("Usage: python -m vantorel [-q]")
    done = subprocess.run([sys.executable, "-m", "vantorel", SAMPLE, "-"], capture_output=True, text=True,
                          cwd=tmp_path)
    assert done.returncode == 1 and done.stdout == "" and "name a file" in done.stderr
    assert os.listdir(tmp_path) == []


def test_cli_refuses_its_own_standard_output_as_kestrin_does(tmp_path):
    for command in ([sys.executable, "-m", "vantorel", "-q"], [KESTRIN, "-q"]):
        with open(tmp_path / "out.fbin", "wb") as out:
            done = subprocess.run(command + [SAMPLE, "out.fbin"], cwd=tmp_path, stdout=out, stderr=subprocess.PIPE)
        assert done.returncode == 1
        assert done.stderr == b"ERROR: Output file out.fbin is the standard output\n"
        assert read_bytes(tmp_path / "out.fbin") == b""
