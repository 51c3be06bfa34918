"""python -m vantorel ARGS: the package's kestrin with ARGS, in the current
directory: kestrin's command line, standard streams, log, output and exit
status, since it is kestrin that runs. On POSIX kestrin takes this
process's place, so a signal sent to it reaches kestrin itself."""
import os
import sys
from typing import List, Optional

from ._library import kestrin_path, library_path


def main(argv: Optional[List[str]] = None) -> int:
    args = sys.argv[1:] if argv is None else argv
    kestrin = kestrin_path()
    for path, what in ((library_path(), "library"), (kestrin, "program kestrin")):
        if not os.path.isfile(path):
            sys.stderr.write("python -m vantorel: the vantorel package has lost its {} ({})\n".format(what, path))
            return 1
    sys.stdout.flush()
    sys.stderr.flush()
    if os.name != "nt":
        # Python ignores SIGPIPE and SIGXFSZ for itself; kestrin starts with
        # the dispositions this process was given.
        import signal

        for name in ("SIGPIPE", "SIGXFSZ"):
            signal.signal(getattr(signal, name), signal.SIG_DFL)
        os.execv(kestrin, [kestrin] + args)
    # Windows has no exec that keeps the process: kestrin.exe runs as a
    # child, and Ctrl-C, which reaches every process of the console, is
    # left to it.
    import signal
    import subprocess

    signal.signal(signal.SIGINT, signal.SIG_IGN)
    return subprocess.run([kestrin] + args).returncode


if __name__ == "__main__":
    sys.exit(main())
