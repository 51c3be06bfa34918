"""Builds the vantorel wheel for one platform around a built library, with
Debian's own tools (python3-build, setuptools, wheel) and nothing fetched:

    python3 python/build_wheel.py PLATFORM LIBRARY OUTDIR

PLATFORM is linux_x86_64, win32 or win_amd64; LIBRARY the libvantorel.so.1
or the Vantorel.dll of that machine. The package's sources are copied into
a directory of their own beside OUTDIR, so the source tree is never
written to."""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY_NAMES = {"linux_x86_64": "libvantorel.so.1", "win32": "Vantorel.dll", "win_amd64": "Vantorel.dll"}


def main() -> int:
    if len(sys.argv) != 4 or sys.argv[1] not in LIBRARY_NAMES:
        sys.stderr.write("usage: build_wheel.py linux_x86_64|win32|win_amd64 LIBRARY OUTDIR\n")
        return 2
    platform, library, outdir = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    stage = os.path.join(outdir, "stage-" + platform)
    shutil.rmtree(stage, ignore_errors=True)
    shutil.copytree(HERE, stage, ignore=shutil.ignore_patterns("tests", "build_wheel.py", "__pycache__", "*.pyc",
                                                               "*.egg-info", "build"))
    shutil.copyfile(os.path.join(os.path.dirname(HERE), "LICENSE"), os.path.join(stage, "LICENSE"))
    # The real file, not a link to it: a wheel keeps no links.
    shutil.copyfile(os.path.realpath(library), os.path.join(stage, "src", "vantorel", LIBRARY_NAMES[platform]))
    with open(os.path.join(stage, "setup.cfg"), "w") as f:
        f.write("[bdist_wheel]\nplat_name = {}\n".format(platform))
    for old in os.listdir(outdir):
        if old.startswith("vantorel-") and old.endswith("-{}.whl".format(platform)):
            os.unlink(os.path.join(outdir, old))
    done = subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", outdir, stage],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.stderr.write(done.stdout.decode(errors="replace"))
        return 1
    shutil.rmtree(stage)
    print(os.path.join(outdir, "vantorel-1.0.0-py3-none-{}.whl".format(platform)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
