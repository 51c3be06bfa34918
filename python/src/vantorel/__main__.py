"""python -m vantorel [-q] [--] IN OUT: a conversion as kestrin makes it,
in the current directory, with its standard streams, log, exit status and
the removal of a failed output."""
import os
import signal
import subprocess
import sys
from typing import List, Optional

from ._convert import LOG_PATH, private_directory, run_child
from . import __version__

USAGE = ("Usage: python -m vantorel [-q] [--] <INPUT HEXFILE> <OUTPUT FILE>\n"
         "       python -m vantorel -h | --help | --version\n")

HELP = """
Converts the Intel HEX file INPUT HEXFILE into the F-Binary file OUTPUT FILE
as kestrin does: the same progress lines on standard output, errors on
standard error, the diagnostic log in log/vantorel.dll.log when the directory
log exists, and exit status 0 on success, 1 on any failure, 2 on wrong usage.
A failed conversion leaves no output file. kestrin --help lists the errors.

  -q, --quiet  no progress lines; errors, exit status, log and output stay
  -h, --help   this text
  --version    the version
  --           the end of the options, for a file whose name begins with -

A - is not standard input or output here: name a file.
"""


def _names_standard_output(path: str) -> bool:
    try:
        a, b = os.stat(path), os.fstat(1)
    except OSError:
        return False
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def main(argv: Optional[List[str]] = None) -> int:
    args = sys.argv[1:] if argv is None else argv
    quiet = False
    while args:
        arg = args[0]
        if arg == "--":
            args = args[1:]
            break
        if not arg.startswith("-") or arg == "-":
            break
        if arg in ("-h", "--help"):
            sys.stdout.write(USAGE + HELP)
            return 0
        if arg == "--version":
            sys.stdout.write("vantorel {}\n".format(__version__))
            return 0
        if arg not in ("-q", "--quiet"):
            sys.stderr.write(USAGE)
            return 2
        quiet = True
        args = args[1:]
    if len(args) != 2:
        sys.stderr.write(USAGE)
        return 2
    src, dst = args
    if "-" in (src, dst):
        sys.stderr.write("ERROR: - (standard input or output) is not supported by python -m vantorel; name a file\n")
        return 1
    sys.stdout.flush()
    # An output that is standard output's own file keeps the stream, so
    # that the library refuses it as it does without -q.
    silent = quiet and not _names_standard_output(dst)
    with private_directory() as work:
        try:
            run = run_child(src, dst, os.path.join(work, "result"), cwd=None, keep=[src, LOG_PATH], capture=False,
                            stdout=subprocess.DEVNULL if silent else None)
        except KeyboardInterrupt:
            # Ends as the signal ends kestrin.
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGINT)
            raise
    if run.replaced is not None:
        sys.stderr.write(run.replaced + "\n")
    if run.status < 0:
        return 128 - run.status
    return run.status


if __name__ == "__main__":
    sys.exit(main())
