"""Builds the vantorel wheel for one platform around a built library and
kestrin, with Debian's own tools (setuptools, wheel) and nothing fetched:

    python3 python/build_wheel.py PLATFORM LIBRARY KESTRIN OUTDIR

PLATFORM is linux_x86_64, win32 or win_amd64; LIBRARY the libvantorel.so.1
or the Vantorel.dll of that machine, KESTRIN its kestrin or kestrin.exe.
Any python3 runs it: the build itself runs in one that has setuptools and
wheel, this one or else /usr/bin/python3. The package's sources are copied
into a directory of their own beside OUTDIR, so the source tree is never
written to."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import native  # noqa: E402

PLATFORMS = ("linux_x86_64", "win32", "win_amd64")
# setuptools' own PEP 517 hook, as python3 -m build --no-isolation calls it.
BUILD = "import sys\nfrom setuptools import build_meta\nprint(build_meta.build_wheel(sys.argv[1]))\n"


def main() -> int:
    if len(sys.argv) != 5 or sys.argv[1] not in PLATFORMS:
        sys.stderr.write("usage: build_wheel.py linux_x86_64|win32|win_amd64 LIBRARY KESTRIN OUTDIR\n")
        return 2
    platform, library, kestrin, outdir = sys.argv[1], sys.argv[2], sys.argv[3], os.path.abspath(sys.argv[4])
    try:
        python = native.python_with(("setuptools", "wheel"))
    except native.BuildError as e:
        sys.stderr.write("build_wheel.py: {}\n".format(e))
        return 1
    os.makedirs(outdir, exist_ok=True)
    stage = os.path.join(outdir, "stage-" + platform)
    shutil.rmtree(stage, ignore_errors=True)
    shutil.copytree(HERE, stage, ignore=shutil.ignore_patterns("tests", "build_wheel.py", "bench_overhead.py",
                                                               "__pycache__", "*.pyc", "*.egg-info", "build",
                                                               "kestrin", "kestrin.exe", "*.so.1", "*.dll"))
    shutil.copyfile(os.path.join(os.path.dirname(HERE), "LICENSE"), os.path.join(stage, "LICENSE"))
    native.place(platform, library, kestrin, os.path.join(stage, "src", "vantorel"))
    with open(os.path.join(stage, "setup.cfg"), "w") as f:
        f.write("[bdist_wheel]\nplat_name = {}\n".format(platform))
    for old in os.listdir(outdir):
        if old.startswith("vantorel-") and old.endswith("-{}.whl".format(platform)):
            os.unlink(os.path.join(outdir, old))
    # Run from the stage, with nothing of the caller's environment that
    # could put another setuptools or a directory named build first.
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    done = subprocess.run([python, "-I", "-c", BUILD, outdir], cwd=stage, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.stderr.write(done.stdout.decode(errors="replace"))
        return 1
    shutil.rmtree(stage)
    print(os.path.join(outdir, "vantorel-{}-py3-none-{}.whl".format(native.version(), platform)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
