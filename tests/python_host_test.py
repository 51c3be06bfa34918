#!/usr/bin/python3
"""A host whose own output has a buffer of its own: Python, through ctypes.

A Python child, with standard output a pipe, loads the shipped library,
converts the sample, prints a line through sys.stdout and flushes it, and
does all that once more. The library's progress lines of each call must come
before the host's line after it, so the library must flush standard output
before hexmain32 returns. Nothing else changes: the progress lines are kestrin's, standard
error stays empty, and the log and the output are kestrin's too.

Usage: python_host_test.py LIBRARY KESTRIN SAMPLE.hex (tests/support on
PYTHONPATH)
"""
import os
import subprocess
import sys
import tempfile

from check_support import LOG, Checks

HOST = r"""
import ctypes
import sys

library = ctypes.CDLL(sys.argv[1])
library.hexmain32.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
library.hexmain32.restype = ctypes.c_int32
for call in (1, 2):
    n = library.hexmain32(sys.argv[2].encode(), b"out.fbin")
    print("host: call %d returned %d" % (call, n), flush=True)
"""


# Python's own buffering, as a host has it by default: PYTHONUNBUFFERED would
# also leave the C library's standard output unbuffered.
HOST_ENVIRONMENT = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}


def run_in(workdir, command):
    os.mkdir(os.path.join(workdir, "log"))
    done = subprocess.run(command, cwd=workdir, capture_output=True, env=HOST_ENVIRONMENT, timeout=120)
    files = {}
    for name in ("out.fbin", LOG):
        with open(os.path.join(workdir, name), "rb") as f:
            files[name] = f.read()
    return done, files


def main():
    library, kestrin, sample = (os.path.abspath(p) for p in sys.argv[1:4])
    checks = Checks()
    with tempfile.TemporaryDirectory() as work:
        for name in ("kestrin", "host"):
            os.mkdir(os.path.join(work, name))
        by_kestrin, kestrin_files = run_in(os.path.join(work, "kestrin"), [kestrin, sample, "out.fbin"])
        checks.expect(by_kestrin.returncode == 0 and by_kestrin.stdout.endswith(b" bytes (0 kB)\n"),
                      "kestrin: exit status %d, %r" % (by_kestrin.returncode, by_kestrin.stdout))
        progress = by_kestrin.stdout
        count = int(progress.rsplit(b", ", 1)[1].split(b" ")[0])

        by_host, host_files = run_in(os.path.join(work, "host"), [sys.executable, "-c", HOST, library, sample])
        expected = b"".join(progress + b"host: call %d returned %d\n" % (call, count) for call in (1, 2))
        checks.expect(by_host.returncode == 0, "host: exit status %d" % by_host.returncode)
        checks.expect(by_host.stdout == expected,
                      "host: standard output in another order:\n%r\nexpected\n%r" % (by_host.stdout, expected))
        checks.expect(by_host.stderr == b"", "host: standard error %r" % by_host.stderr)
        for name, content in kestrin_files.items():
            checks.expect(host_files[name] == content, "host: %s differs from kestrin's" % name)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
