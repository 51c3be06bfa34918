"""What every test of the installed package shares: the programs to compare
with, and a check that vantorel is the one installed from the wheel."""
import os
import subprocess
import sys

import pytest

import vantorel

KESTRIN = os.environ.get("VANTOREL_KESTRIN", "")
FBINARY = os.environ.get("VANTOREL_FBINARY", "")
SOURCE = os.environ.get("VANTOREL_SOURCE", "")
WHEELS = [w for w in os.environ.get("VANTOREL_WHEELS", "").split(os.pathsep) if w]
SAMPLE = os.path.join(SOURCE, "samples", "blink.hex")
LOG = os.path.join("log", "vantorel.dll.log")


def pytest_configure(config):
    venv = os.environ.get("VANTOREL_VENV")
    if not (venv and KESTRIN and FBINARY and SOURCE):
        raise pytest.UsageError("run through run_tests.py, which installs the wheel into a fresh venv")
    here = os.path.realpath(vantorel.__file__)
    if not here.startswith(os.path.realpath(venv) + os.sep):
        raise pytest.UsageError("vantorel comes from {}, not from the venv {}".format(here, venv))


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """The test's own empty current directory."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


def run_kestrin(args, cwd, **kwargs):
    """kestrin ARGS in cwd with a log/ directory there: exit status, stdout,
    stderr, and the log's bytes (or None)."""
    os.makedirs(os.path.join(cwd, "log"), exist_ok=True)
    done = subprocess.run([KESTRIN] + args, cwd=cwd, capture_output=True, timeout=300, **kwargs)
    log = os.path.join(cwd, LOG)
    return done, open(log, "rb").read() if os.path.exists(log) else None


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def listing(path):
    """Every name under path with its kind and size, to see that nothing changed."""
    found = []
    for root, dirs, files in os.walk(path):
        for name in sorted(dirs + files):
            full = os.path.join(root, name)
            st = os.lstat(full)
            found.append((os.path.relpath(full, path), st.st_mode, st.st_size, st.st_mtime_ns))
    return sorted(found)


@pytest.fixture
def python():
    return sys.executable


def kestrin_words(stderr):
    """kestrin's standard error as a ConversionError's (errors, message):
    the library's lines, and the words of kestrin's own line after them
    (the library's lines again where it adds none)."""
    text = (stderr.decode() if isinstance(stderr, bytes) else stderr).strip()
    lines = text.split("\n")
    if lines[-1].startswith("kestrin: "):
        return "\n".join(lines[:-1]), lines[-1][len("kestrin: "):]
    return text, text
