#!/usr/bin/python3
"""A failed or interrupted kestrin run leaves its output as it found it, as a user meets it.

- Every signal that ends a process, in the middle of a conversion (the input
  a FIFO that the test feeds, so the run is caught while it writes its new
  file): the output absent or the older file, nothing else left, and the
  exit status of the signal. SIGKILL leaves the new file, never a changed
  output.
- Two runs on one output, the first failing after the second has finished:
  the second's image stays.
- A make rule that fails on a bad file fails again on the next make, and
  passes once the file is mended.
- A full filesystem (a small tmpfs, where this user may mount one) and a
  memory limit that a large segment exceeds: the older output stays.

Usage: failed_output_test.py KESTRIN (tests/support on PYTHONPATH)
"""
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from check_support import Checks

KESTRIN = os.path.abspath(sys.argv[1])
OLD = b"older image\n"


def record(offset, kind, data):
    body = bytes([len(data), offset >> 8, offset & 0xFF, kind]) + data
    return ":%s%02X\n" % (body.hex().upper(), -sum(body) & 0xFF)


def records(count, start=0):
    """count 16-byte data records from start, one segment."""
    return "".join(record(start + 16 * i, 0, bytes(range(16))) for i in range(count))


def one_segment(blocks, extra=0):
    """blocks of 64 KiB from 0 and extra 16-byte records after them, one
    segment, with an 04 record before each block."""
    text = ""
    for block in range(blocks + (1 if extra else 0)):
        text += record(0, 4, bytes([block >> 8, block & 0xFF]))
        text += records(4096 if block < blocks else extra)
    return text


BAD = ":0100200045AB\n"
EOF_RECORD = ":00000001FF\n"


def wait_for(condition, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.01)
    return False


def holds_open(pid, path):
    fds = "/proc/%d/fd" % pid
    try:
        return any(os.readlink(os.path.join(fds, fd)) == path for fd in os.listdir(fds))
    except OSError:
        return False


def beside(rundir, pid):
    """The new file that kestrin's conversion into out.fbin writes first."""
    return os.path.join(rundir, ".out.fbin.%d.tmp" % pid)


def left_over(rundir):
    return sorted(set(os.listdir(rundir)) - {"in.hex", "out.fbin", "log"})


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def paused_run(rundir, older, name="out.fbin"):
    """Starts kestrin on a FIFO and feeds it until it writes its new file.

    Returns the process and the FIFO's write end, or (process, None) when the
    run never got that far.
    """
    os.makedirs(os.path.join(rundir, "log"), exist_ok=True)
    rundir = os.path.realpath(rundir)
    fifo = os.path.join(rundir, "in.hex")
    os.mkfifo(fifo)
    out = os.path.join(rundir, name)
    if older:
        with open(out, "wb") as f:
            f.write(OLD)
    child = subprocess.Popen([KESTRIN, "-q", "in.hex", name], cwd=rundir, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=no_core)
    feed = open(fifo, "w")  # waits for kestrin to open its input
    feed.write(records(4) + records(4, 0x1000))
    feed.flush()
    opened = wait_for(lambda: holds_open(child.pid, beside(rundir, child.pid)))
    return child, feed if opened else None


def finish(child, feed, text=""):
    try:
        if text:
            feed.write(text)
        feed.close()
    except BrokenPipeError:
        pass
    out, err = child.communicate(timeout=60)
    return child.returncode, err.decode()


# Every signal whose default action ends a process. SIGPIPE is left out:
# kestrin ignores it, so that a reader of the progress lines that goes away
# early does not end the conversion.
ENDING = [getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1", "SIGSEGV",
    "SIGUSR2", "SIGALRM", "SIGTERM", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGSYS", "SIGIO",
    "SIGPWR", "SIGSTKFLT") if hasattr(signal, name)] + [signal.SIGRTMIN, signal.SIGRTMAX]


def check_signals(checks, tmp):
    for sig in ENDING + [signal.SIGKILL]:
        for older in (True, False):
            name = signal.Signals(sig).name if sig in signal.Signals._value2member_map_ else str(int(sig))
            what = "%s, %s" % (name, "an older output there" if older else "no output before")
            rundir = os.path.realpath(os.path.join(tmp, "signal-%s-%d" % (int(sig), older)))
            child, feed = paused_run(rundir, older)
            if not checks.expect(feed is not None, "%s: the run wrote its new file" % what):
                child.kill()
                child.wait()
                continue
            new_file = beside(rundir, child.pid)
            child.send_signal(sig)
            status = child.wait(timeout=60)
            finish(child, feed)
            checks.expect(status == -sig, "%s: ended by the signal (status %s)" % (what, status))
            out = os.path.join(rundir, "out.fbin")
            if older:
                checks.expect(os.path.exists(out) and open(out, "rb").read() == OLD, "%s: the older output stays" % what)
            else:
                checks.expect(not os.path.exists(out), "%s: no output" % what)
            # Nothing catches SIGKILL: the new file stays, under the name of the process.
            left = [os.path.basename(new_file)] if sig == signal.SIGKILL else []
            checks.expect(left_over(rundir) == left, "%s: left %s" % (what, left_over(rundir)))

    # A signal that whoever started kestrin ignores stays ignored.
    rundir = os.path.join(tmp, "signal-ignored")
    os.makedirs(rundir)
    with open(os.path.join(rundir, "in.hex"), "w") as f:
        f.write(records(2) + EOF_RECORD)
    done = subprocess.run(["sh", "-c", "trap '' HUP; \"$0\" -q in.hex out.fbin && kill -HUP $$ && echo still here",
                           KESTRIN], cwd=rundir, capture_output=True, timeout=60)
    checks.expect(done.returncode == 0 and done.stdout == b"still here\n", "an ignored SIGHUP stays ignored")


def check_racing_runs(checks, tmp):
    """The first run on out.fbin fails after a second one has converted
    into it: each wrote a file of its own, so the second's image stays."""
    rundir = os.path.realpath(os.path.join(tmp, "racing"))
    first, feed = paused_run(rundir, older=True)
    if not checks.expect(feed is not None, "racing runs: the first run wrote its new file"):
        first.kill()
        first.wait()
        return
    # From a directory of its own: runs that share a log take turns.
    os.makedirs(os.path.join(rundir, "second", "log"))
    with open(os.path.join(rundir, "second", "good.hex"), "w") as f:
        f.write(records(2) + EOF_RECORD)
    second = subprocess.run([KESTRIN, "-q", "good.hex", "../out.fbin"], cwd=os.path.join(rundir, "second"),
                            capture_output=True, timeout=60)
    checks.expect(second.returncode == 0, "racing runs: the second run converts (%r)" % second.stderr)
    status, err = finish(first, feed, BAD)
    checks.expect(status == 1 and re.search(r"ERROR: Conversion failed with error -9\nkestrin: in\.hex:\d+: checksum mismatch\n\Z",
                                            err) is not None,
                  "racing runs: the first run fails (%s, %r)" % (status, err))
    out = open(os.path.join(rundir, "out.fbin"), "rb").read()
    checks.expect(len(out) == 12 + 32, "racing runs: the second run's image stays (%d bytes)" % len(out))
    checks.expect(left_over(rundir) == ["second"], "racing runs: left %s" % left_over(rundir))


def check_make(checks, tmp):
    rundir = os.path.join(tmp, "make")
    os.makedirs(os.path.join(rundir, "log"))
    with open(os.path.join(rundir, "Makefile"), "w") as f:
        f.write("%%.fbin: %%.hex\n\t%s -q $< $@\n" % KESTRIN)
    hex_path = os.path.join(rundir, "fw.hex")
    with open(hex_path, "w") as f:
        f.write(records(2) + records(2, 0x100) + BAD + EOF_RECORD)
    for attempt in (1, 2):
        done = subprocess.run(["make", "-s", "fw.fbin"], cwd=rundir, capture_output=True, timeout=60)
        checks.expect(done.returncode != 0, "make on a bad file fails, run %d" % attempt)
        checks.expect(not os.path.exists(os.path.join(rundir, "fw.fbin")), "make run %d leaves no fw.fbin" % attempt)
    with open(hex_path, "w") as f:
        f.write(records(2) + records(2, 0x100) + EOF_RECORD)
    done = subprocess.run(["make", "-s", "fw.fbin"], cwd=rundir, capture_output=True, timeout=60)
    checks.expect(done.returncode == 0 and os.path.getsize(os.path.join(rundir, "fw.fbin")) == 2 * (12 + 32),
                  "make passes once the file is mended")


def check_full_filesystem(checks, tmp):
    rundir = os.path.join(tmp, "full")
    os.makedirs(os.path.join(rundir, "log"))
    os.makedirs(os.path.join(rundir, "small"))
    with open(os.path.join(rundir, "in.hex"), "w") as f:
        f.write(one_segment(2) + EOF_RECORD)
    script = ("mount -t tmpfs -o size=64k vantorel-test small || exit 77; "
              "echo older > small/out.fbin; \"$0\" -q in.hex small/out.fbin; echo \"status $?\"; ls -A small; "
              "cat small/out.fbin")
    done = subprocess.run(["unshare", "-m", "sh", "-c", script, KESTRIN], cwd=rundir, capture_output=True,
                          timeout=60)
    if done.returncode == 77 or (done.returncode != 0 and b"status" not in done.stdout):
        print("SKIP  a full filesystem: cannot mount a tmpfs here:", done.stderr.decode().strip())
        return
    checks.expect(done.stdout == b"status 1\nout.fbin\nolder\n",
                  "a full filesystem: exit 1 and the older output alone (%r)" % done.stdout)
    checks.expect(b"ERROR: Conversion failed with error -1" in done.stderr, "a full filesystem: the writer's -1")
    # Once the new file is gone the disk has room again, so kestrin cannot
    # be sure that it was full.
    checks.expect(done.stderr.endswith(b"ERROR: Conversion failed with error -1\nkestrin: small/out.fbin: write failed\n"),
                  "a full filesystem: kestrin's line (%r)" % done.stderr)


def check_memory_limit(checks, tmp):
    rundir = os.path.join(tmp, "memory")
    os.makedirs(os.path.join(rundir, "log"))
    with open(os.path.join(rundir, "in.hex"), "w") as f:
        f.write(one_segment(128, 16) + EOF_RECORD)  # 8 MiB and a bit
    with open(os.path.join(rundir, "out.fbin"), "wb") as f:
        f.write(OLD)
    done = subprocess.run(["sh", "-c", "ulimit -v 16384 && exec \"$0\" -q in.hex out.fbin", KESTRIN], cwd=rundir,
                          capture_output=True, timeout=120)
    checks.expect(done.returncode == 1 and done.stderr == b"segment buf malloc\n",
                  "a memory limit: the segment's buffer cannot grow (%s, %r)" % (done.returncode, done.stderr))
    checks.expect(open(os.path.join(rundir, "out.fbin"), "rb").read() == OLD, "a memory limit: the older output stays")
    checks.expect(sorted(os.listdir(rundir)) == ["in.hex", "log", "out.fbin"], "a memory limit: nothing else left")


def check_owner_without_rights(checks, tmp):
    """Under a umask that takes the owner's rights the library still creates
    and writes the output, as it did before kestrin watched it. Root has
    every right, so as root the check runs as nobody where it can."""
    rundir = os.path.join(tmp, "umask")
    os.makedirs(os.path.join(rundir, "log"))
    os.chmod(rundir, 0o777)
    os.chmod(os.path.join(rundir, "log"), 0o777)
    with open(os.path.join(rundir, "in.hex"), "w") as f:
        f.write(records(2) + EOF_RECORD)
    command = ["sh", "-c", "umask 277 && exec \"$0\" -q in.hex out.fbin", KESTRIN]
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            print("SKIP  a umask without the owner's rights: no setpriv to drop root's rights")
            return
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        # A checkout under a directory that only root may enter (mktemp -d)
        # keeps nobody from kestrin.
        if subprocess.run(command[:4] + [KESTRIN, "--version"], capture_output=True, timeout=60).returncode != 0:
            print("SKIP  a umask without the owner's rights: nobody cannot run kestrin from here")
            return
    done = subprocess.run(command, cwd=rundir, capture_output=True, timeout=60)
    checks.expect(done.returncode == 0 and os.path.getsize(os.path.join(rundir, "out.fbin")) == 12 + 32,
                  "a umask without the owner's rights: converted (%s, %r)" % (done.returncode, done.stderr))


def as_nobody(command):
    """command run as nobody when this is root, or None where it cannot be."""
    if os.geteuid() != 0:
        return command
    if shutil.which("setpriv") is None:
        return None
    command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
    # A checkout under a directory that only root may enter keeps nobody from kestrin.
    if subprocess.run(command[:4] + [KESTRIN, "--version"], capture_output=True, timeout=60).returncode != 0:
        return None
    return command


def check_sticky_directory(checks, tmp):
    """In a directory with the sticky bit, a file of another user's that this
    one may write cannot be renamed over: it is written in place, whole on
    success and emptied on failure."""
    if os.geteuid() != 0:
        print("SKIP  a sticky directory: needs root, to give the output to another user")
        return
    rundir = os.path.join(tmp, "sticky")
    os.makedirs(os.path.join(rundir, "log"))
    os.chmod(rundir, 0o1777)
    os.chmod(os.path.join(rundir, "log"), 0o777)
    for name, text in (("good.hex", records(2) + EOF_RECORD), ("bad.hex", records(2) + records(2, 0x100) + BAD)):
        with open(os.path.join(rundir, name), "w") as f:
            f.write(text)
    for name, status, size in (("good.hex", 0, 12 + 32), ("bad.hex", 1, 0)):
        out = os.path.join(rundir, "theirs.fbin")
        with open(out, "wb") as f:
            f.write(OLD)
        os.chmod(out, 0o666)
        command = as_nobody([KESTRIN, "-q", name, "theirs.fbin"])
        if command is None:
            print("SKIP  a sticky directory: nobody cannot run kestrin from here")
            return
        done = subprocess.run(command, cwd=rundir, capture_output=True, timeout=60)
        st = os.stat(out)
        checks.expect(done.returncode == status and st.st_size == size and st.st_uid == 0,
                      "a sticky directory, %s: written in place (%s, %d bytes, %r)"
                      % (name, done.returncode, st.st_size, done.stderr))
    checks.expect(sorted(os.listdir(rundir)) == ["bad.hex", "good.hex", "log", "theirs.fbin"],
                  "a sticky directory: nothing else left")


def main():
    checks = Checks()
    tmp = tempfile.mkdtemp(prefix="vantorel-failed-")
    try:
        check_signals(checks, tmp)
        check_racing_runs(checks, tmp)
        check_make(checks, tmp)
        check_full_filesystem(checks, tmp)
        check_memory_limit(checks, tmp)
        check_owner_without_rights(checks, tmp)
        check_sticky_directory(checks, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
