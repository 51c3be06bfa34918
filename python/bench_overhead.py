"""The time that vantorel.convert adds over running kestrin on the same
file: both run from this interpreter, alternately, kestrin's standard
streams captured as convert captures them and a log/ beside it as convert
has one, each output removed before the next run; the medians are printed.

    python bench_overhead.py KESTRIN RUNS FILE.hex...

Run it with the python of a venv that has the wheel installed.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import vantorel


def main() -> int:
    kestrin, runs, inputs = os.path.abspath(sys.argv[1]), int(sys.argv[2]), [os.path.abspath(p) for p in sys.argv[3:]]
    print("| input | kestrin | vantorel.convert | added |")
    print("|---|---|---|---|")
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "log"))
        out = os.path.join(work, "out.fbin")
        for path in inputs:
            times = {"kestrin": [], "convert": []}
            for _ in range(runs):
                for name in times:
                    if os.path.exists(out):
                        os.unlink(out)
                    start = time.perf_counter()
                    if name == "kestrin":
                        subprocess.run([kestrin, path, out], cwd=work, capture_output=True, check=True)
                    else:
                        vantorel.convert(path, out)
                    times[name].append(time.perf_counter() - start)
            k, c = (statistics.median(times[n]) for n in ("kestrin", "convert"))
            size = os.path.getsize(path)
            print("| {} ({:.0f} {}) | {:.1f} ms | {:.1f} ms | {:.1f} ms |".format(
                os.path.basename(path), size / 1e6 if size > 1e6 else size, "MB" if size > 1e6 else "bytes",
                k * 1e3, c * 1e3, (c - k) * 1e3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
