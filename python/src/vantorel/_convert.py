"""convert(): one conversion in a native child, the program kestrin, so that
the library ending its process on a failure never ends the caller's."""
from __future__ import annotations

import errno
import os
import re
import stat
import sys

from ._errors import ConversionError, conversion_error, own_line
from ._library import kestrin_path, library_path
from ._log import READ_PATTERN, LogReader, Segment
from ._rules import LOG_MESSAGE_MAX, WROTE_START

TYPE_CHECKING = False  # typing's own, without importing typing: mypy takes the name
if TYPE_CHECKING:
    from typing import IO, Any, Callable, Dict, List, Optional, Sequence, Union

    PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
else:
    def __getattr__(name: str) -> object:
        # PathArg, for those who import it, made only then: typing is slow to import.
        if name == "PathArg":
            from typing import Union

            return Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
        raise AttributeError("module {!r} has no attribute {!r}".format(__name__, name))

LOG_PATH = os.path.join("log", "vantorel.dll.log")
_CHUNK = 1 << 16


class ConversionResult:
    """What a conversion gave: ``bytes_read``, the library's result (the
    number of data bytes); ``segments``, one :class:`Segment` per segment
    written, in file order (a sequence that equals the list of them);
    ``log``, the text of the diagnostic log; ``stdout``, the progress lines
    the library printed, kept only by ``convert(..., keep_output=True)``
    (else reading it raises ``AttributeError``, which says so);
    ``warnings``, the text of each ``WARNING`` line (an input without an
    end-of-file record, or with text after it, converted all the same)."""

    __slots__ = ("bytes_read", "segments", "_log", "_stdout", "warnings")

    def __init__(self, bytes_read: int, segments: Sequence[Segment], log: Union[str, Callable[[], str]],
                 stdout: Optional[str] = None, warnings: Optional[List[str]] = None) -> None:
        self.bytes_read = bytes_read
        self.segments = segments
        self._log = log
        self._stdout = stdout
        self.warnings = [] if warnings is None else warnings

    @property
    def log(self) -> str:
        """The log's text, made again from what was kept each time it is read."""
        return self._log if isinstance(self._log, str) else self._log()

    @property
    def stdout(self) -> str:
        """The progress lines, when ``convert(..., keep_output=True)`` kept them."""
        if self._stdout is None:
            raise AttributeError("the progress lines were not kept: convert(..., keep_output=True) keeps them")
        return self._stdout

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, ConversionResult):
            return NotImplemented
        return (self.bytes_read, self.segments, self.warnings, self._stdout, self.log) == (
            other.bytes_read, other.segments, other.warnings, other._stdout, other.log)

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return "ConversionResult(bytes_read={!r}, segments={!r}, warnings={!r})".format(
            self.bytes_read, self.segments, self.warnings)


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


def _system_bytes(text: str) -> bytes:
    return text.encode("mbcs") if os.name == "nt" else os.fsencode(text)


# The signals whose default ends a process. While a conversion runs in the
# main thread, each of them that has its default there is passed on to the
# child instead, and once the child has gone (kestrin removes its new file
# first) the caller ends by it, as it would have without the child.
_FORWARDED = ("SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU",
              "SIGPWR", "SIGPOLL", "SIGSTKFLT")


class _Child:
    """kestrin ARGS in cwd, with the caller's signals passed on to it."""

    def __init__(self) -> None:
        self.process: Any = None
        self.received: List[int] = []
        self._previous: Dict[int, Any] = {}

    def _forward(self, signum: int, frame: object) -> None:
        self.received.append(signum)
        if self.process is not None and self.process.returncode is None:
            try:
                os.kill(self.process.pid, signum)
            except OSError:
                pass  # it has ended already

    def start(self, command: List[Union[str, bytes]], cwd: str, stdout: Any, stderr: Any) -> None:
        import signal
        import subprocess
        import threading

        if os.name != "nt" and threading.current_thread() is threading.main_thread():
            for name in _FORWARDED:
                number = getattr(signal, name, None)
                if number is not None and signal.getsignal(number) == signal.SIG_DFL:
                    self._previous[number] = signal.signal(number, self._forward)
            # An ignored SIGCHLD would take the child's status away.
            sigchld = getattr(signal, "SIGCHLD")
            if signal.getsignal(sigchld) == signal.SIG_IGN:
                self._previous[sigchld] = signal.signal(sigchld, signal.SIG_DFL)
        try:
            self.process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=stderr)
        except BaseException:
            self.restore()
            raise
        for signum in self.received:
            os.kill(self.process.pid, signum)

    def restore(self) -> None:
        import signal

        for number, handler in self._previous.items():
            signal.signal(number, handler)
        self._previous.clear()

    def end_as_received(self) -> None:
        """Ends this process by the first signal passed on, as that signal
        would have ended it; nothing when none came."""
        if self.received:
            import signal

            signal.signal(self.received[0], signal.SIG_DFL)
            os.kill(os.getpid(), self.received[0])


def remove_new_files(dst: str, pid: int) -> None:
    """Removes the new file that the library, in the process pid, made to
    replace dst, which a process ended by SIGKILL leaves behind.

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


def _private_directory() -> str:
    """A new directory in the system's temporary directory, as tempfile
    finds it, that only this user may enter; never in the current one."""
    if os.name == "nt":
        import tempfile

        return tempfile.mkdtemp(prefix="vantorel-")
    failure: Optional[OSError] = None
    for base in [os.environ.get(name) for name in ("TMPDIR", "TEMP", "TMP")] + ["/tmp", "/var/tmp", "/usr/tmp"]:
        if not base:
            continue
        for _ in range(16):
            path = os.path.join(os.path.abspath(base), "vantorel-" + os.urandom(6).hex())
            try:
                os.mkdir(path, 0o700)
                return path
            except FileExistsError:
                continue
            except OSError as e:
                failure = e
                break
    raise failure or FileNotFoundError(errno.ENOENT, "no temporary directory to convert in")


def _remove_private_directory(work: str) -> None:
    """Removes what the call made: its log, kestrin's errors, the folders."""
    try:
        for name in (LOG_PATH, "stderr"):
            try:
                os.unlink(os.path.join(work, name))
            except FileNotFoundError:
                pass
        os.rmdir(os.path.join(work, "log"))
        os.rmdir(work)
    except OSError:
        import shutil

        shutil.rmtree(work, ignore_errors=True)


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


def _open_log(log: PathArg, src: str, dst: str) -> int:
    """The descriptor of the caller's log file, emptied; refused when it is
    the input or the output, or not a regular file (a FIFO would wait for
    a reader, a device would take the log away)."""
    given = path_text(log)
    path = os.path.abspath(given)
    for other, what in ((src, "input"), (dst, "output")):
        if other and _same_file(path, other):
            raise ConversionError("ERROR: Log file {} is the {} file".format(given, what))
    not_regular = ConversionError("ERROR: Log file {} is not a regular file".format(given))
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_CLOEXEC", 0)
                     | getattr(os, "O_BINARY", 0), 0o666)
    except OSError as e:
        if os.path.exists(path) and not os.path.isfile(path):
            raise not_regular from None
        raise e
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise not_regular
    os.ftruncate(fd, 0)
    return fd


def _open_own(path: str) -> IO[bytes]:
    """A file that the child made in the call's own directory, for reading,
    whatever the umask gave it: a regular file, never through a link."""
    flags = os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
    try:
        fd = os.open(path, flags)
    except PermissionError:
        os.chmod(path, 0o600)  # made under a umask that takes the owner's read right
        fd = os.open(path, flags)
    f = os.fdopen(fd, "rb")
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        f.close()
        raise ConversionError("ERROR: Log file {} is not a regular file".format(LOG_PATH))
    return f


def _read_log(path: str, copy: Optional[int]) -> Optional[LogReader]:
    """The log as the child left it, read as a stream no further than its
    size, and copied piece by piece to the descriptor copy; None when the
    child made none."""
    try:
        f = _open_own(path)
    except FileNotFoundError:
        return None
    reader = LogReader()
    with f:
        left = os.fstat(f.fileno()).st_size
        while left > 0:
            piece = f.read(min(_CHUNK, left))
            if not piece:
                break
            left -= len(piece)
            reader.feed(piece)
            if copy is not None:
                _write_all(copy, piece)
    reader.close()
    return reader


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _read_stream(fd: int, keep: bool, echo: Optional[IO[str]]) -> Optional[str]:
    """The child's standard output as it comes: kept whole only when asked,
    written on to echo piece by piece."""
    pieces: List[bytes] = []
    held = b""  # a CR whose LF may be in the next piece
    while True:
        piece = os.read(fd, _CHUNK)
        if not piece:
            break
        if keep:
            pieces.append(piece)
        if echo is not None:
            piece, held = held + piece, b""
            if os.name == "nt" and piece.endswith(b"\r"):
                piece, held = piece[:-1], b"\r"
            echo.write(text_of(piece))
    if echo is not None and held:
        echo.write(text_of(held))
    return text_of(b"".join(pieces)) if keep else None


def _success(reader: Optional[LogReader], dst: str) -> Optional[int]:
    """The number of data bytes, when the log closes as a finished
    conversion of dst closes it: "Read B bytes", then "Wrote DST" (a line
    the library cuts at LOG_MESSAGE_MAX bytes, its line end with it)."""
    if reader is None:
        return None
    tail = reader.tail()
    wrote = (WROTE_START + _system_bytes(dst) + b"\n")[:LOG_MESSAGE_MAX]
    for eol in (b"\n", b"\r\n"):
        end = b"\n" + (wrote[:-1] + eol if wrote.endswith(b"\n") else wrote)
        if tail.endswith(end):
            head = tail[:-len(end)]
            read = re.fullmatch(READ_PATTERN + re.escape(eol[:-1]), head[head.rfind(b"\n") + 1:])
            if read is not None:
                return int(read[1])
    return None


def convert(src: PathArg, dst: PathArg, *, log: Optional[PathArg] = None, quiet: bool = True,
            keep_output: bool = False) -> ConversionResult:
    """Converts the Intel HEX file ``src`` into the F-Binary file ``dst``.

    The paths are ``str``, ``bytes`` or ``os.PathLike``, relative ones taken
    from the current directory (the library's messages and log name them
    made absolute). The conversion runs in a child process, kestrin, so a
    bad input never ends the caller. Its errors are captured (the
    exception's ``message``); its progress lines are kept as
    ``result.stdout`` only with ``keep_output=True``, and printed on
    ``sys.stdout`` as they come only with ``quiet=False``, which also
    prints the errors and warnings on ``sys.stderr`` afterwards.

    ``log``: ``None`` (the default) leaves the current directory as it
    is (no ``log/`` is needed or made) and gives the log only as
    ``result.log``; a path also writes the log there, emptied at the start
    and written at the end, also after a failure, byte for byte as the
    library wrote it. A log that is the input or the output, or that is
    not a regular file, is refused.

    Returns a :class:`ConversionResult`. On a failure raises
    :class:`ConversionError` with the library's words (``line``, ``code``,
    ``message``); a missing input raises its subclass
    :class:`ConversionFileNotFoundError`, which is a ``FileNotFoundError``,
    and a file that cannot be opened or created another
    :class:`ConversionOSError`. A failure leaves the output's path as it
    was: the library writes a new file beside the output (beside a link's
    target) and renames it over the output only on success, so an older
    output keeps its bytes, a missing one stays missing and a symbolic link
    stays a link. A device or a FIFO is written in place.

    Called from the main thread, a signal that would end the caller
    (SIGTERM, SIGHUP and the like, left at their default) is passed on to
    the child, which removes its new file, and then ends the caller as it
    would have; Ctrl-C raises ``KeyboardInterrupt`` once the child has gone
    and its new file with it.

    >>> result = vantorel.convert("samples/blink.hex", "blink.fbin")
    >>> result.bytes_read, [hex(s.address) for s in result.segments]
    (127, ['0x8000000', '0x8010000', '0x1ffff800'])
    """
    src_text, dst_text = path_text(src), path_text(dst)
    # An empty name stays empty, so the library refuses it as a name.
    src_path, dst_path = (os.path.abspath(p) if p else p for p in (src_text, dst_text))
    if not quiet:
        # The lines printed would land in the output, which the library
        # refuses when it shares the streams itself.
        for stream, name in ((sys.stdout, "output"), (sys.stderr, "error")):
            if _is_file_of(dst_path, stream):
                raise ConversionError("ERROR: Output file {} is the standard {}".format(dst_text, name))
    kestrin = kestrin_path()
    for path, what in ((library_path(), "library"), (kestrin, "program kestrin")):
        if not os.path.isfile(path):
            raise FileNotFoundError(errno.ENOENT, "the vantorel package has lost its " + what, path)
    log_fd = _open_log(log, src_path, dst_path) if log is not None else None
    import subprocess

    child = _Child()
    try:
        work = _private_directory()
        try:
            # A directory of the caller's alone, whatever the umask.
            os.chmod(work, 0o700)
            os.mkdir(os.path.join(work, "log"), 0o700)
            os.chmod(os.path.join(work, "log"), 0o700)
            with open(os.path.join(work, "stderr"), "w+b") as err_file:
                want_stdout = keep_output or not quiet
                command: List[Union[str, bytes]] = [kestrin]
                command += [] if want_stdout else ["-q"]
                command += ["--"]
                if os.name == "nt":
                    command += [src_path, dst_path]
                else:
                    command += [os.fsencode(src_path), os.fsencode(dst_path)]
                child.start(command, work, subprocess.PIPE if want_stdout else subprocess.DEVNULL, err_file)
                process = child.process
                try:
                    out_text = None
                    if want_stdout:
                        with process.stdout:
                            out_text = _read_stream(process.stdout.fileno(), keep_output,
                                                    None if quiet else sys.stdout)
                    status = process.wait()
                except BaseException:
                    process.kill()
                    process.wait()
                    remove_new_files(dst_path, process.pid)
                    raise
                if status < 0:
                    remove_new_files(dst_path, process.pid)
                err_file.seek(0)
                err_text = text_of(err_file.read())
            reader = _read_log(os.path.join(work, LOG_PATH), log_fd)
        finally:
            _remove_private_directory(work)
    finally:
        if log_fd is not None:
            os.close(log_fd)
        # Only once nothing of the call's is left: a signal until then is
        # passed on (to a child that has gone) and ends the caller below.
        child.restore()
    child.end_as_received()
    bytes_read = _success(reader, dst_path) if status == 0 else None
    if not quiet:
        sys.stdout.flush()
        # The library's lines, without kestrin's own after them.
        sys.stderr.write(err_text if bytes_read is not None else own_line(err_text, src_path, dst_path)[0])
        sys.stderr.flush()
    if bytes_read is None:
        if not err_text.strip():
            err_text = _ended(status)
        raise conversion_error(err_text, src_path, dst_path)
    assert reader is not None
    warnings = [line for line in err_text.splitlines() if line.startswith("WARNING: ")]
    data = reader.data
    return ConversionResult(bytes_read, reader.segments, lambda: text_of(data()), out_text, warnings)


def _ended(status: int) -> str:
    if status < 0:
        return "ERROR: the conversion was ended by signal {}".format(-status)
    if status == 0:
        return "ERROR: the conversion ended before its log was finished, with no message"
    return "ERROR: the conversion ended with status {} and no message".format(status)


ConversionResult.__module__ = "vantorel"  # as vantorel exports it
