#!/usr/bin/python3
"""A CMake project of someone else's that finds an installed tree through its
CMake package (find_package(vantorel), target vantorel::vantorel), built by
each kind of Windows tool chain, and its host run under wine.

  cmake_consumer_test.py CMAKE OBJDUMP WINE PREFIX SAMPLE CONSUMER_DIR
      MINGW_TOOLCHAIN HOST_C CLANG_CL LLD_LINK LLVM_LIB LLVM_RC LLVM_MT DLLTOOL MSVC_HOST_C

- GNU style: the mingw-w64 tool chain of the tree's machine builds HOST_C
  and links mingw's libvantorel.dll.a.
- MSVC style: clang-cl compiles and lld-link links, as MSVC's cl and link
  do, and the package gives them Vantorel.lib (mingw's archive is refused at
  lld-link's default /safeseh on 32-bit Windows). There is no Windows SDK
  nor C runtime here, so the host is the freestanding MSVC_HOST_C, linked
  against a kernel32 import library made by llvm-dlltool, and CMake's own
  checks build libraries only.

Each host converts the sample under wine to the same bytes.

Prints one line per finding and a closing "N passed, N failed" line.
"""
import os
import re
import shutil
import sys
import tempfile

from check_support import Checks
from wine_test import run

# The tree's machine as objdump names it: clang's target, llvm-dlltool's
# machine and the kernel32 export the freestanding host calls.
MACHINES = {
    "pei-i386": dict(target="i686-pc-windows-msvc", dlltool="i386", exit_process="ExitProcess@4"),
    "pei-x86-64": dict(target="x86_64-pc-windows-msvc", dlltool="i386:x86-64", exit_process="ExitProcess"),
}
OUTPUT_SIZE = 3 * 12 + 0x58 + 0x18 + 0x10


def build(checks, cmake, name, source_dir, work, options):
    """Configures and builds the consumer; gives its link command, or None."""
    build_dir = os.path.join(work, "build")
    configured = run([cmake, "-S", source_dir, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"] + options)
    checks.expect(configured.returncode == 0, "%s: configure: %s" % (name, configured.stdout.decode()[-2000:]
                                                                    + configured.stderr.decode()))
    if configured.returncode:
        return None
    built = run([cmake, "--build", build_dir])
    checks.expect(built.returncode == 0, "%s: build: %s" % (name, (built.stdout + built.stderr).decode()[-3000:]))
    if built.returncode:
        return None
    # The link command, with the response files that hold its libraries.
    rules = os.path.join(build_dir, "CMakeFiles", "host.dir")
    texts = []
    for file in sorted(os.listdir(rules)):
        if file == "link.txt" or file.endswith(".rsp"):
            with open(os.path.join(rules, file)) as f:
                texts.append(f.read())
    return "\n".join(texts)


def run_host(checks, name, wine, work, host_args, expected_status, expected_tail, dll, sample):
    host = os.path.join(work, "build", "host.exe")
    shutil.copy(dll, work)
    shutil.copy(host, work)
    shutil.copy(sample, os.path.join(work, "in.hex"))
    os.mkdir(os.path.join(work, "log"))
    done = run([wine, os.path.join(work, "host.exe")] + host_args, cwd=work)
    out = done.stdout.decode()
    checks.expect(done.returncode == expected_status,
                  "%s: host exit status %d: %s" % (name, done.returncode, done.stderr.decode()))
    checks.expect(out.endswith(expected_tail), "%s: host printed %r" % (name, out[-200:]))
    path = os.path.join(work, "out.fbin")
    size = os.path.getsize(path) if os.path.exists(path) else None
    checks.expect(size == OUTPUT_SIZE, "%s: the output has %r bytes, not %d" % (name, size, OUTPUT_SIZE))
    return open(path, "rb").read() if size else None


def main():
    (cmake, objdump, wine, prefix, sample, consumer_dir, mingw_toolchain, host_c,
     clang_cl, lld_link, llvm_lib, llvm_rc, llvm_mt, dlltool, msvc_host_c) = sys.argv[1:]
    checks = Checks()
    dll = os.path.join(prefix, "bin", "Vantorel.dll")
    package = ["-Dvantorel_DIR=" + os.path.join(prefix, "lib", "cmake", "vantorel")]
    dump = run([objdump, "-f", dll]).stdout.decode()
    machine = MACHINES.get((re.search(r"file format (\S+)", dump) or [None, None])[1])
    checks.expect(machine, "Vantorel.dll is of no known format: %r" % dump)
    if not machine:
        return checks.close()
    outputs = {}

    with tempfile.TemporaryDirectory() as work:
        name = "mingw-w64"
        log = build(checks, cmake, name, consumer_dir, work, package + [
            "-DCMAKE_TOOLCHAIN_FILE=" + mingw_toolchain, "-DHOST_SOURCE=" + host_c])
        if log:
            checks.expect("libvantorel.dll.a" in log and "Vantorel.lib" not in log,
                          "%s: the link does not take libvantorel.dll.a alone:\n%s" % (name, log[-2000:]))
            outputs[name] = run_host(checks, name, wine, work, ["in.hex", "out.fbin"], 0,
                                     "Read 14 lines, 127 bytes (0 kB)\r\nhexmain32 returned 127\r\n", dll, sample)

    with tempfile.TemporaryDirectory() as work:
        name = "clang-cl and lld-link"
        with open(os.path.join(work, "kernel32.def"), "w") as f:
            f.write("LIBRARY kernel32.dll\nEXPORTS\n  %s\n" % machine["exit_process"])
        made = run([dlltool, "-m", machine["dlltool"], "-k", "-d", "kernel32.def", "-l", "kernel32.lib"], cwd=work)
        checks.expect(made.returncode == 0, "kernel32.lib: " + made.stderr.decode())
        log = build(checks, cmake, name, consumer_dir, work, package + [
            "-DCMAKE_SYSTEM_NAME=Windows", "-DCMAKE_C_COMPILER=" + clang_cl,
            "-DCMAKE_C_COMPILER_TARGET=" + machine["target"], "-DCMAKE_LINKER=" + lld_link,
            "-DCMAKE_AR=" + llvm_lib, "-DCMAKE_RC_COMPILER=" + llvm_rc, "-DCMAKE_MT=" + llvm_mt,
            "-DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY", "-DCMAKE_C_STANDARD_LIBRARIES=",
            "-DCMAKE_EXE_LINKER_FLAGS=/nodefaultlib /entry:host_start " + os.path.join(work, "kernel32.lib"),
            "-DHOST_SOURCE=" + msvc_host_c]) if made.returncode == 0 else None
        if log:
            checks.expect("Vantorel.lib" in log and "libvantorel.dll.a" not in log,
                          "%s: the link does not take Vantorel.lib alone:\n%s" % (name, log[-2000:]))
            outputs[name] = run_host(checks, name, wine, work, [], 127, "Read 14 lines, 127 bytes (0 kB)\r\n",
                                     dll, sample)

    checks.expect(len(outputs) == 2 and len(set(outputs.values())) == 1 and None not in outputs.values(),
                  "the hosts' outputs differ or are missing: %r" % {k: v and len(v) for k, v in outputs.items()})
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
