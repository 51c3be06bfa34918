#!/usr/bin/python3
"""The worked example of the user guide (docs/user-guide.md) and of
kestrin(1) is what the programs print: kestrin on the sample, its log after
the banner, and fbinary list of its output each appear in both documents,
line for line. The error and warning lines of docs/errors.md are those that
kestrin(1) explains under DIAGNOSTICS, each in both.

  docs_example_test.py KESTRIN FBINARY SAMPLE USER_GUIDE MAN_PAGE ERRORS

Prints one line per finding and a closing "N passed, N failed" line.
"""
import os
import re
import subprocess
import sys
import tempfile

from check_support import Checks

BANNER_LINES = 18


def roff_text(text):
    """The text of a man page's lines, its font macros and escapes taken out."""
    lines = []
    for line in text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "").split("\n"):
        macro = re.match(r"\.(B|I|BI|IB|BR|RB|IR|RI)\s+(.*)$", line)
        if macro and macro[1] in ("B", "I"):
            line = macro[2].replace('"', "")
        elif macro:
            line = "".join(quoted or word for quoted, word in re.findall(r'"([^"]*)"|(\S+)', macro[2]))
        lines.append(re.sub(r"\\f[BIRP]", "", line))
    return "\n".join(lines)


def catalogue_lines(errors):
    """The error and warning lines of the catalogue's tables, with the
    manual's names for what stands in them."""
    found = []
    for message in re.findall(r"`((?:ERROR|WARNING)[^`]*)`", errors.split("## Faults and bad input", 1)[0]):
        plain = re.sub(r"<(\w+)>", r"\1", message).replace("log/vantorel.dll.log", "log")
        plain = plain.replace("code = code", "code = c").replace("with error code", "with error c")
        if plain not in found:
            found.append(plain)
    return found


def main():
    kestrin, fbinary, sample, guide, man_page, errors = (os.path.abspath(arg) for arg in sys.argv[1:])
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
    # The catalogue and the manual's DIAGNOSTICS name the same lines.
    diagnostics = roff_text(manual).split(".SH DIAGNOSTICS", 1)[1].split(".SH EXAMPLES", 1)[0]
    with open(errors, encoding="utf-8") as f:
        listed = catalogue_lines(f.read())
    checks.expect(len(listed) >= 25, "%s lists %d error and warning lines" % (errors, len(listed)))
    for line in listed:
        checks.expect(line in diagnostics, "%s does not explain: %s" % (man_page, line))
    lines = diagnostics.split("\n")
    explained = [lines[i + 1] for i in range(len(lines) - 1)
                 if lines[i] in (".TP", ".TQ") and re.match(r"(ERROR|WARNING)", lines[i + 1])]
    checks.expect(len(explained) >= 25, "%s explains %d error and warning lines" % (man_page, len(explained)))
    for line in explained:
        checks.expect(any(line in entry for entry in listed), "%s does not list: %s" % (errors, line))
    return checks.close()


if __name__ == "__main__":
    sys.exit(main())
