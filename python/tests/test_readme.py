"""The Python examples work as pasted: the package's example of the README,
the Linux ctypes snippet of docs/hosts.md and the example of the package's
own page, each run from a directory laid out as the clone's root after the
README's first command."""
import os
import re
import shutil
import subprocess
import sys

import pytest

import vantorel
from conftest import SOURCE

README = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
PACKAGE_README = open(os.path.join(SOURCE, "python", "README.md"), encoding="utf-8").read()
HOSTS = open(os.path.join(SOURCE, "docs", "hosts.md"), encoding="utf-8").read()


def block_after(heading, kind="python", text=README):
    """The first ```kind block after the text heading."""
    at = text.index(heading)
    return re.search(r"```{}\n(.*?)```".format(kind), text[at:], re.S)[1]


def python_block_after(heading, text=README):
    return block_after(heading, text=text)


@pytest.fixture
def clone_root(tmp_path):
    """samples/, README.md and the first command's build/kestrin library."""
    os.mkdir(tmp_path / "samples")
    shutil.copyfile(os.path.join(SOURCE, "samples", "blink.hex"), tmp_path / "samples" / "blink.hex")
    shutil.copyfile(os.path.join(SOURCE, "README.md"), tmp_path / "README.md")
    os.makedirs(tmp_path / "build" / "kestrin" / "src")
    shutil.copyfile(vantorel.library_path(), tmp_path / "build" / "kestrin" / "src" / "libvantorel.so.1")
    return tmp_path


def run(code, cwd):
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, capture_output=True, text=True, timeout=60)


def test_package_example(clone_root):
    done = run(python_block_after("Then, from the same directory"), clone_root)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "127", "0 0x8000000 88 0", "1 0x8010000 23 100", "2 0x1ffff800 16 136", "line 1 code -1",
        "0x8000000 88", "0x8010000 24", "0x1ffff800 16"]
    assert sorted(os.listdir(clone_root)) == ["README.md", "blink.fbin", "build", "samples"]


def test_linux_ctypes_snippet(clone_root):
    done = run(python_block_after("From Python on Linux", HOSTS), clone_root)
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith("Read 14 lines, 127 bytes (0 kB)\n127\n")
    assert os.path.getsize(clone_root / "blink.fbin") == 164


def test_package_readme_example(clone_root):
    """The package's own page: its example, run from the clone's root,
    prints what the page says it prints, and leaves what it says."""
    done = run(block_after("## Example", text=PACKAGE_README), clone_root)
    assert done.returncode == 0, done.stderr
    assert done.stdout == block_after("## Example", "text", PACKAGE_README)
    assert sorted(os.listdir(clone_root)) == ["README.md", "blink.fbin", "build", "samples"]
