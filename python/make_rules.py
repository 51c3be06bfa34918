"""Writes src/vantorel/_rules.py, the rules that the package shares with the
C++ side, from the C++ sources that define them: the version, the top of
the address space, the log lines' pieces and limit, the F-Binary
constants, the result codes, the beginnings of the error lines and the
texts of fbinary's faults. ``--check`` only compares, and fails when the
file is not what the sources give (the test python_rules runs it)."""
import ast
import os
import re
import sys
from typing import List, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TARGET = os.path.join(HERE, "src", "vantorel", "_rules.py")

_LITERAL = r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)'
# (source, pattern, what the value is); each pattern gives a name and a value.
SOURCES: List[Tuple[str, str, str]] = [
    ("CMakeLists.txt", r"project\((vantorel) VERSION ([0-9.]+)", "version"),
    ("src/diagnostics/log_lines.h", r"inline constexpr size_t (\w+) = (\d+);", "number"),
    ("src/diagnostics/log_lines.h", r"inline constexpr char (\w+)\[\] = " + _LITERAL + ";", "bytes"),
    ("src/address_space.h", r"inline constexpr uint64_t (\w+) = uint64_t\{1\} << (\d+);", "power of two"),
    ("src/fbinary/fbinary_format.h", r"inline constexpr u?int\d+_t (FBINARY_\w+) = (0x[0-9A-Fa-f]+|\d+);", "number"),
    ("src/result_codes.h", r"inline constexpr int32_t (\w+) = (-\d+);", "number"),
    ("src/diagnostics/error_lines.h", r"#define (ERROR_\w+)\s+" + _LITERAL + "$", "text"),
    ("tools/fbinary/fbinary_texts.h", r"#define (FAULT_\w+)\s+" + _LITERAL + "$", "format"),
]


def _c_string(literal: str) -> str:
    """The text of adjacent C string literals with simple escapes."""
    return "".join(ast.literal_eval(piece) for piece in re.findall(r'"(?:[^"\\\n]|\\.)*"', literal))


def _python_format(text: str) -> str:
    """A printf format of uintmax_t and string arguments as Python's %."""
    return text.replace("%ju", "%d").replace("%jx", "%x").replace("%02jx", "%02x")


def rules() -> str:
    lines = ['"""The rules that this package shares with the C++ side, made by',
             "python/make_rules.py from the C++ sources that define them: not to be",
             'edited by hand."""', ""]
    shown = None
    for source, pattern, kind in SOURCES:
        with open(os.path.join(ROOT, source), encoding="utf-8") as f:
            text = f.read().replace("\\\n", "")
        found = re.findall(pattern, text, re.M)
        if not found:
            raise SystemExit("make_rules.py: {} defines nothing that /{}/ matches".format(source, pattern))
        if source == shown:
            lines.pop()  # the blank line after the same source's rules
        else:
            lines.append("# " + source)
        shown = source
        for name, value in found:
            if kind == "version":
                lines.append("VERSION = {!r}".format(value))
            elif kind == "number":
                lines.append("{} = {}".format(name.upper(), value))
            elif kind == "power of two":
                lines.append("{} = 1 << {}".format(name, value))
            elif kind == "bytes":
                lines.append("{} = {!r}".format(name.upper(), _c_string(value).encode("ascii")))
            elif kind == "text":
                lines.append("{} = {!r}".format(name, _c_string(value)))
            else:
                lines.append("{} = {!r}".format(name, _python_format(_c_string(value))))
        lines.append("")
    return "\n".join(lines)


def main() -> int:
    made = rules()
    if sys.argv[1:] == ["--check"]:
        try:
            with open(TARGET, encoding="utf-8") as f:
                current = f.read()
        except OSError:
            current = None
        if current != made:
            sys.stderr.write("{} is not what the C++ sources give: run python3 python/make_rules.py\n".format(TARGET))
            return 1
        return 0
    with open(TARGET, "w", encoding="utf-8", newline="\n") as f:
        f.write(made)
    return 0


if __name__ == "__main__":
    sys.exit(main())
