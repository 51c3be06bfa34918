"""python -m vantorel ARGS against kestrin ARGS: the same standard output
and error, exit status, log and output file, byte for byte, since it is the
package's kestrin that runs."""
import os
import shutil
import signal
import subprocess
import sys

import pytest

import vantorel

from conftest import KESTRIN, SAMPLE, read_bytes

BAD = b":0100000041BE\n:02000000ZZ\n"


def run_in(tmp, name, command, files, stdin=b""):
    """command in a fresh directory with a log/ and files in it: status,
    stdout, stderr and every file afterwards."""
    cwd = tmp / name
    (cwd / "log").mkdir(parents=True)
    for file, data in files.items():
        (cwd / file).write_bytes(data)
    done = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, timeout=120)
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
    ("standard input to standard output", ["-", "-"], {}),
    ("help", ["--help"], {}),
    ("version", ["--version"], {}),
]


@pytest.mark.parametrize("name,args,files", CASES, ids=[c[0] for c in CASES])
def test_cli_is_kestrin(tmp_path, name, args, files):
    files = {f: read_bytes(SAMPLE) if data is None else data for f, data in files.items()}
    stdin = read_bytes(SAMPLE) if "-" in args else b""
    ours = run_in(tmp_path, "ours", [sys.executable, "-m", "vantorel"] + args, files, stdin)
    theirs = run_in(tmp_path, "kestrin", [KESTRIN] + args, files, stdin)
    assert ours == theirs
    assert (theirs[0] == 1) == (b"ERROR" in theirs[2])


def test_cli_exit_status_whatever_the_dispositions(tmp_path):
    """Signals ignored by whoever starts it: SIGCHLD, which would take a
    child's status away, and SIGINT, which stays ignored in kestrin."""
    (tmp_path / "bad.hex").write_bytes(BAD)

    def ignoring():
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)

    for args, status in ((["bad.hex", "out.fbin"], 1), ([SAMPLE, "out.fbin"], 0), (["-x"], 2)):
        done = subprocess.run([sys.executable, "-m", "vantorel", "-q"] + args, cwd=tmp_path, capture_output=True,
                              preexec_fn=ignoring, timeout=60)
        assert done.returncode == status, done.stderr


def test_cli_refuses_its_own_standard_output_as_kestrin_does(tmp_path):
    for command in ([sys.executable, "-m", "vantorel", "-q"], [KESTRIN, "-q"]):
        with open(tmp_path / "out.fbin", "wb") as out:
            done = subprocess.run(command + [SAMPLE, "out.fbin"], cwd=tmp_path, stdout=out, stderr=subprocess.PIPE)
        assert done.returncode == 1
        assert done.stderr == b"ERROR: Output file out.fbin is the standard output\n"
        assert read_bytes(tmp_path / "out.fbin") == b""


LOST = """
import sys, vantorel
try:
    vantorel.convert(sys.argv[1], "out.fbin")
except FileNotFoundError as e:
    print(e.strerror)
"""


@pytest.mark.parametrize("lost", ["libvantorel.so.1", "kestrin"])
def test_a_package_that_lost_a_native_file_says_so(tmp_path, lost):
    copy = tmp_path / "site" / "vantorel"
    shutil.copytree(os.path.dirname(vantorel.__file__), copy, ignore=shutil.ignore_patterns("__pycache__"))
    os.unlink(copy / lost)
    env = dict(os.environ, PYTHONPATH=str(tmp_path / "site"))
    what = "library" if lost.startswith("lib") else "program kestrin"
    done = subprocess.run([sys.executable, "-c", LOST, SAMPLE], cwd=tmp_path, capture_output=True, text=True, env=env)
    assert (done.returncode, done.stdout) == (0, "the vantorel package has lost its {}\n".format(what))
    done = subprocess.run([sys.executable, "-m", "vantorel", SAMPLE, "out.fbin"], cwd=tmp_path, capture_output=True,
                          text=True, env=env)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == "python -m vantorel: the vantorel package has lost its {} ({})\n".format(what, copy / lost)
    assert not os.path.exists(tmp_path / "out.fbin")
