"""The package as an installed tree holds it (the Debian package
python3-vantorel): no library or kestrin of its own, the tree's by the full
paths recorded at installation."""
import glob
import os
import subprocess
import sys

import pytest

from conftest import SAMPLE

INSTALLED = os.environ.get("VANTOREL_INSTALLED", "")

CHECK = """
import os, sys, vantorel
print(vantorel.__file__)
print(vantorel.library_path())
print(vantorel._library.kestrin_path())
print(vantorel.convert(sys.argv[1], "out.fbin").bytes_read)
"""


def test_installed_tree_uses_its_own_library(tmp_path):
    if not INSTALLED:
        pytest.fail("VANTOREL_INSTALLED names no installed tree")
    packages = glob.glob(os.path.join(INSTALLED, "lib", "python3", "dist-packages"))
    libraries = glob.glob(os.path.join(INSTALLED, "lib*", "**", "libvantorel.so.1"), recursive=True)
    assert len(packages) == 1 and len(libraries) == 1
    package = os.path.join(packages[0], "vantorel")
    assert not os.path.exists(os.path.join(package, "libvantorel.so.1"))
    assert not os.path.exists(os.path.join(package, "kestrin"))
    done = subprocess.run([sys.executable, "-c", CHECK, SAMPLE], cwd=tmp_path, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=packages[0]))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [os.path.join(package, "__init__.py"), libraries[0],
                                        os.path.join(INSTALLED, "bin", "kestrin"), "127"]
    assert sorted(os.listdir(tmp_path)) == ["out.fbin"]
