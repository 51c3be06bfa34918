"""convert(): one conversion in a child interpreter, so that the library
ending its process on a failure never ends the caller's."""
import contextlib
import errno
import os
import stat
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from typing import IO, Iterator, List, Optional, Union

from ._errors import ConversionError, conversion_error
from ._library import library_path
from ._log import Segment, log_segments

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_child.py")
LOG_PATH = os.path.join("log", "vantorel.dll.log")


@dataclass(frozen=True)
class ConversionResult:
    """What a conversion gave: ``bytes_read``, the library's result (the
    number of data bytes); ``segments``, one :class:`Segment` per segment
    written, in file order; ``log``, the text of the diagnostic log;
    ``stdout``, the progress lines the library printed; ``warnings``, the
    text of each ``WARNING`` line (an input without an end-of-file record,
    or with text after it, converted all the same)."""

    bytes_read: int
    segments: List[Segment]
    log: str = field(repr=False)
    stdout: str = field(repr=False)
    warnings: List[str] = field(default_factory=list)


def text_of(data: bytes) -> str:
    """The library's text as Python text: the system's encoding for paths,
    any byte kept; LF line ends."""
    if os.name == "nt":
        return data.decode("mbcs", "replace").replace("\r\n", "\n")
    return os.fsdecode(data)


def path_text(path: PathArg) -> str:
    """A path as text the library can take: str, bytes or os.PathLike.
    On Windows it must be in the ANSI code page, which the DLL takes."""
    text = os.fsdecode(os.fspath(path))
    if "\0" in text:
        raise ValueError("embedded null character in path")
    if os.name == "nt":
        text.encode("mbcs")  # a UnicodeEncodeError (a ValueError) names the character
    return text


@dataclass(frozen=True)
class ChildRun:
    status: int  # the child's exit status
    out: bytes  # standard output and error, when captured
    err: bytes


def _forward(stream: IO[bytes]) -> bytes:
    """Writes each piece of stream to standard error as it comes, and
    gives all of it once the stream ends."""
    pieces: List[bytes] = []
    while True:
        piece = os.read(stream.fileno(), 1 << 16)
        if not piece:
            return b"".join(pieces)
        pieces.append(piece)
        view = memoryview(piece)
        while view:
            try:
                view = view[os.write(2, view):]
            except OSError:
                break  # nowhere to write; the copy is still kept


def run_child(src: str, dst: str, result: str, *, cwd: Optional[str], capture: bool,
              stdout: Union[int, IO[bytes], None] = None, tee: bool = False) -> ChildRun:
    """Runs hexmain32(src, dst) in a child interpreter in cwd, its result
    written to the file result. tee, without capture: standard error goes
    on to this process's at once, and is also kept."""
    library = library_path()
    if not os.path.isfile(library):
        raise FileNotFoundError(errno.ENOENT, "the vantorel package has lost its library", library)
    if not sys.executable:
        raise RuntimeError("vantorel needs sys.executable to run a conversion in a child interpreter")
    pipe = subprocess.PIPE if capture else None
    command = [sys.executable, "-I", "-S", _CHILD, library, src, dst, result]
    child = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=pipe if capture else stdout,
                             stderr=subprocess.PIPE if capture or tee else None)
    try:
        if tee and not capture and child.stderr is not None:
            out, err = b"", _forward(child.stderr)
            child.stderr.close()
            child.wait()
        else:
            out, err = child.communicate()
    except BaseException:
        child.kill()
        child.wait()
        remove_new_files(dst, child.pid)
        raise
    if child.returncode < 0:
        remove_new_files(dst, child.pid)
    return ChildRun(child.returncode, out or b"", err or b"")


def remove_new_files(dst: str, pid: int) -> None:
    """Removes the new file that the library, in the process pid, made to
    replace dst, which a process ended by a signal leaves behind.

    The names are the library's rule: in the real directory of dst (of its
    target, dst being a symbolic link), ".NAME.PID.tmp", or ".NAME.PID-N.tmp"
    for N from 1 to 7 when the one before was taken, NAME cut so that the
    whole fits in 255 bytes. Only regular files go, never through a link."""
    path = os.fsencode(dst)
    # As many links as the kernel follows, as the library does.
    for _ in range(40):
        directory, name = os.path.split(path)
        directory = os.path.realpath(directory or b".")
        if name in (b"", b".", b".."):
            return
        path = os.path.join(directory, name)
        try:
            mode = os.lstat(path).st_mode
        except FileNotFoundError:
            break
        except OSError:
            return
        if not stat.S_ISLNK(mode):
            if not stat.S_ISREG(mode):
                return  # written in place: no new file
            break
        path = os.path.join(directory, os.readlink(path))
    else:
        return
    for n in range(8):
        suffix = ".{}.tmp".format(pid) if n == 0 else ".{}-{}.tmp".format(pid, n)
        new = os.path.join(directory, b"." + name[:254 - len(suffix)] + suffix.encode())
        try:
            if stat.S_ISREG(os.lstat(new).st_mode):
                os.unlink(new)
        except OSError:
            pass  # gone already, or not this process's to remove


@contextlib.contextmanager
def private_directory() -> Iterator[str]:
    """A temporary directory of the caller's alone, writable by it whatever
    the umask, which the library's log and the child's result go into."""
    with tempfile.TemporaryDirectory(prefix="vantorel-") as work:
        os.chmod(work, 0o700)
        yield work


def _is_file_of(path: str, stream: object) -> bool:
    try:
        a, b = os.stat(path), os.fstat(stream.fileno())  # type: ignore[attr-defined]
    except (AttributeError, OSError, ValueError):
        return False  # no such file, or a stream without one (io.StringIO)
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.normcase(os.path.realpath(a)) == os.path.normcase(os.path.realpath(b))


def convert(src: PathArg, dst: PathArg, *, log: Optional[PathArg] = None, quiet: bool = True) -> ConversionResult:
    """Converts the Intel HEX file ``src`` into the F-Binary file ``dst``.

    The paths are ``str``, ``bytes`` or ``os.PathLike``, relative ones taken
    from the current directory (the library's messages and log name them
    made absolute). The conversion runs in a child interpreter, so a bad
    input never ends the caller; its progress lines and errors are captured
    (``result.stdout``, the exception's ``message``) and printed afterwards
    on ``sys.stdout`` and ``sys.stderr`` only with ``quiet=False``.

    ``log``: ``None`` (the default) leaves the current directory as it
    is (no ``log/`` is needed or made) and gives the log only as
    ``result.log``; a path also writes the log there, emptied at the start
    and written at the end, also after a failure, byte for byte as the
    library wrote it. A log that is the input or the output is refused.

    Returns a :class:`ConversionResult`. On a failure raises
    :class:`ConversionError` with the library's words (``line``, ``code``,
    ``message``); a missing input raises its subclass
    :class:`ConversionFileNotFoundError`, which is a ``FileNotFoundError``,
    and a file that cannot be opened or created another
    :class:`ConversionOSError`. A failure leaves the output's path as it
    was: the library writes a new file beside the output (beside a link's
    target) and renames it over the output only on success, so an older
    output keeps its bytes, a missing one stays missing and a symbolic link
    stays a link. A device or a FIFO is written in place. A child ended by a
    signal (an interrupted call: Ctrl-C) has its new file removed before the
    exception reaches the caller.

    >>> result = vantorel.convert("samples/blink.hex", "blink.fbin")
    >>> result.bytes_read, [hex(s.address) for s in result.segments]
    (127, ['0x8000000', '0x8010000', '0x1ffff800'])
    """
    src_text, dst_text = path_text(src), path_text(dst)
    # An empty name stays empty, so the library refuses it as a name.
    src_path, dst_path = (os.path.abspath(p) if p else p for p in (src_text, dst_text))
    if not quiet:
        # The lines printed afterwards would land in the output, which the
        # library refuses when it shares the streams itself.
        for stream, name in ((sys.stdout, "output"), (sys.stderr, "error")):
            if _is_file_of(dst_path, stream):
                raise ConversionError("ERROR: Output file {} is the standard {}".format(dst_text, name))
    log_file = None
    if log is not None:
        log_path = os.path.abspath(path_text(log))
        for path, what in ((src_path, "input"), (dst_path, "output")):
            if path and _same_file(log_path, path):
                raise ConversionError("ERROR: Log file {} is the {} file".format(path_text(log), what))
        log_file = open(log_path, "wb")
    try:
        with private_directory() as work:
            os.mkdir(os.path.join(work, "log"))
            os.chmod(os.path.join(work, "log"), 0o700)
            result_path = os.path.join(work, "result")
            run = run_child(src_path, dst_path, result_path, cwd=work, capture=True)
            log_bytes = _read_or_empty(os.path.join(work, LOG_PATH))
            bytes_read = _read_or_empty(result_path)
        if log_file is not None:
            log_file.write(log_bytes)
    finally:
        if log_file is not None:
            log_file.close()
    out_text, err_text = text_of(run.out), text_of(run.err)
    if not quiet:
        sys.stdout.write(out_text)
        sys.stdout.flush()
        sys.stderr.write(err_text)
        sys.stderr.flush()
    if run.status != 0 or not bytes_read:
        if not err_text.strip():
            err_text = _ended(run.status)
        raise conversion_error(err_text, src_path, dst_path)
    log_text = text_of(log_bytes)
    warnings = [line for line in err_text.splitlines() if line.startswith("WARNING: ")]
    return ConversionResult(int(bytes_read), list(log_segments(log_text)), log_text, out_text, warnings)


def _ended(status: int) -> str:
    if status < 0:
        return "ERROR: the conversion was ended by signal {}".format(-status)
    return "ERROR: the conversion ended with status {} and no message".format(status)


def _read_or_empty(path: str) -> bytes:
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""
