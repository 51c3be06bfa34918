"""The native part of the package, for setup.py and build_wheel.py: the
library and kestrin, built from the source tree with CMake when they are
not given, and kestrin made to load the library that stands beside it."""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from typing import Dict, Tuple

WINDOWS = {"win32", "win_amd64"}


def names(platform: str) -> Tuple[str, str]:
    """The library's and kestrin's file names on platform."""
    if platform in WINDOWS:
        return "Vantorel.dll", "kestrin.exe"
    return "libvantorel.so.1", "kestrin"


def version() -> str:
    """The package's version, which the source tree's CMake project gives."""
    namespace: Dict[str, object] = {}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "src", "vantorel", "_rules.py")) as f:
        exec(f.read(), namespace)
    return str(namespace["VERSION"])


def set_runpath_origin(path: str) -> None:
    """Makes the ELF program at path find its libraries in its own
    directory: its RUNPATH (or RPATH) string becomes $ORIGIN, in place,
    which a string of any length there has room for."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        if data[:6] != b"\x7fELF\x02\x01":
            raise ValueError("{}: not a 64-bit little-endian ELF file".format(path))
        phoff, = struct.unpack_from("<Q", data, 32)
        phentsize, phnum = struct.unpack_from("<HH", data, 54)
        loads, dynamic = [], None
        for i in range(phnum):
            p_type, _, p_offset, p_vaddr, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
            if p_type == 1:
                loads.append((p_vaddr, p_offset, p_filesz))
            elif p_type == 2:
                dynamic = (p_offset, p_filesz)
        if dynamic is None:
            raise ValueError("{}: no dynamic section".format(path))
        tags: Dict[int, int] = {}
        for at in range(dynamic[0], dynamic[0] + dynamic[1], 16):
            tag, value = struct.unpack_from("<qQ", data, at)
            if tag == 0:
                break
            tags.setdefault(tag, value)
        strtab = next((offset + tags[5] - vaddr for vaddr, offset, size in loads
                       if 5 in tags and vaddr <= tags[5] < vaddr + size), None)
        runpath = tags.get(29, tags.get(15))
        if strtab is None or runpath is None:
            raise ValueError("{}: no RUNPATH to point at its own directory".format(path))
        start = strtab + runpath
        end = data.index(b"\0", start)
        if end - start < len(b"$ORIGIN"):
            raise ValueError("{}: its RUNPATH is too short to hold $ORIGIN".format(path))
        data[start:end] = b"$ORIGIN".ljust(end - start, b"\0")
        f.seek(0)
        f.write(data)


def place(platform: str, library: str, kestrin: str, package: str) -> None:
    """Copies the library and kestrin into the package directory, the real
    files (a wheel keeps no links), kestrin pointed at the library there."""
    library_name, kestrin_name = names(platform)
    shutil.copyfile(os.path.realpath(library), os.path.join(package, library_name))
    target = os.path.join(package, kestrin_name)
    shutil.copyfile(os.path.realpath(kestrin), target)
    os.chmod(target, 0o755)
    if platform not in WINDOWS:
        set_runpath_origin(target)


class BuildError(Exception):
    """The native part cannot be built here; the text says what is missing."""


def build_from_source(root: str, work: str) -> Tuple[str, str]:
    """Builds the library and kestrin of the source tree at root with CMake
    (preset kestrin, Ninja) in work, and gives their paths."""
    if not os.path.isfile(os.path.join(root, "CMakePresets.json")):
        raise BuildError("vantorel: the library and kestrin are not here, and {} is no Vantorel source tree to "
                         "build them from: install from the whole clone (pip install --no-build-isolation "
                         "./python), or install a wheel".format(root))
    missing = [tool for tool in ("cmake", "ninja", "c++") if shutil.which(tool) is None]
    if missing:
        raise BuildError("vantorel: building the library and kestrin needs {} on PATH (on Debian: apt install "
                         "cmake ninja-build g++), or install a wheel instead".format(", ".join(missing)))
    build, stage = os.path.join(work, "cmake"), os.path.join(work, "installed")
    shutil.rmtree(stage, ignore_errors=True)
    for command in (["cmake", "-S", root, "--preset", "kestrin", "-B", build],
                    ["cmake", "--build", build],
                    ["cmake", "--install", build, "--prefix", stage, "--component", "runtime"],
                    ["cmake", "--install", build, "--prefix", stage, "--component", "programs"]):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise BuildError("vantorel: {} failed:\n{}".format(" ".join(command),
                                                               done.stdout.decode(errors="replace")))
    library_name, kestrin_name = names("win32" if os.name == "nt" else "linux_x86_64")
    found = []
    for name in (library_name, kestrin_name):
        paths = sorted(glob.glob(os.path.join(stage, "**", name), recursive=True))
        if not paths:
            raise BuildError("vantorel: the CMake build installed no {}".format(name))
        found.append(paths[0])
    return found[0], found[1]


def python_with(modules: Tuple[str, ...]) -> str:
    """This interpreter when it has the modules, else Debian's python3 when
    that has them (the wheel is for any Python 3, whichever builds it)."""
    check = "import " + ", ".join(modules)
    for python in (sys.executable, "/usr/bin/python3"):
        if python and os.path.exists(python) and subprocess.run([python, "-c", check], stdout=subprocess.DEVNULL,
                                                                 stderr=subprocess.DEVNULL).returncode == 0:
            return python
    raise BuildError("building a wheel needs the Python modules {} (on Debian: apt install python3-setuptools "
                     "python3-wheel), for {} or /usr/bin/python3".format(", ".join(modules), sys.executable))


def temporary_directory() -> str:
    return tempfile.mkdtemp(prefix="vantorel-build-")
