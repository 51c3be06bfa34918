#!/usr/bin/python3
"""The installed Vantorel.lib as an MSVC-style linker sees it.

  msvc_link_test.py CLANG LLD_LINK DLLTOOL OBJDUMP WINE PREFIX BUILD_DIR SAMPLE HOST_C LINUX_KESTRIN

Vantorel.lib is an archive of short import objects that imports exactly the
name _hexmain32@8 from Vantorel.dll and names no directory of the build. A
host without a C runtime, compiled by clang for i686-pc-windows-msvc and
linked by lld-link at its default /safeseh against it, imports that name,
and under wine converts the sample to the same bytes as the Linux kestrin.
mingw's libvantorel.dll.a, an archive of objects without SEH tables, is
refused by the same link, which shows that the link checks SEH at all.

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


def check_library(checks, lib, build_dir):
    with open(lib, "rb") as f:
        data = f.read()
    members = archive_members(data)
    checks.expect(members, "Vantorel.lib is not an ar archive")
    if not members:
        return
    names = sorted({name for name, _ in members})
    checks.expect(names == ["Vantorel.dll"], "members are named %r, not after the DLL only" % names)
    imports = [short_import(body) for _, body in members if short_import(body)]
    checks.expect(imports == [(0x14C, "name", "_hexmain32@8", "Vantorel.dll")],
                  "short imports %r, not exactly _hexmain32@8 by name from Vantorel.dll (i386)" % imports)
    checks.expect(os.path.abspath(build_dir).encode() not in data, "Vantorel.lib holds the build directory")


def main():
    clang, lld_link, dlltool, objdump, wine, prefix, build_dir, sample, host_c, linux_kestrin = sys.argv[1:]
    checks = Checks()
    check_library(checks, os.path.join(prefix, "lib", "Vantorel.lib"), build_dir)

    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "kernel32.def"), "w") as f:
            f.write("LIBRARY kernel32.dll\nEXPORTS\n  ExitProcess@4\n")
        made = run([dlltool, "-m", "i386", "-k", "-d", "kernel32.def", "-l", "kernel32.lib"], cwd=work)
        checks.expect(made.returncode == 0, "kernel32.lib: " + made.stderr.decode())
        built = run([clang, "--target=i686-pc-windows-msvc", "-ffreestanding", "-std=c90", "-Wall", "-Wextra",
                     "-pedantic", "-Werror", "-I", os.path.join(prefix, "include"), "-c", host_c,
                     "-o", os.path.join(work, "host.obj")])
        checks.expect(built.returncode == 0, "the host does not compile: " + built.stderr.decode())
        if made.returncode or built.returncode:
            return checks.close()

        def link(import_lib, exe):
            return run([lld_link, "/nologo", "/machine:x86", "/subsystem:console", "/entry:host_start",
                        "/nodefaultlib", "/out:" + exe, "host.obj", os.path.join(prefix, "lib", import_lib),
                        "kernel32.lib"], cwd=work)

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
        checks.expect(names == ["_hexmain32@8"], "host.exe imports %r from Vantorel.dll" % names)

        shutil.copy(os.path.join(prefix, "bin", "Vantorel.dll"), work)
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
