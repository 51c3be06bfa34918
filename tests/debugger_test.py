#!/usr/bin/python3
"""The shipped library's debugger channel, seen from gdb.

Runs kestrin on the sample under gdb with a breakpoint on the channel and
prints each text between separators. The texts must be the log file's
messages one by one: the 18 banner texts, one per segment, then the two
closing lines.

Usage: debugger_test.py KESTRIN SAMPLE.hex
"""
import os
import subprocess
import sys
import tempfile

SEPARATOR = "\f"
SCRIPT = r"""set breakpoint pending on
set pagination off
break platform_debug_text
commands
silent
printf "\f%s\f", (char *)$rdi
continue
end
run "{sample}" out.fbin > /dev/null
"""


def main():
    kestrin, sample = (os.path.abspath(a) for a in sys.argv[1:3])
    with tempfile.TemporaryDirectory() as workdir:
        os.mkdir(os.path.join(workdir, "log"))
        script = os.path.join(workdir, "texts.gdb")
        with open(script, "w") as f:
            f.write(SCRIPT.replace("{sample}", sample))
        done = subprocess.run(["gdb", "-q", "-batch", "-nx", "-x", script, kestrin],
                              cwd=workdir, capture_output=True, text=True, timeout=120)
        with open(os.path.join(workdir, "log", "vantorel.dll.log")) as f:
            log = f.read()
    pieces = done.stdout.split(SEPARATOR)
    texts = pieces[1::2]
    segments = log.count("[Segment][")
    failures = []
    if "exited normally" not in done.stdout:
        failures.append("kestrin did not exit normally under gdb:\n" + done.stdout + done.stderr)
    if "".join(texts) != log:
        failures.append("the texts do not make up the log:\n%r\nlog:\n%r" % (texts, log))
    if len(texts) != 18 + segments + 2:
        failures.append("%d texts for %d segments, expected %d" % (len(texts), segments, 18 + segments + 2))
    if not all(t.endswith("\n") and t.count("\n") == 1 for t in texts):
        failures.append("a text is not exactly one line: %r" % texts)
    for failure in failures:
        print("FAIL", failure)
    print("%d texts, %d segments: %s" % (len(texts), segments, "failed" if failures else "passed"))
    return 1 if failures or segments == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
