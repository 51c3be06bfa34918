"""pip install ./python from a copy of the clone, in a fresh venv, offline:
the package with a library and kestrin built by CMake, which convert; or,
where that cannot be, a failure that says what is missing, and nothing
installed."""
import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SAMPLE, SOURCE

CONVERT = """
import sys, vantorel
print(vantorel.convert(sys.argv[1], "out.fbin").bytes_read)
print(vantorel.__file__)
"""


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    """The files of the source tree that git knows or would add, as they
    stand, without any build of it."""
    root = tmp_path_factory.mktemp("clone")
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "-co", "--exclude-standard"], check=True,
                            capture_output=True).stdout.decode().split("\0")
    for name in listed:
        path = os.path.join(SOURCE, name)
        if name and not name.startswith("build/") and os.path.isfile(path):
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(path, os.path.join(root, name))
    return root


def fresh_venv(where):
    """A venv with Debian's setuptools and wheel, and without vantorel."""
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(where)], check=True)
    return str(where / "bin" / "python")


def pip_install(python, tree, cwd, env=None):
    return subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-cache-dir",
                           tree], cwd=cwd, capture_output=True, text=True, env=env, timeout=600)


def installed(python):
    return subprocess.run([python, "-m", "pip", "show", "-q", "vantorel"], capture_output=True).returncode == 0


def test_a_source_install_builds_and_converts(clone, tmp_path):
    """The command of the package's README, as it stands there, from the
    root of the clone."""
    readme = open(os.path.join(SOURCE, "python", "README.md"), encoding="utf-8").read()
    (command,) = re.findall(r"^.*pip install --no-build-isolation \./python$", readme, re.M)
    done = subprocess.run(["sh", "-c", command], cwd=clone, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    python = str(clone / "venv" / "bin" / "python")
    package = subprocess.run([python, "-c", "import os, vantorel; print(os.path.dirname(vantorel.__file__))"],
                             cwd=tmp_path, capture_output=True, text=True, check=True).stdout.strip()
    assert {"libvantorel.so.1", "kestrin"} <= set(os.listdir(package))
    # The build tree may go: the package holds all it runs.
    shutil.rmtree(os.path.join(clone, "python", "build"))
    work = tmp_path / "work"
    work.mkdir()
    done = subprocess.run([python, "-c", CONVERT, SAMPLE], cwd=work, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["127", os.path.join(package, "__init__.py")]
    done = subprocess.run([python, "-m", "vantorel", "--version"], capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout.startswith("kestrin (Vantorel) 1.0.0\n")


def test_a_source_install_that_cannot_build_says_why(clone, tmp_path):
    python = fresh_venv(tmp_path / "venv")
    alone = tmp_path / "alone"
    shutil.copytree(os.path.join(clone, "python"), alone / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info"))
    cases = [  # (what, the tree, PATH, words of the failure)
        ("the python folder without the clone", str(alone / "python"), os.environ["PATH"],
         "is no Vantorel source tree"),
        ("no cmake, ninja or compiler", "./python", str(tmp_path / "empty"), "needs cmake, ninja, c++ on PATH"),
    ]
    for what, tree, path, words in cases:
        done = pip_install(python, tree, clone, env=dict(os.environ, PATH=path))
        assert done.returncode != 0, what
        assert words in done.stdout + done.stderr, what
        assert not installed(python), what
