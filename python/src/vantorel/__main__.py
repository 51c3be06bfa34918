"""python -m vantorel [-q] [--] IN OUT: a conversion as kestrin makes it,
in the current directory, with its standard streams, log and exit status."""
import os
import signal
import subprocess
import sys
from typing import List, Optional

from ._convert import private_directory, run_child, text_of
from ._errors import own_line
from . import __version__

USAGE = ("Usage: python -m vantorel [-q] [--] <INPUT HEXFILE> <OUTPUT FILE>\n"
         "       python -m vantorel -h | --help | --version\n")

HELP = """
Converts the Intel HEX file INPUT HEXFILE into the F-Binary file OUTPUT FILE
as kestrin does: the same progress lines on standard output, errors on
standard error, the diagnostic log in log/vantorel.dll.log when the directory
log exists, and exit status 0 on success, 1 on any failure, 2 on wrong usage.
A failed conversion leaves OUTPUT FILE as it was; kestrin --help lists the
errors.

  -q, --quiet  no progress lines; errors, exit status, log and output stay
  -h, --help   this text
  --version    the version
  --           the end of the options, for a file whose name begins with -
Options may stand anywhere before --, also after the files.

A - is not standard input or output here: name a file.
"""


def _names_standard_output(path: str) -> bool:
    try:
        a, b = os.stat(path), os.fstat(1)
    except OSError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


PROGRAM = "python -m vantorel"
LONG_OPTIONS = ("quiet", "help", "version")


def _usage_error(what: str) -> int:
    sys.stderr.write("{0}: {1}\nTry '{0} --help' for more information.\n".format(PROGRAM, what))
    return 2


def main(argv: Optional[List[str]] = None) -> int:
    """kestrin's command line: options anywhere before --, each usage
    mistake named in one line with a pointer to --help, exit status 2."""
    args = sys.argv[1:] if argv is None else argv
    quiet = False
    operands: List[str] = []
    options = iter(args)
    for arg in options:
        if arg == "--":
            operands.extend(options)
            break
        if arg.startswith("--"):
            name, equals, _ = arg.partition("=")
            # An unambiguous abbreviation stands for its option, as with getopt_long.
            found = [o for o in LONG_OPTIONS if o == name[2:]] or [o for o in LONG_OPTIONS if o.startswith(name[2:])]
            if len(found) != 1:
                return _usage_error("unrecognized option '{}'".format(arg))
            if equals:
                return _usage_error("option '{}' doesn't allow an argument".format(name))
            letters = found[0][0] if found[0] != "version" else "V"
        elif arg.startswith("-") and arg != "-":
            letters = arg[1:]
        else:
            operands.append(arg)
            continue
        for letter in letters:
            if letter == "q":
                quiet = True
            elif letter == "h":
                sys.stdout.write(USAGE + HELP)
                return 0
            elif letter == "V" and arg.startswith("--"):
                sys.stdout.write(
                    "{} (Vantorel) {}\n"
                    "Copyright (c) 2026 the Vantorel authors\n"
                    "License MIT: the file LICENSE that comes with it.\n"
                    "This is free software: you are free to change and redistribute it.\n"
                    "There is NO WARRANTY, to the extent permitted by law.\n".format(PROGRAM, __version__))
                return 0
            else:
                return _usage_error("invalid option -- '{}'".format(letter))
    if not operands:
        return _usage_error("missing input file operand")
    if len(operands) == 1:
        return _usage_error("missing output file operand")
    if len(operands) > 2:
        return _usage_error("extra operand '{}'".format(operands[2]))
    args = operands
    src, dst = args
    if "-" in (src, dst):
        sys.stderr.write("ERROR: - (standard input or output) is not supported by python -m vantorel; name a file\n")
        return 1
    sys.stdout.flush()
    sys.stderr.flush()
    # An output that is standard output's own file keeps the stream, so
    # that the library refuses it as it does without -q.
    silent = quiet and not _names_standard_output(dst)
    with private_directory() as work:
        try:
            run = run_child(src, dst, os.path.join(work, "result"), cwd=None, capture=False,
                            stdout=subprocess.DEVNULL if silent else None, tee=True)
        except KeyboardInterrupt:
            # Ends as the signal ends kestrin.
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGINT)
            raise
    if run.status < 0:
        return 128 - run.status
    # After the library's lines of a failure, the program's own, as kestrin's.
    words = own_line(text_of(run.err), src, dst) if run.status == 1 else None
    if words is not None:
        sys.stderr.write("{}: {}\n".format(PROGRAM, words))
        sys.stderr.flush()
    return run.status


if __name__ == "__main__":
    sys.exit(main())
