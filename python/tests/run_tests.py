#!/usr/bin/python3
"""Builds the wheel around a built library and kestrin, installs it with pip
--no-index into a fresh virtual environment, and runs the package's tests
from there with pytest, never from the source tree.

Usage: run_tests.py LIBRARY|LINUX-WHEEL KESTRIN FBINARY WORKDIR [WHEEL...]

Given a wheel in place of the library, that wheel is tested. The WHEELs
(for example the Windows ones) are checked along with it. pytest's exit
status is this script's; "no tests ran" (5) fails with a line of its own.
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def run(command, **kwargs):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def main():
    if len(sys.argv) < 5:
        sys.exit("usage: run_tests.py LIBRARY KESTRIN FBINARY WORKDIR [WHEEL...]")
    library, kestrin, fbinary, work = (os.path.abspath(p) for p in sys.argv[1:5])
    wheels = [os.path.abspath(p) for p in sys.argv[5:]]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wheel = library
    if not library.endswith(".whl"):
        built = subprocess.run([sys.executable, os.path.join(SOURCE, "python", "build_wheel.py"), "linux_x86_64",
                                library, kestrin, os.path.join(work, "dist")], check=True, stdout=subprocess.PIPE, text=True)
        wheel = built.stdout.strip().splitlines()[-1]
    venv = os.path.join(work, "venv")
    # The system's site packages give the venv Debian's pytest and
    # python3-intelhex; the venv's own come first, so vantorel is the wheel's.
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    python = os.path.join(venv, "bin", "python")
    run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir", "-q", wheel])
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", VANTOREL_KESTRIN=kestrin, VANTOREL_FBINARY=fbinary,
               VANTOREL_WHEELS=os.pathsep.join([wheel] + wheels), VANTOREL_VENV=venv,
               VANTOREL_SOURCE=SOURCE)
    env.pop("PYTHONPATH", None)
    if env.get("VANTOREL_INSTALLED"):
        env["VANTOREL_INSTALLED"] = os.path.abspath(env["VANTOREL_INSTALLED"])
    status = subprocess.run([python, "-m", "pytest", "-p", "no:cacheprovider", "-ra", "--rootdir", work, HERE],
                            cwd=work, env=env).returncode
    if status == 5:
        print("run_tests.py: pytest collected no tests", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
