#!/usr/bin/python3
"""The C# binding, compiled and run by Mono: BindingTests.cs against the
built kestrin, the raw declaration against the built library in a process
of its own, and the C# blocks of the README and of docs/hosts.md as they
stand.

  csharp_test.py KESTRIN LIBRARY SAMPLE BINDING README DEF32 DEF64 WORK ZIP_README HOSTS

Prints one line per finding and a closing "N passed, N failed" line. Without
mcs and mono it says so and exits with 77, which CTest counts as skipped,
except under CI, where their absence is a failure.
"""
import os
import re
import shutil
import subprocess
import sys

from check_support import Checks

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77
TEST_LINE = re.compile(r"^(ok   |FAIL )|^\d+ passed, \d+ failed$")


def for_mcs(text):
    """The binding as Mono's compiler takes it: mcs implements C# 7, which has
    neither the #nullable directive nor the annotation string? (it reads
    that as Nullable<string>). Only these two are taken out; the file uses no
    other annotation."""
    lines = text.split("\n")
    if lines.count("#nullable enable") != 1:
        raise SystemExit("the binding lacks its one '#nullable enable' line")
    return re.sub(r"\bstring\?", "string", "\n".join(line for line in lines if line != "#nullable enable"))


def compile_cs(checks, sources, output, target="exe", extra=()):
    command = ["mcs", "-nologo", "-warnaserror", "-warn:4", "-target:" + target, "-out:" + output,
               "-r:System.Core.dll", *extra, *sources]
    run = subprocess.run(command, capture_output=True, text=True)
    checks.expect(run.returncode == 0, "mcs %s: %s%s" % (" ".join(sources), run.stdout, run.stderr))
    return run.returncode == 0


def mono(program, *args, cwd=None, env=None):
    return subprocess.run(["mono", "--debug", program, *args], cwd=cwd, env=env, capture_output=True,
                          stdin=subprocess.DEVNULL)


def readme_blocks(readme):
    with open(readme, encoding="utf-8") as f:
        return re.findall(r"^```csharp\n(.*?)^```$", f.read(), re.M | re.S)


def main():
    kestrin, library, sample, binding, readme, def32, def64, work, zip_readme, hosts = (os.path.abspath(a) for a in sys.argv[1:11])
    missing = [tool for tool in ("mcs", "mono") if shutil.which(tool) is None]
    if missing:
        print("csharp: %s not found; install mono-mcs and mono-runtime (scripts/install-deps.sh)" % " and ".join(missing))
        return 1 if os.environ.get("CI") else SKIPPED
    checks = Checks()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(binding, encoding="utf-8") as f:
        text = f.read()
    checks.expect(text.startswith("// Vantorel for C#") and "MIT License" in text and "Permission is hereby granted" in text,
                  "the binding opens with its licence")
    mcs_binding = os.path.join(work, "Vantorel.cs")
    with open(mcs_binding, "w", encoding="utf-8") as f:
        f.write(for_mcs(text))

    # On its own as a library: every public member documented.
    compile_cs(checks, [mcs_binding], os.path.join(work, "Vantorel.dll"), "library",
               ["-doc:" + os.path.join(work, "Vantorel.xml")])

    # The reference output: kestrin itself on the sample.
    reference = os.path.join(work, "reference.fbin")
    made = subprocess.run([kestrin, "-q", sample, reference], cwd=work, capture_output=True)
    checks.expect(made.returncode == 0, "kestrin on the sample: %s" % made.stderr)

    app = os.path.join(work, "app")
    os.makedirs(app)
    # The overhead measurement, built only, to keep it building.
    compile_cs(checks, [mcs_binding, os.path.join(HERE, "Overhead.cs")], os.path.join(app, "Overhead.exe"))
    tests = os.path.join(app, "BindingTests.exe")
    if compile_cs(checks, [mcs_binding, os.path.join(HERE, "BindingTests.cs")], tests):
        cases = os.path.join(work, "cases")
        os.makedirs(cases)
        env = dict(os.environ, PATH="/usr/bin:/bin")
        run = mono(tests, "suite", kestrin, sample, reference, cases, def32, def64, cwd=work, env=env)
        out, err = run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")
        sys.stdout.write(out)
        checks.expect(run.returncode == 0, "the C# suite failed (status %d): %s" % (run.returncode, err))
        checks.expect(re.search(r"^[1-9]\d* passed, 0 failed$", out, re.M), "the C# suite's closing line")
        # The conversions' own lines never reach the caller's console.
        stray = [line for line in out.splitlines() if not TEST_LINE.match(line)]
        checks.expect(not stray and not err, "lines on the C# program's console that are not its own: %r %r" % (stray, err))

        # The raw declaration, in the process: a good file converts, a bad one
        # ends the process at once, with the library's status and lines, and
        # no later line of the program, its finally block's included.
        raw = os.path.join(work, "raw")
        os.makedirs(raw)
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(library))
        good = mono(tests, "native", sample, "raw.fbin", cwd=raw, env=env)
        checks.expect(good.returncode == 0 and good.stdout.endswith(b"Read 14 lines, 127 bytes (0 kB)\nhexmain32 returned 127\nfinally ran\n"),
                      "raw hexmain32 on the sample: %r %r" % (good.stdout[-120:], good.stderr))
        with open(os.path.join(raw, "raw.fbin"), "rb") as a, open(reference, "rb") as b:
            checks.expect(a.read() == b.read(), "raw hexmain32: the output is kestrin's")
        with open(sample) as f:
            lines = f.read().split("\n")
        lines[2] = lines[2][:-1] + ("0" if lines[2][-1] != "0" else "1")
        with open(os.path.join(raw, "bad.hex"), "w") as f:
            f.write("\n".join(lines))
        bad = mono(tests, "native", "bad.hex", "bad.fbin", cwd=raw, env=env)
        checks.expect(bad.returncode == 1 and bad.stderr.endswith(b"ERROR at line 3: code = -9\nERROR: Conversion failed with error -9\n")
                      and b"returned" not in bad.stdout and b"finally" not in bad.stdout,
                      "raw hexmain32 on a bad file ends the process: %d %r %r" % (bad.returncode, bad.stdout[-80:], bad.stderr))
        checks.expect(not os.path.exists(os.path.join(raw, "bad.fbin")), "raw hexmain32 on a bad file: no output")

    # The C# blocks of the README's tour and of docs/hosts.md, as they
    # stand, each with the binding; a program among them also runs, on a
    # good and a bad firmware.hex.
    tour, guide = readme_blocks(readme), readme_blocks(hosts)
    checks.expect(len(tour) >= 1, "the README has its C# block")
    checks.expect(len(guide) >= 2, "docs/hosts.md has its C# blocks")
    checks.expect(any("Vantorel.Convert(" in block and "static int Main" in block for block in guide),
                  "docs/hosts.md has a program of Vantorel.Convert")
    blocks = tour + guide
    for number, block in enumerate(blocks, 1):
        source = os.path.join(work, "readme%d.cs" % number)
        with open(source, "w", encoding="utf-8") as f:
            f.write(block)
        program = "static int Main" in block or "static void Main" in block
        output = os.path.join(app, "readme%d.%s" % (number, "exe" if program else "dll"))
        # Only a program of Vantorel.Convert runs here; Native's is for Windows.
        if not compile_cs(checks, [mcs_binding, source], output, "exe" if program else "library") or \
                not program or "Vantorel.Convert(" not in block:
            continue
        for name, edit, status, expected in (
                ("good", lambda s: s, 0, "127 data bytes\n"),
                ("bad", lambda s: s.replace("01607B\n", "01607C\n", 1), 1, "line 3, code -9: checksum mismatch\n"),
                ("missing", None, 1, "firmware.hex: No such file or directory\n")):
            folder = os.path.join(work, "readme%d-%s" % (number, name))
            os.makedirs(folder)
            if edit is not None:
                with open(sample) as f, open(os.path.join(folder, "firmware.hex"), "w") as g:
                    g.write(edit(f.read()))
            env = dict(os.environ, PATH=os.path.dirname(kestrin) + ":/usr/bin:/bin")
            run = mono(output, cwd=folder, env=env)
            shown = (run.stdout + run.stderr).decode("utf-8", "replace")
            checks.expect(run.returncode == status and shown.endswith(expected),
                          "README block %d on a %s file: status %d, %r" % (number, name, run.returncode, shown))
            checks.expect(sorted(os.listdir(folder)) == (["firmware.fbin", "firmware.hex"] if name == "good" else
                                                        ["firmware.hex"] if edit else []),
                          "README block %d on a %s file: the folder holds %s" % (number, name, os.listdir(folder)))

    # The ZIP archive's README.txt: its C# lines, indented, the using
    # directives above a method that holds the rest.
    with open(zip_readme, encoding="utf-8") as f:
        part = f.read().split("From C#\n-------\n", 1)[-1].split("\n\n\n", 1)[0]
    code = [line[2:] for line in part.split("\n") if line.startswith("  ")]
    checks.expect(any("Vantorel.Convert(" in line for line in code), "README.txt shows Vantorel.Convert")
    source = os.path.join(work, "readme_txt.cs")
    with open(source, "w", encoding="utf-8") as f:
        f.write("\n".join([line for line in code if line.startswith("using ")] + ["using System;", "static class Snippet", "{",
                          "    static void Run()", "    {"] + [line for line in code if not line.startswith("using ")] + ["    }", "}", ""]))
    compile_cs(checks, [mcs_binding, source], os.path.join(app, "readme_txt.dll"), "library")
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
