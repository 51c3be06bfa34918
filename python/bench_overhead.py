"""What the package costs over kestrin and over a bare interpreter, in
paired runs (A B A B ..., the difference taken pair by pair, so that a
drift of the machine's speed moves both), medians printed:

- a conversion: vantorel.convert against running kestrin on the same file,
  both from this interpreter, kestrin's streams captured and a log/ beside
  it as convert has them, each output removed before the next run;
- the import: python -c 'import vantorel' against python -c pass;
- the memory of a conversion of SEGMENTS segments (one byte each): the peak
  of the calling interpreter, and of kestrin, from the system's accounting.

    python bench_overhead.py KESTRIN RUNS [--segments N] FILE.hex...

Run it with the python of a venv that has the wheel installed.
"""
import compileall
import os
import statistics
import subprocess
import sys
import tempfile
import time

import vantorel

MEMORY = """
import resource, sys, vantorel
vantorel.convert(sys.argv[1], sys.argv[2])
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
"""


def paired(a, b, runs):
    """Medians of b's time, a's, and of b - a pair by pair, in ms."""
    times_a, times_b = [], []
    for _ in range(runs):
        for run, times in ((a, times_a), (b, times_b)):
            start = time.perf_counter()
            run()
            times.append(time.perf_counter() - start)
    return tuple(statistics.median(t) * 1e3 for t in (times_a, times_b, [y - x for x, y in zip(times_a, times_b)]))


def many_segments(path, n):
    """n segments of one byte each, a byte apart, with an 04 record at each 64 KiB."""
    with open(path, "wb") as f:
        for i in range(n):
            address = 2 * i
            if address & 0xFFFF == 0:
                upper = address >> 16
                body = bytes([2, 0, 0, 4, upper >> 8, upper & 0xFF])
                f.write(b":%s%02X\n" % (body.hex().upper().encode(), -sum(body) & 0xFF))
            body = bytes([1, address >> 8 & 0xFF, address & 0xFF, 0, 0x5A])
            f.write(b":%s%02X\n" % (body.hex().upper().encode(), -sum(body) & 0xFF))
        f.write(b":00000001FF\n")


def main() -> int:
    args = sys.argv[1:]
    segments = 0
    if "--segments" in args:
        at = args.index("--segments")
        segments = int(args[at + 1])
        del args[at:at + 2]
    kestrin, runs, inputs = os.path.abspath(args[0]), int(args[1]), [os.path.abspath(p) for p in args[2:]]
    print("| measure | runs | without | with | added |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "log"))
        out = os.path.join(work, "out.fbin")

        def fresh(run):
            def then():
                if os.path.exists(out):
                    os.unlink(out)
                run()
            return then

        for path in inputs:
            k, c, d = paired(fresh(lambda: subprocess.run([kestrin, path, out], cwd=work, capture_output=True,
                                                          check=True)),
                             fresh(lambda: vantorel.convert(path, out)), runs)
            print("| convert of {} ({} bytes) against kestrin | {} | {:.2f} ms | {:.2f} ms | {:.2f} ms |".format(
                os.path.basename(path), os.path.getsize(path), runs, k, c, d))
        python = sys.executable
        # Byte code as an installation leaves it, not the compiler's time.
        compileall.compile_dir(os.path.dirname(vantorel.__file__), quiet=1)
        a, b, d = paired(lambda: subprocess.run([python, "-c", "pass"], check=True),
                         lambda: subprocess.run([python, "-c", "import vantorel"], check=True), runs)
        print("| python -c 'import vantorel' against python -c pass | {} | {:.2f} ms | {:.2f} ms | {:.2f} ms |".format(
            runs, a, b, d))
        if segments:
            hex_path = os.path.join(work, "many.hex")
            many_segments(hex_path, segments)
            base = subprocess.run([python, "-c", "import resource, vantorel, vantorel._convert; print(resource."
                                   "getrusage(resource.RUSAGE_SELF).ru_maxrss)"], capture_output=True, text=True,
                                  check=True)
            done = subprocess.run([python, "-c", MEMORY, hex_path, out], capture_output=True, text=True, check=True)
            caller, child = (int(n) for n in done.stdout.split())
            print("| peak memory, {} segments ({:.0f} MB of HEX): caller, its growth; kestrin | 1 | {:.1f} MB | "
                  "{:.1f} MB | {:.1f} MB; kestrin {:.1f} MB |".format(
                      segments, os.path.getsize(hex_path) / 1e6, int(base.stdout) / 1024, caller / 1024,
                      (caller - int(base.stdout)) / 1024, child / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
