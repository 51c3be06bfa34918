"""Each wheel's tag agrees with the machine of the library and of kestrin
inside, and the wheel holds the package, its licence, and the one library
and kestrin of its platform, kestrin set to load the library beside it."""
import os
import re
import struct
import zipfile

import pytest

from conftest import SOURCE, WHEELS, read_bytes

# tag: (library name, kestrin's name, the machine they must be built for)
PLATFORMS = {
    "linux_x86_64": ("libvantorel.so.1", "kestrin", "ELF x86-64"),
    "win32": ("Vantorel.dll", "kestrin.exe", "PE i386"),
    "win_amd64": ("Vantorel.dll", "kestrin.exe", "PE x86-64"),
}
ELF_MACHINES = {62: "x86-64", 3: "i386", 183: "aarch64"}
PE_MACHINES = {0x14C: "i386", 0x8664: "x86-64", 0xAA64: "arm64"}


def machine_of(data, library=True):
    """'ELF x86-64', 'PE i386' and so on, from the file's own headers, of a
    library (a program when library is False)."""
    if data[:4] == b"\x7fELF":
        assert data[4:6] == b"\x02\x01", "64-bit little-endian"
        e_type, e_machine = struct.unpack_from("<HH", data, 16)
        assert e_type == 3, "a shared object (or a position-independent program)"
        return "ELF " + ELF_MACHINES.get(e_machine, hex(e_machine))
    assert data[:2] == b"MZ", "neither ELF nor PE"
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    machine, _, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    assert bool(characteristics & 0x2000) == library, "a DLL" if library else "a program"
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    assert magic == (0x20B if machine == 0x8664 else 0x10B), "PE32+ for x86-64, PE32 for i386"
    return "PE " + PE_MACHINES.get(machine, hex(machine))


def test_the_linux_wheel_is_among_those_checked():
    assert any(w.endswith("-linux_x86_64.whl") for w in WHEELS)


@pytest.mark.parametrize("wheel", WHEELS, ids=[os.path.basename(w) for w in WHEELS])
def test_wheel(wheel):
    match = re.fullmatch(r"vantorel-1\.0\.0-py3-none-(\w+)\.whl", os.path.basename(wheel))
    assert match, "name and tag"
    platform = match[1]
    library, kestrin, machine = PLATFORMS[platform]
    with zipfile.ZipFile(wheel) as z:
        names = set(z.namelist())
        meta = z.read("vantorel-1.0.0.dist-info/WHEEL").decode()
        assert "Tag: py3-none-{}\n".format(platform) in meta and "Root-Is-Purelib: false\n" in meta
        assert z.read("vantorel-1.0.0.dist-info/LICENSE") == read_bytes(os.path.join(SOURCE, "LICENSE"))
        package = {n for n in names if n.startswith("vantorel/")}
        sources = {"vantorel/" + n for n in os.listdir(os.path.join(SOURCE, "python", "src", "vantorel"))
                   if n.endswith(".py") or n == "py.typed"}
        assert package == sources | {"vantorel/" + library, "vantorel/" + kestrin}, \
            "the package, one library and one kestrin, of its platform"
        assert machine_of(z.read("vantorel/" + library)) == machine
        assert machine_of(z.read("vantorel/" + kestrin), library=False) == machine
        assert z.getinfo("vantorel/" + kestrin).external_attr >> 16 & 0o111 == 0o111, "kestrin may be run"
        if platform == "linux_x86_64":
            assert b"libvantorel.so.1\0" in z.read("vantorel/" + library), "its SONAME"
            assert b"\0$ORIGIN\0" in z.read("vantorel/" + kestrin), "its RUNPATH: the library beside it"


def test_machine_of_tells_the_kinds_apart():
    elf = bytearray(64)
    elf[:6] = b"\x7fELF\x02\x01"
    struct.pack_into("<HH", elf, 16, 3, 62)
    assert machine_of(bytes(elf)) == "ELF x86-64"
    struct.pack_into("<HH", elf, 16, 3, 183)
    assert machine_of(bytes(elf)) == "ELF aarch64"
    pe = bytearray(0x200)
    pe[:2] = b"MZ"
    struct.pack_into("<I", pe, 0x3C, 0x80)
    pe[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", pe, 0x84, 0x14C, 0, 0, 0, 0, 0xE0, 0x2102)
    struct.pack_into("<H", pe, 0x98, 0x10B)
    assert machine_of(bytes(pe)) == "PE i386"
    with pytest.raises(AssertionError):
        machine_of(bytes(pe), library=False)  # a DLL where a program belongs
    struct.pack_into("<H", pe, 0x98, 0x20B)  # a PE32+ head on an i386 machine
    with pytest.raises(AssertionError):
        machine_of(bytes(pe))
