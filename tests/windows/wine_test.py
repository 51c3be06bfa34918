#!/usr/bin/python3
"""Checks of the Windows build that need more than one program: run one by name.

  dll_tables OBJDUMP DLL FORMAT
      Vantorel.dll is of the object format FORMAT (pei-i386 or pei-x86-64)
      and imports only the system's DLLs (no compiler runtime DLL). The
      32-bit one exports exactly one entry, ordinal 1, _hexmain32@8; the
      64-bit one exactly two, ordinals 1 and 2, hexmain32 and _hexmain32@8,
      at the same address.
  third_party_host CC WINE PREFIX SAMPLE HOST_C
      A C host compiled on its own against an installed tree only (its header
      and each of its two import libraries) converts the sample through the
      installed DLL.
  loader_errors CC WINE KESTRIN_EXE
      kestrin.exe without Vantorel.dll, with a Vantorel.dll that lacks the
      function, and with one built for the other machine (the DLL of the
      other Windows archive, made by the other mingw-w64 compiler), fails
      with a clear message.
  dll_search CC WINE KESTRIN_EXE DLL
      kestrin.exe loads Vantorel.dll from its own folder only: one planted
      in the current directory is never run, with or without the real one
      beside the program, and a folder path past the classic 260-character
      limit still works.
  flush_order CC WINE DLL SAMPLE
      A host that writes its own lines past the C runtime (WriteFile, as
      .NET's Console does), with standard output a pipe, sees each call's
      progress lines before its own line after the call: the DLL flushes
      standard output before hexmain32 returns. Wine's runtime writes out
      each printf at once, so without the flush the order breaks only where
      a buffered write (fwrite, as for the segment lines) ends a call's
      progress; on Linux tests/python_host_test.py shows it for every call.
  pipe_output CC WINE KESTRIN_EXE SAMPLE
      kestrin.exe writes into a named pipe whose server only reads, which
      refuses a client that asks to read too, and the server receives the
      same bytes as a file does.
  same_as_linux WINE KESTRIN_EXE LINUX_KESTRIN FBINARY_EXE LINUX_FBINARY
      Every file of the peer corpus (LF and CR LF line ends), and a few bad
      ones, converts the same on both builds: exit status, standard output,
      standard error and log (with CR LF line ends on Windows), and the
      output bytes; and both builds of fbinary list the output, write it
      back as HEX, sum it and diff it against the output of the next file
      the same.
  replacement CC WINE KESTRIN_EXE
      An output is replaced whole or not at all, set up absent, old (with a
      hard link, whose other name keeps the old bytes), empty, hidden, held
      open by another process without delete sharing, past 260 characters,
      a link and a dangling link: a conversion that fails after a segment
      longer than the output buffer leaves the output as it was, one that
      succeeds leaves the image there (a link stays a link, its target
      replaced or made; an old file's attributes kept, a new one's those of
      any new file; a held file refused with "Could not replace"); and no
      other file is left in any folder involved.
  arguments WINE KESTRIN_EXE FBINARY_EXE SAMPLE
      An argument with a character that the ANSI code page lacks (look-alikes
      of \ and / and fullwidth letters, which the runtime would map to the
      ASCII ones, a Greek letter, a character beyond 16 bits) is refused by
      kestrin.exe and fbinary.exe with exit status 2 and one line naming it,
      and nothing is opened, written or logged; names that the code page
      holds (u with diaeresis and the euro sign on code page 1252) and an
      ASCII one with spaces work.

Prints one line per finding and a closing "N passed, N failed" line. Needs
tests/support on PYTHONPATH.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import check_support

QUIET = dict(os.environ, WINEDEBUG="-all")


def under_wine(cmd):
    return os.path.basename(cmd[0]).startswith("wine")


def run(cmd, cwd=None):
    if not under_wine(cmd):
        return subprocess.run(cmd, cwd=cwd, capture_output=True, env=QUIET, timeout=300)
    return check_support.run_emulated(cmd, cwd, QUIET)


# The export name table (sorted by name) and the ordinals of each format.
EXPORTS = {"pei-i386": (["[   0] _hexmain32@8"], [1]),
           "pei-x86-64": (["[   1] _hexmain32@8", "[   0] hexmain32"], [1, 2])}


def dll_tables(checks, objdump, dll, dll_format):
    table = run([objdump, "-p", dll]).stdout.decode()
    checks.expect(re.search(r"file format %s\n" % re.escape(dll_format), table) is not None,
                  "not of the format %s:\n%s" % (dll_format, table[:200]))
    expected_names, expected_ordinals = EXPORTS[dll_format]
    exports = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)\n\n", table, re.S)
    checks.expect(exports is not None, "no export name table in:\n" + table[:2000])
    if exports:
        names = [l.strip() for l in exports[1].splitlines()]
        checks.expect(names == expected_names, "export names %r" % names)
    addresses = re.search(r"Ordinal Base 1\n((?:\s*\[ *\d+\] \+base\[ *\d+\] [0-9a-f]+ Export RVA\n)+)\n", table)
    entries = re.findall(r"\+base\[ *(\d+)\] ([0-9a-f]+)", addresses[1]) if addresses else []
    checks.expect([int(ordinal) for ordinal, _ in entries] == expected_ordinals,
                  "the export table does not hold exactly the ordinals %r: %r" % (expected_ordinals, entries))
    checks.expect(len({rva for _, rva in entries}) == 1, "the exports are not one function: %r" % entries)
    imports = sorted(re.findall(r"DLL Name: (\S+)", table))
    checks.expect(imports == ["KERNEL32.dll", "msvcrt.dll"], "imports %r" % imports)


def third_party_host(checks, cc, wine, prefix, sample, host_c):
    for import_lib in ("libvantorel.dll.a", "Vantorel.lib"):
        with tempfile.TemporaryDirectory() as work:
            host = os.path.join(work, "host.exe")
            built = run([cc, "-std=c90", "-Wall", "-Wextra", "-pedantic", "-Werror",
                         "-I", os.path.join(prefix, "include"), host_c, os.path.join(prefix, "lib", import_lib),
                         "-o", host])
            checks.expect(built.returncode == 0, "%s: the host does not build: %s" % (import_lib, built.stderr.decode()))
            if built.returncode:
                continue
            shutil.copy(os.path.join(prefix, "bin", "Vantorel.dll"), work)
            os.mkdir(os.path.join(work, "log"))
            done = run([wine, host, sample, "out.fbin"], cwd=work)
            out = done.stdout.decode()
            checks.expect(done.returncode == 0,
                          "%s: host exit status %d: %s" % (import_lib, done.returncode, done.stderr.decode()))
            checks.expect(out.endswith("Read 14 lines, 127 bytes (0 kB)\r\nhexmain32 returned 127\r\n"),
                          "%s: host printed %r" % (import_lib, out[-200:]))
            with open(os.path.join(work, "out.fbin"), "rb") as f:
                checks.expect(len(f.read()) == 3 * 12 + 0x58 + 0x18 + 0x10,
                              "%s: the host's output has another size" % import_lib)


def loader_errors(checks, cc, wine, kestrin_exe):
    with tempfile.TemporaryDirectory() as work:
        alone = os.path.join(work, "kestrin.exe")
        shutil.copy(kestrin_exe, alone)
        done = run([wine, alone, "in.hex", "out.fbin"], cwd=work)
        err = done.stderr.decode()
        checks.expect(done.returncode == 1, "without the DLL: exit status %d" % done.returncode)
        checks.expect(err.startswith("ERROR: Cannot load Vantorel.dll (Windows error "), "without the DLL: %r" % err)

        other = os.path.join(work, "other.c")
        with open(other, "w") as f:
            f.write("__declspec(dllexport) int other(void) { return 0; }\n")
        built = run([cc, "-shared", "-o", os.path.join(work, "Vantorel.dll"), other])
        checks.expect(built.returncode == 0, "the stand-in DLL does not build: " + built.stderr.decode())
        done = run([wine, alone, "in.hex", "out.fbin"], cwd=work)
        err = done.stderr.decode()
        checks.expect(done.returncode == 1, "without the function: exit status %d" % done.returncode)
        checks.expect(err.startswith("ERROR: Vantorel.dll has no function _hexmain32@8 (Windows error "),
                      "without the function: %r" % err)
        checks.expect(not os.path.exists(os.path.join(work, "out.fbin")), "an output was made without a library")

        machine = run([cc, "-dumpmachine"]).stdout.decode().split("-")[0]
        other_cc = os.path.join(os.path.dirname(cc), os.path.basename(cc).replace(
            machine, {"i686": "x86_64", "x86_64": "i686"}[machine], 1))
        built = run([other_cc, "-shared", "-o", os.path.join(work, "Vantorel.dll"), other])
        checks.expect(built.returncode == 0, "the DLL of the other machine does not build: " + built.stderr.decode())
        done = run([wine, alone, "in.hex", "out.fbin"], cwd=work)
        err = done.stderr.decode()
        checks.expect(done.returncode == 1, "with the other machine's DLL: exit status %d" % done.returncode)
        checks.expect(err == "ERROR: Cannot load Vantorel.dll (Windows error 193)\r\n",
                      "with the other machine's DLL: %r" % err)
        checks.expect(not os.path.exists(os.path.join(work, "out.fbin")), "an output was made with the wrong DLL")


PLANTED_C = r"""#include <stdio.h>
int __stdcall hexmain32(const char *in, const char *out) {
    (void)in;
    (void)out;
    puts("planted Vantorel.dll ran");
    return 0;
}
"""
# By the compiler's target: the 32-bit symbol carries the __stdcall decoration.
PLANTED_DEF = {"i686": "LIBRARY Vantorel.dll\nEXPORTS\n  _hexmain32@8 = hexmain32@8 @1\n",
               "x86_64": "LIBRARY Vantorel.dll\nEXPORTS\n  _hexmain32@8 = hexmain32 @1\n"}


def dll_search(checks, cc, wine, kestrin_exe, dll):
    with tempfile.TemporaryDirectory() as work:
        cwd = os.path.join(work, "cwd")
        os.makedirs(os.path.join(cwd, "log"))
        planted_def = PLANTED_DEF[run([cc, "-dumpmachine"]).stdout.decode().split("-")[0]]
        for name, text in (("planted.c", PLANTED_C), ("planted.def", planted_def), ("in.hex", ":0100000041BE\n:00000001FF\n")):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        shutil.copy(os.path.join(work, "in.hex"), cwd)
        built = run([cc, "-shared", "-o", os.path.join(cwd, "Vantorel.dll"), os.path.join(work, "planted.c"),
                     os.path.join(work, "planted.def")])
        checks.expect(built.returncode == 0, "the planted DLL does not build: " + built.stderr.decode())
        # The planted DLL runs when it is loaded by its name alone.
        alone = os.path.join(cwd, "alone.exe")
        shutil.copy(kestrin_exe, alone)
        done = run([wine, alone, "in.hex", "out.fbin"], cwd=cwd)
        checks.expect(b"planted Vantorel.dll ran" in done.stdout, "the planted DLL does not run from its own folder: %r"
                      % done.stdout)
        os.remove(alone)

        short = os.path.join(work, "bin")
        deep = os.path.join(work, *(["d" * 60] * 5))
        for folder, with_dll in ((short, False), (short, True), (deep, True)):
            what = "%s folder, %s the real DLL" % ("long" if folder == deep else "short", "with" if with_dll else "without")
            os.makedirs(folder, exist_ok=True)
            shutil.copy(kestrin_exe, folder)
            if with_dll:
                shutil.copy(dll, folder)
            if os.path.exists(os.path.join(cwd, "out.fbin")):
                os.remove(os.path.join(cwd, "out.fbin"))
            done = run([wine, os.path.join(folder, "kestrin.exe"), "in.hex", "out.fbin"], cwd=cwd)
            out, err = done.stdout.decode(), done.stderr.decode()
            checks.expect(b"planted" not in done.stdout, "%s: the planted DLL ran" % what)
            if with_dll:
                checks.expect(done.returncode == 0 and out.endswith("Read 2 lines, 1 bytes (0 kB)\r\n"),
                              "%s: exit status %d, %r %r" % (what, done.returncode, out, err))
                checks.expect(os.path.exists(os.path.join(cwd, "out.fbin")), "%s: no output" % what)
            else:
                checks.expect(done.returncode == 1, "%s: exit status %d" % (what, done.returncode))
                checks.expect(err.startswith("ERROR: Cannot load Vantorel.dll (Windows error "), "%s: %r" % (what, err))
        checks.expect(len(os.path.join(deep, "Vantorel.dll")) > 260, "the long folder is not long")


FLUSH_HOST_C = r"""#include <stdio.h>
#include <windows.h>
typedef int(__stdcall *hexmain32_fn)(const char *, const char *);
int main(int argc, char **argv) {
    HMODULE dll = LoadLibraryA("Vantorel.dll");
    hexmain32_fn hexmain32 = dll ? (hexmain32_fn)(void (*)(void))GetProcAddress(dll, "_hexmain32@8") : NULL;
    int call;
    if (argc != 2 || hexmain32 == NULL) return 2;
    /* Buffered as Windows buffers a redirected standard output, and as
       kestrin.exe does; wine's runtime alone would write every line at once. */
    setvbuf(stdout, NULL, _IOFBF, 65536);
    for (call = 1; call <= 2; ++call) {
        char line[64];
        DWORD written;
        int length = sprintf(line, "host: call %d returned %d\r\n", call, hexmain32(argv[1], "out.fbin"));
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)length, &written, NULL);
    }
    return 0;
}
"""


def flush_order(checks, cc, wine, dll, sample):
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "log"))
        with open(os.path.join(work, "host.c"), "w") as f:
            f.write(FLUSH_HOST_C)
        built = run([cc, "-Wall", "-Wextra", "-Werror", "-o", os.path.join(work, "host.exe"), os.path.join(work, "host.c")])
        checks.expect(built.returncode == 0, "the host does not build: " + built.stderr.decode())
        shutil.copy(dll, work)
        done = run([wine, os.path.join(work, "host.exe"), sample], cwd=work)
        out = done.stdout.decode()
        checks.expect(done.returncode == 0, "host exit status %d: %s" % (done.returncode, done.stderr.decode()))
        # Each call's progress ends with its totals line, then the host's line.
        calls = re.findall(r"Read 14 lines, 127 bytes \(0 kB\)\r\nhost: call (\d) returned 127\r\n", out)
        checks.expect(calls == ["1", "2"], "the host's lines are not after each call's progress:\n" + out)
        checks.expect(out.count("linear addr ext @ line     1:") == 2, "not two calls' progress lines:\n" + out)


PIPE_SERVER_C = r"""#include <stdio.h>
#include <windows.h>
/* pipe-server KESTRIN IN RECEIVED: runs KESTRIN IN \\.\pipe\NAME and keeps
   what arrives through the pipe in the file RECEIVED. The pipe has one
   instance, which any open takes: the run has no log, whose check of the
   output's name would open it first (as kestrin's -q does). */
int main(int argc, char **argv) {
    char name[64], command[1024], buffer[4096];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    HANDLE pipe;
    FILE *received;
    OVERLAPPED io;
    HANDLE waits[2];
    DWORD got, status = 99;
    if (argc != 4) return 2;
    sprintf(name, "\\\\.\\pipe\\vantorel-%lu", GetCurrentProcessId());
    /* Overlapped, so that a kestrin that never connects ends the wait. */
    pipe = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                            65536, 0, NULL);
    if (pipe == INVALID_HANDLE_VALUE) return 3;
    sprintf(command, "\"%s\" %s %s", argv[1], argv[2], name);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 4;
    received = fopen(argv[3], "wb");
    if (received == NULL) return 5;
    ZeroMemory(&io, sizeof io);
    io.hEvent = CreateEventA(NULL, TRUE, FALSE, NULL);
    waits[0] = io.hEvent;
    waits[1] = process.hProcess;
    if (ConnectNamedPipe(pipe, &io) || GetLastError() == ERROR_PIPE_CONNECTED ||
        (GetLastError() == ERROR_IO_PENDING && WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)) {
        for (;;) {
            if (!ReadFile(pipe, buffer, sizeof buffer, NULL, &io) && GetLastError() != ERROR_IO_PENDING) break;
            if (!GetOverlappedResult(pipe, &io, &got, TRUE) || got == 0) break;
            fwrite(buffer, 1, got, received);
        }
    }
    fclose(received);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    printf("kestrin exit status %lu\n", status);
    return 0;
}
"""


def pipe_output(checks, cc, wine, kestrin_exe, sample):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "server.c"), "w") as f:
            f.write(PIPE_SERVER_C)
        built = run([cc, "-Wall", "-Wextra", "-Werror", "-o", os.path.join(work, "server.exe"),
                     os.path.join(work, "server.c")])
        checks.expect(built.returncode == 0, "the pipe server does not build: " + built.stderr.decode())
        shutil.copy(sample, os.path.join(work, "in.hex"))
        done = run([wine, kestrin_exe, "in.hex", "file.fbin"], cwd=work)
        checks.expect(done.returncode == 0, "into a file: exit status %d %r" % (done.returncode, done.stderr))
        windows_path = "Z:" + os.path.abspath(kestrin_exe).replace("/", "\\")
        done = run([wine, os.path.join(work, "server.exe"), windows_path, "in.hex", "received.fbin"], cwd=work)
        out = done.stdout.decode()
        checks.expect(done.returncode == 0 and out.endswith("Read 14 lines, 127 bytes (0 kB)\r\nkestrin exit status 0\r\n"),
                      "into the pipe: %d %r %r" % (done.returncode, out, done.stderr))
        with open(os.path.join(work, "file.fbin"), "rb") as f:
            expected = f.read()
        received = os.path.join(work, "received.fbin")
        got = open(received, "rb").read() if os.path.exists(received) else None
        checks.expect(len(expected) > 0 and got == expected, "received %r, a file holds %r" % (got, expected))


def convert(kestrin, fbinary, hex_path, rundir):
    result = check_support.convert(kestrin, hex_path, rundir, env=QUIET, emulated=under_wine(kestrin))
    if result["fbinary"] is not None:
        for name, args in (("list", ["list", "out.fbin"]),
                           ("to-ihex", ["to-ihex", "--log", "log/vantorel.dll.log", "out.fbin"]),
                           ("sum", ["sum", "out.fbin"]),
                           ("sum --log", ["sum", "--log", "log/vantorel.dll.log", "out.fbin"])):
            read = run(fbinary + args, cwd=rundir)
            result[name] = (read.returncode, read.stdout, read.stderr)
    return result


def crlf(data):
    return None if data is None else data.replace(b"\n", b"\r\n")


def same_as_linux(checks, wine, kestrin_exe, linux_kestrin, fbinary_exe, linux_fbinary):
    kestrin_exe, linux_kestrin, fbinary_exe, linux_fbinary = (
        os.path.abspath(p) for p in (kestrin_exe, linux_kestrin, fbinary_exe, linux_fbinary))
    with tempfile.TemporaryDirectory() as work:
        files = [path for _, path in check_support.build_corpus(work)]
        bad = {"checksum.hex": ":0100000041BE\n:0100010042BD\n:00000001FE\n",
               "digit.hex": ":0100000041BE\n:01000100G2BC\n",
               "short.hex": ":10000000414243\n",
               "no_colon.hex": ":0100000041BE\n\n:00000001FF\n",
               "top.hex": ":02000004FFFFFC\n:10FFF800000102030405060708090A0B0C0D0E0F70\n:00000001FF\n"}
        for name, text in bad.items():
            files.append(os.path.join(work, name))
            with open(files[-1], "w") as f:
                f.write(text)
        for path in list(files):
            with open(path, "rb") as f:
                text = f.read()
            if b"\r" not in text:
                files.append(path + ".crlf.hex")
                with open(files[-1], "wb") as f:
                    f.write(text.replace(b"\n", b"\r\n"))

        for index, path in enumerate(files):
            name = os.path.relpath(path, work)
            linux = convert([linux_kestrin], [linux_fbinary], path, os.path.join(work, "linux%d" % index))
            windows = convert([wine, kestrin_exe], [wine, fbinary_exe], path, os.path.join(work, "windows%d" % index))
            expected_fields = [("exit", linux["exit"]), ("out", crlf(linux["out"])), ("err", crlf(linux["err"])),
                               ("log", crlf(linux["log"])), ("fbinary", linux["fbinary"])]
            for reader in ("list", "to-ihex", "sum", "sum --log"):
                if reader in linux:
                    status, out, err = linux[reader]
                    # to-ihex writes its records as bytes, the same as into a file.
                    expected_fields.append((reader, (status, out if reader == "to-ihex" else crlf(out), crlf(err))))
            for field, expected in expected_fields:
                checks.expect(windows.get(field) == expected,
                              "%s: %s differs:\nwindows %r\nlinux   %r" % (name, field, windows.get(field), expected))
        print("%d files compared" % len(files))

        # The output of each file against that of the next, and against itself.
        outputs = [os.path.join(work, "linux%d" % index, "out.fbin") for index in range(len(files))]
        outputs = [path for path in outputs if os.path.exists(path)]
        pairs = list(zip(outputs, outputs[1:] + outputs[:1])) + [(outputs[0], outputs[0])]
        for a, b in pairs:
            for args in (["diff", a, b], ["diff", "--segments", a, b]):
                linux = run([linux_fbinary] + args, cwd=work)
                windows = run([wine, fbinary_exe] + args, cwd=work)
                checks.expect((windows.returncode, windows.stdout, windows.stderr) ==
                              (linux.returncode, crlf(linux.stdout), crlf(linux.stderr)),
                              "%s differs:\nwindows %r\nlinux   %r" % (" ".join(args), windows, linux))
        print("%d pairs diffed" % len(pairs))


def kestrin_host(checks, cc, wine, kestrin_exe, dll, sample, host_c):
    """The host of docs/hosts.md that runs kestrin.exe for each conversion: a
    good file is converted, a bad one fails without ending the host and
    leaves no output, and a missing input leaves an older output as it was."""
    with tempfile.TemporaryDirectory() as work:
        host = os.path.join(work, "host.exe")
        built = run([cc, "-std=c90", "-Wall", "-Wextra", "-pedantic", "-Werror", host_c, "-o", host])
        if not checks.expect(built.returncode == 0, "the host does not build: %s" % built.stderr.decode()):
            return
        shutil.copy(kestrin_exe, work)
        shutil.copy(dll, work)
        os.mkdir(os.path.join(work, "log"))
        with open(os.path.join(work, "bad.hex"), "w") as f:
            f.write(":0400000041424344F2\n:0100100045AA\n:0100200045AB\n:00000001FF\n")
        shutil.copy(sample, os.path.join(work, "good.hex"))
        for name, expected, exists in (("good", "converted", True), ("bad", "failed", False)):
            done = run([wine, host, name + ".hex", name + ".fbin"], cwd=work)
            checks.expect(done.returncode == 0 and done.stdout == ("host: %s\r\n" % expected).encode(),
                          "%s file: host printed %r, status %d" % (name, done.stdout, done.returncode))
            checks.expect(os.path.exists(os.path.join(work, name + ".fbin")) == exists,
                          "%s file: the output is %s" % (name, "missing" if exists else "left behind"))
        with open(os.path.join(work, "older.fbin"), "wb") as f:
            f.write(b"older image")
        done = run([wine, host, "missing.hex", "older.fbin"], cwd=work)
        checks.expect(done.stdout == b"host: failed\r\n", "missing input: host printed %r" % done.stdout)
        with open(os.path.join(work, "older.fbin"), "rb") as f:
            checks.expect(f.read() == b"older image", "missing input: the older output changed")


def interrupted(checks, wine, kestrin_exe, dll):
    """Ctrl-C in the middle of a conversion (wine passes SIGINT on as a
    console control event): the new file beside the output is removed, and
    an older output stays as it was. The input is a FIFO that the test feeds
    a little of, so the run is caught waiting for more."""
    for older in (False, True):
        what = "an older output there" if older else "no output before"
        with tempfile.TemporaryDirectory() as work:
            shutil.copy(kestrin_exe, work)
            shutil.copy(dll, work)
            os.mkdir(os.path.join(work, "log"))
            fifo = os.path.join(work, "in.hex")
            os.mkfifo(fifo)
            out = os.path.join(work, "out.fbin")
            if older:
                with open(out, "wb") as f:
                    f.write(b"older image")
            before = sorted(os.listdir(work))
            # A group of its own: wine may run kestrin.exe in a process of
            # its own below the one started here, and Ctrl-C reaches them all.
            child = subprocess.Popen([wine, os.path.join(work, "kestrin.exe"), "-q", "in.hex", "out.fbin"], cwd=work,
                                     env=QUIET, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            feed = open(fifo, "w")
            feed.write(":0400000041424344F2\n:0100100045AA\n" * 3)
            feed.flush()

            def pending():
                return [name for name in os.listdir(work) if name.startswith(".out.fbin.") and name.endswith(".tmp")]
            end = time.monotonic() + 30
            while time.monotonic() < end and not pending():
                time.sleep(0.01)
            if not checks.expect(pending(), "%s: no new file beside the output (exit status %s)" % (what, child.poll())):
                child.kill()
                print(child.communicate())
                continue
            os.killpg(child.pid, signal.SIGINT)
            try:
                child.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                child.kill()
                child.communicate()
            try:
                feed.close()
            except BrokenPipeError:
                pass
            checks.expect(child.returncode not in (0, None), "%s: exit status %s" % (what, child.returncode))
            checks.expect(sorted(os.listdir(work)) == before, "%s: the folder holds %r, before %r"
                          % (what, sorted(os.listdir(work)), before))
            if older:
                with open(out, "rb") as f:
                    checks.expect(f.read() == b"older image", "%s: the older output changed" % what)


PROBE_C = r"""#include <stdio.h>
#include <windows.h>
/* probe hold FILE: holds FILE open without delete sharing until standard
   input ends. probe attributes FILE: prints its attributes. probe hide FILE:
   makes it hidden and a system file. probe new FILE: makes it as fopen does. */
static wchar_t wide[32768];
int main(int argc, char **argv) {
    HANDLE file;
    BY_HANDLE_FILE_INFORMATION info;
    if (argc != 3) return 2;
    if (strcmp(argv[1], "new") == 0) {
        FILE *made = fopen(argv[2], "wb");
        return made == NULL || fclose(made) != 0;
    }
    if (strcmp(argv[1], "hide") == 0)
        return !SetFileAttributesA(argv[2], FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    /* Wide, which takes a path past 260 characters. */
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, wide, sizeof wide / sizeof wide[0]);
    file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 3;
    if (strcmp(argv[1], "attributes") == 0) {
        if (!GetFileInformationByHandle(file, &info)) return 4;
        printf("%lx\n", info.dwFileAttributes);
        return 0;
    }
    printf("held\n");
    fflush(stdout);
    while (getchar() != EOF) {
    }
    return 0;
}
"""


def record(offset, kind, data):
    body = bytes([len(data), offset >> 8, offset & 0xFF, kind]) + data
    return ":%s%02X\n" % (body.hex().upper(), -sum(body) & 0xFF)


def two_segments():
    """A segment of 80 KiB, past the library's 64 KiB buffer, then a small one."""
    text = ""
    for block in range(2):
        text += record(0, 4, bytes([0, block]))
        text += "".join(record(16 * i, 0, bytes([block, i & 0xFF] * 8)) for i in range(4096 if block == 0 else 1024))
    text += record(0, 4, bytes([0, 8])) + record(0, 0, b"tail")
    return text


# The set-ups: what stands at the output, and which folders hold its files
# (the folder of a link's target too). deep: a relative path whose full form
# is past 260 characters.
DEEP = os.path.join(*(["p" * 50] * 6))
SETUPS = ["absent", "old", "empty", "hidden", "held", "long", "link", "dangling"]


def replacement(checks, cc, wine, kestrin_exe):
    kestrin_exe = os.path.abspath(kestrin_exe)
    with tempfile.TemporaryDirectory() as work:
        probe = os.path.join(work, "probe.exe")
        with open(os.path.join(work, "probe.c"), "w") as f:
            f.write(PROBE_C)
        built = run([cc, "-Wall", "-Wextra", "-Werror", "-o", probe, os.path.join(work, "probe.c")])
        if not checks.expect(built.returncode == 0, "the probe does not build: " + built.stderr.decode()):
            return
        good = two_segments() + ":00000001FF\n"
        bad = two_segments() + ":0100000041BF\n:00000001FF\n"  # a checksum one too high
        for name, text in (("good.hex", good), ("bad.hex", bad)):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        made = run([wine, kestrin_exe, "-q", "good.hex", "image.fbin"], cwd=work)
        checks.expect(made.returncode == 0, "the image does not convert: %r" % (made,))
        with open(os.path.join(work, "image.fbin"), "rb") as f:
            image = f.read()
        checks.expect(len(image) > 80 * 1024, "the image is %d bytes" % len(image))

        def attributes(rundir, path):
            # Absolute, with the prefix that takes a path past 260 characters.
            done = run([wine, probe, "attributes", "\\\\?\\Z:" + os.path.join(rundir, path).replace("/", "\\")])
            return done.stdout.strip() if done.returncode == 0 else None

        for setup in SETUPS:
            for good_input in (True, False):
                what = "%s, %s" % (setup, "success" if good_input else "failure")
                rundir = os.path.join(work, "%s-%d" % (setup, good_input))
                os.makedirs(os.path.join(rundir, "d"))
                shutil.copy(os.path.join(work, "good.hex" if good_input else "bad.hex"), os.path.join(rundir, "in.hex"))
                out = "out.fbin"
                if setup == "long":
                    os.makedirs(os.path.join(rundir, DEEP))
                    out = os.path.join(DEEP, "out.fbin")
                    checks.expect(len(os.path.join(rundir, out)) > 260, "%s: the path is not long" % what)
                # Where the image is to arrive: the link's target for a link.
                target = {"link": "d/target.fbin", "dangling": "d/none.fbin"}.get(setup, out)
                old = {"absent": None, "long": None, "dangling": None, "empty": b""}.get(setup, b"old image\n")
                if old is not None:
                    with open(os.path.join(rundir, target), "wb") as f:
                        f.write(old)
                if setup == "old":
                    os.link(os.path.join(rundir, target), os.path.join(rundir, "other.fbin"))
                if setup in ("link", "dangling"):
                    os.symlink(target, os.path.join(rundir, out))
                if setup == "hidden":
                    checks.expect(run([wine, probe, "hide", out], cwd=rundir).returncode == 0, "%s: not hidden" % what)
                run([wine, probe, "new", "d/fresh.fbin"], cwd=rundir)
                fresh = attributes(rundir, "d/fresh.fbin")
                os.remove(os.path.join(rundir, "d", "fresh.fbin"))
                attributes_before = attributes(rundir, target) if old is not None else fresh
                folders = {f: sorted(os.listdir(os.path.join(rundir, f))) for f in (".", "d", os.path.dirname(out) or ".")}

                holder = None
                if setup == "held":
                    holder = subprocess.Popen([wine, probe, "hold", out], cwd=rundir, env=QUIET, stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE)
                    checks.expect(holder.stdout.readline().strip() == b"held", "%s: the file is not held" % what)
                done = run([wine, kestrin_exe, "-q", "in.hex", out], cwd=rundir)
                if holder:
                    holder.communicate(b"", timeout=60)
                err = done.stderr.decode()
                replaced = good_input and setup != "held"
                if good_input and setup == "held":
                    checks.expect((done.returncode, err) == (1, "ERROR: Could not replace output file %s\r\n" % out),
                                  "%s: %d %r" % (what, done.returncode, err))
                elif good_input:
                    checks.expect((done.returncode, err) == (0, ""), "%s: %d %r" % (what, done.returncode, err))
                else:
                    # The library's last line, then kestrin's own.
                    checks.expect(done.returncode == 1 and re.search(
                        "ERROR: Conversion failed with error -9\r\nkestrin: in\\.hex:[0-9]+: checksum mismatch\r\n$", err),
                                  "%s: %d %r" % (what, done.returncode, err))

                at = os.path.join(rundir, target)
                now = open(at, "rb").read() if os.path.exists(at) else None
                checks.expect(now == (image if replaced else old), "%s: the output holds %r" % (what, (now or b"")[:20]))
                if setup in ("link", "dangling"):
                    checks.expect(os.readlink(os.path.join(rundir, out)) == target, "%s: the link is gone" % what)
                if setup == "old":
                    with open(os.path.join(rundir, "other.fbin"), "rb") as f:
                        checks.expect(f.read() == old, "%s: the other name changed" % what)
                if now is not None:
                    checks.expect(attributes(rundir, target) == attributes_before,
                                  "%s: attributes %r, before %r (a new file: %r)"
                                  % (what, attributes(rundir, target), attributes_before, fresh))
                # Nothing else left: the image where none was before, no new file beside.
                for folder, names in folders.items():
                    expected = set(names)
                    if replaced and (os.path.dirname(target) or ".") == folder:
                        expected.add(os.path.basename(target))
                    left = sorted(os.listdir(os.path.join(rundir, folder)))
                    checks.expect(left == sorted(expected), "%s: %s holds %r" % (what, folder, left))


def tree(top):
    """Every file under top and its bytes."""
    files = {}
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, top)] = f.read()
    return files


REFUSED = "%s %d has a character that the system's code page lacks\r\n"
# Arguments and the one refused; the best fit of each would be an existing
# file or a file in the existing folder sub.
KESTRIN_REFUSED = [
    (["-q", "small.hex", "sub\uff3cx.fbin"], 3),  # fullwidth reverse solidus
    (["-q", "small.hex", "sub\u2215x.fbin"], 3),  # division slash
    (["small.hex", "sub\uff0fx.fbin"], 2),        # fullwidth solidus
    (["-q", "\uff53\uff4d\uff41\uff4c\uff4c.\uff48\uff45\uff58", "out.fbin"], 2),  # fullwidth small.hex
    (["--", "small.hex", "\u03a9.fbin"], 3),       # Greek capital omega
    (["small.hex", "\U0001f600.fbin"], 2),        # a surrogate pair
    (["small.hex", "\uff02x\uff02.fbin"], 2),     # fullwidth quotation marks
    (["-\uff51", "small.hex", "out.fbin"], 1),     # refused before the options are read
]
FBINARY_REFUSED = [
    (["list", "\uff53\uff4d\uff41\uff4c\uff4c.fbin"], 2),
    (["diff", "small.fbin", "sub\uff3cx.fbin"], 3),  # 2, not the 1 of files that differ
    (["to-ihex", "small.fbin", "sub\u2215x.hex"], 3),
    (["sum", "--log", "log\uff0fvantorel.dll.log", "small.fbin"], 3),
]


def arguments(checks, wine, kestrin_exe, fbinary_exe, sample):
    # Arguments reach wine as UTF-8; its ANSI code page is then 1252.
    env = dict(QUIET, LC_ALL="C.UTF-8")
    kestrin_exe, fbinary_exe = os.path.abspath(kestrin_exe), os.path.abspath(fbinary_exe)
    with tempfile.TemporaryDirectory() as work:
        def command(program, args):
            return subprocess.run([wine, program] + args, cwd=work, capture_output=True, env=env, timeout=300)

        os.mkdir(os.path.join(work, "sub"))
        os.mkdir(os.path.join(work, "log"))
        shutil.copy(sample, os.path.join(work, "small.hex"))
        made = command(kestrin_exe, ["-q", "small.hex", "small.fbin"])
        checks.expect(made.returncode == 0, "small.hex does not convert: %r" % (made,))
        for program, lead, table in ((kestrin_exe, "ERROR: Argument", KESTRIN_REFUSED),
                                     (fbinary_exe, "fbinary: argument", FBINARY_REFUSED)):
            for args, refused in table:
                before = tree(work)
                done = command(program, args)
                after = tree(work)
                shown = "%s %s" % (os.path.basename(program), ascii(args))
                checks.expect((done.returncode, done.stdout, done.stderr.decode()) == (2, b"", REFUSED % (lead, refused)),
                              "%s: %r" % (shown, done))
                changed = sorted(name for name in set(before) | set(after) if before.get(name) != after.get(name))
                checks.expect(not changed, "%s: files made or changed: %r" % (shown, changed))
        before = tree(work)

        shutil.copy(os.path.join(work, "small.hex"), os.path.join(work, "\u00fc.hex"))
        # The euro sign is 0x80 on code page 1252, where Latin-1 has none.
        for args, made in ((["-q", "\u00fc.hex", "\u00fc.fbin"], "\u00fc.fbin"), (["small.hex", "a b.fbin"], "a b.fbin"),
                           (["-q", "--", "\u00fc.hex", "\u20ac.fbin"], "\u20ac.fbin")):
            done = command(kestrin_exe, args)
            checks.expect(done.returncode == 0 and done.stderr == b"", "%s: %r" % (ascii(args), done))
            path = os.path.join(work, made)
            checks.expect(os.path.exists(path) and tree(work)[made] == before["small.fbin"],
                          "%s: %s is not the conversion of small.hex" % (ascii(args), ascii(made)))
        with open(os.path.join(work, "log", "vantorel.dll.log"), "rb") as f:
            checks.expect(b"\x80.fbin" in f.read(), "the log does not name the last output in code page 1252")
        summed = command(fbinary_exe, ["sum", "\u00fc.fbin"])
        expected = command(fbinary_exe, ["sum", "small.fbin"])
        checks.expect((summed.returncode, summed.stdout) == (0, expected.stdout) and expected.returncode == 0,
                      "sum of the name with u with diaeresis: %r, of small.fbin: %r" % (summed, expected))


def main():
    name, args = sys.argv[1], sys.argv[2:]
    checks = check_support.Checks()
    {"dll_tables": dll_tables, "third_party_host": third_party_host, "loader_errors": loader_errors,
     "dll_search": dll_search, "flush_order": flush_order, "pipe_output": pipe_output,
     "same_as_linux": same_as_linux, "kestrin_host": kestrin_host, "interrupted": interrupted,
     "replacement": replacement, "arguments": arguments}[name](checks, *args)
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
