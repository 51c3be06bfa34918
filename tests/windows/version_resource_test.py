#!/usr/bin/python3
"""The version resource of each Windows DLL and program, as llvm-readobj
reads it out of the file.

  version_resource_test.py READOBJ VERSION LICENSE FILE...

Each FILE holds exactly one resource, a VERSIONINFO, whose fixed part gives
VERSION as its file and product version and the file's type (DLL or
program), and whose US English strings give the same version, the product,
the file's own name and the copyright line of LICENSE: what Explorer's
Properties and installers show.

Prints one line per finding and a closing "N passed, N failed" line.
"""
import os
import re
import struct
import subprocess
import sys

from check_support import Checks

VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD
VFT_APP, VFT_DLL = 1, 2


def resources(readobj, path):
    """[(type, data)] of the file's resources, from llvm-readobj's dump."""
    dump = subprocess.run([readobj, "--coff-resources", path], capture_output=True, text=True).stdout
    found = []
    for kind, body in re.findall(r"Type: (\S+) \(ID \d+\).*?Data \(\n(.*?)\n\s*\)", dump, re.S):
        data = b"".join(bytes.fromhex("".join(line.split("|")[0].split(":")[1].split()))
                        for line in body.splitlines())
        found.append((kind, data))
    return found


def node(data, at=0):
    """(key, value bytes, children, type) of the version block at at."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = data.index(b"\0\0", at + 6)
    while (key_end - at - 6) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    # A text value counts UTF-16 units, a binary one bytes.
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < end:
        children.append(node(data, child))
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, value, children, kind


def version_info(data):
    """(fixed file info fields, {string name: text}, [translations])."""
    key, value, children, _ = node(data)
    if key != "VS_VERSION_INFO":
        return None
    fixed = struct.unpack_from("<13I", value)
    strings, translations = {}, []
    for child_key, _, blocks, _ in children:
        if child_key == "StringFileInfo":
            for table_key, _, entries, _ in blocks:
                for name, text, _, _ in entries:
                    strings[(table_key, name)] = text.decode("utf-16-le").rstrip("\0")
        elif child_key == "VarFileInfo":
            for _, pairs, _, _ in blocks:
                translations += list(struct.iter_unpack("<HH", pairs))
    return fixed, strings, translations


def main():
    readobj, version, license_path = sys.argv[1:4]
    with open(license_path) as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
    major, minor, patch = (int(part) for part in version.split("."))
    checks = Checks()
    for path in sys.argv[4:]:
        name = os.path.basename(path)
        found = resources(readobj, path)
        checks.expect([kind for kind, _ in found] == ["VERSIONINFO"], "%s: resources %r" % (name, found))
        info = version_info(found[0][1]) if found else None
        checks.expect(info, "%s: no VS_VERSION_INFO block" % name)
        if not info:
            continue
        fixed, strings, translations = info
        checks.expect(fixed[0] == VS_FIXEDFILEINFO_SIGNATURE, "%s: fixed part signed %#x" % (name, fixed[0]))
        number = ((major << 16 | minor), patch << 16)
        checks.expect(fixed[2:4] == number, "%s: file version %r, not %s.0" % (name, fixed[2:4], version))
        checks.expect(fixed[4:6] == number, "%s: product version %r, not %s.0" % (name, fixed[4:6], version))
        kind = VFT_DLL if name.lower().endswith(".dll") else VFT_APP
        checks.expect(fixed[9] == kind, "%s: file type %d, not %d" % (name, fixed[9], kind))
        checks.expect(translations == [(0x409, 1200)], "%s: translations %r" % (name, translations))
        expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "Vantorel",
                    "OriginalFilename": name, "InternalName": os.path.splitext(name)[0],
                    "LegalCopyright": copyright_line}
        for field, text in expected.items():
            got = strings.get(("040904B0", field))
            checks.expect(got == text, "%s: %s is %r, not %r" % (name, field, got, text))
        description = strings.get(("040904B0", "FileDescription"), "")
        checks.expect(description, "%s: no FileDescription" % name)
        print("%s: %s %s, %s" % (name, strings.get(("040904B0", "ProductName")), strings.get(("040904B0", "FileVersion")),
                                description))
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
