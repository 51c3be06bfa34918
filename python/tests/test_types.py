"""The type hints that py.typed promises hold, for Linux and for Windows,
as mypy --strict checks the installed package."""
import subprocess
import sys

import pytest


@pytest.mark.parametrize("platform", ["linux", "win32"])
def test_installed_package_passes_mypy_strict(tmp_path, platform):
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--platform", platform, "--cache-dir",
                           str(tmp_path), "-p", "vantorel"], capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
