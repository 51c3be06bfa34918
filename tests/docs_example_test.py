#!/usr/bin/python3
"""The worked example of the user guide (docs/user-guide.md) and of
kestrin(1) is what the programs print: kestrin on the sample, its log after
the banner, and fbinary list of its output each appear in both documents,
line for line.

  docs_example_test.py KESTRIN FBINARY SAMPLE USER_GUIDE MAN_PAGE

Prints one line per finding and a closing "N passed, N failed" line.
"""
import os
import subprocess
import sys
import tempfile

from check_support import Checks

BANNER_LINES = 18


def main():
    kestrin, fbinary, sample, guide, man_page = (os.path.abspath(arg) for arg in sys.argv[1:])
    checks = Checks()
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "log"))
        converted = subprocess.run([kestrin, sample, "blink.fbin"], cwd=work, capture_output=True, text=True)
        checks.expect(converted.returncode == 0, "kestrin failed: %s" % converted.stderr)
        with open(os.path.join(work, "log", "vantorel.dll.log")) as f:
            log = "".join(f.readlines()[BANNER_LINES:])
        listed = subprocess.run([fbinary, "list", "blink.fbin"], cwd=work, capture_output=True, text=True)
        checks.expect(listed.returncode == 0, "fbinary list failed: %s" % listed.stderr)
    blocks = {"standard output": converted.stdout, "the log": log,
              "fbinary list": "$ fbinary list blink.fbin\n" + listed.stdout}
    for path in (guide, man_page):
        with open(path) as f:
            text = f.read()
        if path.endswith(".1"):
            text = text.replace("\\-", "-").replace("\\e", "\\")
        for name, block in blocks.items():
            checks.expect(block and block in text, "%s does not show %s as it is:\n%s" % (path, name, block))
    # The manual lists each code's words of kestrin's own line as --help
    # prints them from the library's table.
    helped = subprocess.run([kestrin, "--help"], capture_output=True, text=True).stdout
    listed = helped.split("REASON for each code C:\n", 1)[1].split("\nkestrin: IN: REASON", 1)[0]
    with open(man_page) as f:
        manual = f.read().replace("\\-", "-").replace("\\e", "\\")
    for line in listed.split("\n"):
        code, reason = line.split(None, 1)
        checks.expect(".B %s\n%s\n" % (code, reason) in manual, "%s does not give code %s as: %s" % (man_page, code, reason))
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
