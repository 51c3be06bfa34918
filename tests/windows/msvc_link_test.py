#!/usr/bin/python3
"""The installed Vantorel.lib as an MSVC-style linker sees it.

  msvc_link_test.py CLANG LLD_LINK DLLTOOL OBJDUMP WINE PREFIX BUILD_DIR SAMPLE HOST_C LINUX_KESTRIN

Vantorel.lib is an archive of short import objects that imports exactly the
names of the DLL's exports from Vantorel.dll and names no directory of the
build. A host without a C runtime, compiled by clang for the installed DLL's
machine (i686-pc-windows-msvc or x86_64-pc-windows-msvc) and linked by
lld-link against it, imports the header's name of the function (on 32-bit
Windows _hexmain32@8, at lld-link's default /safeseh; on 64-bit Windows
hexmain32), and under wine converts the sample to the same bytes as the
Linux kestrin. On 32-bit Windows mingw's libvantorel.dll.a, an archive of
objects without SEH tables, is refused by the same link, which shows that the
link checks SEH at all (64-bit Windows has no /safeseh).

Prints one line per finding and a closing "N passed, N failed" line.
"""
import os
import re
import shutil
import struct
import sys
import tempfile

from check_support import Checks
from wine_test import run

IMPORT_NAME_TYPES = {0: "ordinal", 1: "name", 2: "name without prefix", 3: "undecorated name"}

# What differs between the machines: clang's target, the names dlltool and
# lld-link know the machine by, the kernel32 export the host calls, the COFF
# machine number, the names Vantorel.lib imports and the one the host imports.
MACHINES = {
    "pei-i386": dict(target="i686-pc-windows-msvc", dlltool="i386", lld="x86", exit_process="ExitProcess@4",
                     number=0x14C, imports=["_hexmain32@8"], host_imports=["_hexmain32@8"], safeseh=True),
    "pei-x86-64": dict(target="x86_64-pc-windows-msvc", dlltool="i386:x86-64", lld="x64", exit_process="ExitProcess",
                       number=0x8664, imports=["_hexmain32@8", "hexmain32"], host_imports=["hexmain32"],
                       safeseh=False),
}


def archive_members(data):
    """(name, bytes) of each member of an ar archive, with the long names of
    the // member resolved."""
    if not data.startswith(b"!<arch>\n"):
        return None
    members, long_names, at = [], b"", 8
    while at + 60 <= len(data):
        head = data[at:at + 60]
        name, size = head[:16].decode().rstrip(), int(head[48:58])
        body = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name == "//":
            long_names = body
        elif name != "/":
            if re.fullmatch(r"/\d+", name):
                offset = int(name[1:])
                name = long_names[offset:long_names.index(b"/\n", offset)].decode()
            members.append((name.rstrip("/"), body))
    return members


def short_import(body):
    """(machine, name type, symbol, DLL) of a short import object, else None."""
    if len(body) < 20 or body[:4] != b"\x00\x00\xff\xff":
        return None
    machine, = struct.unpack_from("<H", body, 6)
    kind, = struct.unpack_from("<H", body, 18)
    symbol, dll = body[20:].split(b"\x00")[:2]
    return machine, IMPORT_NAME_TYPES.get((kind >> 2) & 7), symbol.decode(), dll.decode()


def check_library(checks, lib, build_dir, machine):
    with open(lib, "rb") as f:
        data = f.read()
    members = archive_members(data)
    checks.expect(members, "Vantorel.lib is not an ar archive")
    if not members:
        return
    names = sorted({name for name, _ in members})
    checks.expect(names == ["Vantorel.dll"], "members are named %r, not after the DLL only" % names)
    imports = sorted(short_import(body) for _, body in members if short_import(body))
    expected = [(machine["number"], "name", name, "Vantorel.dll") for name in machine["imports"]]
    checks.expect(imports == expected, "short imports %r, not exactly %r" % (imports, expected))
    checks.expect(os.path.abspath(build_dir).encode() not in data, "Vantorel.lib holds the build directory")


def main():
    clang, lld_link, dlltool, objdump, wine, prefix, build_dir, sample, host_c, linux_kestrin = sys.argv[1:]
    checks = Checks()
    dll = os.path.join(prefix, "bin", "Vantorel.dll")
    dll_format = re.search(r"file format (\S+)", run([objdump, "-p", dll]).stdout.decode())
    machine = MACHINES.get(dll_format[1] if dll_format else None)
    checks.expect(machine, "Vantorel.dll is of no known format: %r" % dll_format)
    if not machine:
        return checks.close()
    check_library(checks, os.path.join(prefix, "lib", "Vantorel.lib"), build_dir, machine)

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "kernel32.def"), "w") as f:
            f.write("LIBRARY kernel32.dll\nEXPORTS\n  %s\n" % machine["exit_process"])
        made = run([dlltool, "-m", machine["dlltool"], "-k", "-d", "kernel32.def", "-l", "kernel32.lib"], cwd=work)
        checks.expect(made.returncode == 0, "kernel32.lib: " + made.stderr.decode())
        built = run([clang, "--target=" + machine["target"], "-ffreestanding", "-std=c90", "-Wall", "-Wextra",
                     "-pedantic", "-Werror", "-I", os.path.join(prefix, "include"), "-c", host_c,
                     "-o", os.path.join(work, "host.obj")])
        checks.expect(built.returncode == 0, "the host does not compile: " + built.stderr.decode())
        if made.returncode or built.returncode:
            return checks.close()

        def link(import_lib, exe):
            return run([lld_link, "/nologo", "/machine:" + machine["lld"], "/subsystem:console", "/entry:host_start",
                        "/nodefaultlib", "/out:" + exe, "host.obj", os.path.join(prefix, "lib", import_lib),
                        "kernel32.lib"], cwd=work)

        if machine["safeseh"]:
            refused = link("libvantorel.dll.a", "mingw.exe")
            checks.expect(refused.returncode != 0 and b"not compatible with SEH" in refused.stderr,
                          "lld-link took mingw's archive at /safeseh: %r" % refused.stderr.decode())
        linked = link("Vantorel.lib", "host.exe")
        checks.expect(linked.returncode == 0, "the host does not link: " + linked.stderr.decode())
        if linked.returncode:
            return checks.close()

        table = run([objdump, "-p", os.path.join(work, "host.exe")]).stdout.decode()
        imported = re.search(r"DLL Name: Vantorel\.dll\n.*?\n((?:\t.+\n)+)", table)
        names = [line.split()[-1] for line in imported[1].splitlines()] if imported else None
        checks.expect(names == machine["host_imports"], "host.exe imports %r from Vantorel.dll" % names)

        shutil.copy(dll, work)
        shutil.copy(sample, os.path.join(work, "in.hex"))
        done = run([wine, "host.exe"], cwd=work)
        out = done.stdout.decode()
        checks.expect(done.returncode == 127, "host exit status %d, not 127: %s" % (done.returncode, done.stderr))
        checks.expect(out.endswith("Read 14 lines, 127 bytes (0 kB)\r\n"), "host printed %r" % out[-200:])

        native = os.path.join(work, "native")
        os.mkdir(native)
        run([linux_kestrin, sample, "out.fbin"], cwd=native)
        with open(os.path.join(work, "out.fbin"), "rb") as f, open(os.path.join(native, "out.fbin"), "rb") as g:
            checks.expect(f.read() == g.read(), "the host's output differs from the Linux kestrin's")
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
