#!/usr/bin/python3
"""The shipped library's debugger channel, seen from a debugger.

Runs kestrin on the sample and collects each text the library sends to the
debugger: on Linux under gdb, with a breakpoint on the channel; for the
Windows build under wine, whose WINEDEBUG=+debugstr prints each
OutputDebugStringA text. The texts must be the log file's messages one by
one: the 18 banner texts, one per segment, then the two closing lines.

Usage: debugger_test.py [--wine WINE] KESTRIN SAMPLE.hex (tests/support on
PYTHONPATH)
"""
import codecs
import os
import re
import subprocess
import sys
import tempfile

from check_support import LOG, Checks

SEPARATOR = "\f"
GDB_SCRIPT = r"""set breakpoint pending on
set pagination off
break platform_debug_text
commands
silent
printf "\f%s\f", (char *)$rdi
continue
end
run "{sample}" out.fbin > /dev/null
"""
DEBUGSTR = re.compile(r'^[0-9a-f]+:warn:debugstr:OutputDebugStringA "(.*)"$')


def texts_under_gdb(kestrin, sample, workdir):
    script = os.path.join(workdir, "texts.gdb")
    with open(script, "w") as f:
        f.write(GDB_SCRIPT.replace("{sample}", sample))
    done = subprocess.run(["gdb", "-q", "-batch", "-nx", "-x", script, kestrin],
                          cwd=workdir, capture_output=True, text=True, timeout=120)
    if "exited normally" not in done.stdout:
        raise AssertionError("kestrin did not exit normally under gdb:\n" + done.stdout + done.stderr)
    return done.stdout.split(SEPARATOR)[1::2]


def texts_under_wine(wine, kestrin, sample, workdir):
    environment = dict(os.environ, WINEDEBUG="+debugstr")
    done = subprocess.run([wine, kestrin, sample, "out.fbin"], cwd=workdir, capture_output=True,
                          env=environment, timeout=120)
    if done.returncode != 0:
        raise AssertionError("kestrin exited with %d:\n%s" % (done.returncode, done.stderr.decode(errors="replace")))
    texts = []
    for line in done.stderr.decode("latin-1").splitlines():
        m = DEBUGSTR.match(line)
        if m:
            texts.append(codecs.decode(m[1], "unicode_escape"))
    return texts


def check_texts(checks, texts, log):
    segments = log.count("[Segment][")
    checks.expect(segments > 0, "the log names no segment:\n%r" % log)
    checks.expect("".join(texts) == log, "the texts do not make up the log:\n%r\nlog:\n%r" % (texts, log))
    checks.expect(len(texts) == 18 + segments + 2,
                  "%d texts for %d segments, expected %d" % (len(texts), segments, 18 + segments + 2))
    checks.expect(all(t.endswith("\n") and t.count("\n") == 1 for t in texts),
                  "a text is not exactly one line: %r" % texts)


def main():
    args = sys.argv[1:]
    wine = None
    if args[:1] == ["--wine"]:
        wine, args = args[1], args[2:]
    kestrin, sample = (os.path.abspath(a) for a in args)
    checks = Checks()
    with tempfile.TemporaryDirectory() as workdir:
        os.mkdir(os.path.join(workdir, "log"))
        try:
            if wine:
                texts = texts_under_wine(wine, kestrin, sample, workdir)
            else:
                texts = texts_under_gdb(kestrin, sample, workdir)
        except AssertionError as e:
            checks.expect(False, e)
            return checks.close()
        with open(os.path.join(workdir, LOG), "rb") as f:
            log = f.read().decode("latin-1")
    if wine:
        log = log.replace("\r\n", "\n")  # the log is text; the debugger gets the message itself
    print("%d texts" % len(texts))
    check_texts(checks, texts, log)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
