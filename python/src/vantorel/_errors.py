"""The exceptions of a failed conversion, built from the library's own
error lines."""
import errno as errnos
import os
import re
import stat
import sys
from typing import Optional, Type


class ConversionError(ValueError):
    """A conversion failed; the output's path keeps what it had.

    ``message`` says what went wrong in the words of kestrin's own line
    (``/path/bad.hex:3: checksum mismatch``, ``/path/x.hex: No such file or
    directory``), or, for a refusal that kestrin adds no line to, is the
    library's text; ``errors`` is the library's whole error text (every
    ``ERROR`` line); ``line`` the number of the HEX line at fault and
    ``code`` the result code (``-1`` to ``-17``, see the project's README),
    each ``None`` where the text names none. A failure about a file is also an ``OSError`` of
    the fitting kind (see the subclasses below); every failure is a
    ``ConversionError``.
    """

    def __init__(self, message: str, line: Optional[int] = None, code: Optional[int] = None,
                 errors: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.line = line
        self.code = code
        self.errors = message if errors is None else errors

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):  # type: ignore[no-untyped-def]
        # Pickled with its fields, so that it crosses to another process
        # (multiprocessing, concurrent.futures) whole.
        return type(self), (self.message, self.line, self.code, self.errors)


class ConversionOSError(ConversionError, OSError):
    """The input could not be opened or the output not created.

    ``filename`` is the path, ``errno`` and ``strerror`` the system's reason
    when it could be found again after the failure (else ``None``)."""

    def __init__(self, message: str, filename: str, err: Optional[int], line: Optional[int] = None,
                 code: Optional[int] = None, errors: Optional[str] = None) -> None:
        super().__init__(message, line, code, errors)
        # None where the reason is unknown, as OSError has it then.
        self.errno = err  # type: ignore[assignment]
        self.strerror = os.strerror(err) if err is not None else None  # type: ignore[assignment]
        self.filename = filename

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return type(self), (self.message, self.filename, self.errno, self.line, self.code, self.errors)


class ConversionFileNotFoundError(ConversionOSError, FileNotFoundError):
    """The input is missing, or the output's directory is."""


class ConversionPermissionError(ConversionOSError, PermissionError):
    """No permission to read the input or to write the output."""


class ConversionIsADirectoryError(ConversionOSError, IsADirectoryError):
    """The input or the output is a directory. On Linux the library opens
    a directory as input and fails to read it: ``line`` is 1 and ``code``
    -10 then."""


class ConversionNotADirectoryError(ConversionOSError, NotADirectoryError):
    """A part of the path that should be a directory is a file."""


_BY_ERRNO = {
    errnos.ENOENT: ConversionFileNotFoundError,
    errnos.EACCES: ConversionPermissionError,
    errnos.EPERM: ConversionPermissionError,
    errnos.EISDIR: ConversionIsADirectoryError,
    errnos.ENOTDIR: ConversionNotADirectoryError,
}

_AT_LINE = re.compile(r"^ERROR (?:at|after) line (\d+): (?:code = (-?\d+))?", re.M)
_FAILED = re.compile(r"^ERROR: Conversion failed with error (-?\d+)$", re.M)
_OPEN_INPUT = "ERROR: Cannot open input file "
_CREATE_OUTPUT = "ERROR: Could not create output file "
_WRITE_OUTPUT = "ERROR: Could not write output file "


def _errno_of(path: str, flags: int) -> Optional[int]:
    """Why opening path fails now, as the library's open failed; never
    waiting for a FIFO's other end, never creating anything."""
    try:
        os.close(os.open(path, flags | getattr(os, "O_NONBLOCK", 0)))
    except OSError as e:
        return e.errno
    return None


def _os_error(message: str, path: str, err: Optional[int], errors: str) -> ConversionOSError:
    cls: Type[ConversionOSError] = _BY_ERRNO.get(err, ConversionOSError) if err is not None else ConversionOSError
    return cls(message, path, err, errors=errors)


def _create_errno(path: str) -> Optional[int]:
    """Why no file can be made at the missing path, found without making one:
    its directory is missing, no directory, or closed to this process."""
    directory = os.path.dirname(path) or "."
    try:
        mode = os.stat(directory).st_mode
    except OSError as e:
        return e.errno
    if not stat.S_ISDIR(mode):
        return errnos.ENOTDIR
    return None if os.access(directory, os.W_OK | os.X_OK) else errnos.EACCES


def conversion_error(text: str, src: str, dst: str) -> ConversionError:
    """The exception for a conversion of src to dst that failed with the
    standard error text."""
    errors = text.strip() or "the conversion failed without a message"
    message = own_line(text, src, dst) or errors
    # Read without the paths, whose names could hold anything, lines included.
    for path in (src, dst):
        if path:
            text = text.replace(path, "PATH")
    at_line = _AT_LINE.search(text)
    failed = _FAILED.search(text)
    line = int(at_line[1]) if at_line else None
    code = int(failed[1]) if failed else int(at_line[2]) if at_line and at_line[2] else None
    if os.path.isdir(src) and (line == 1 and code == -10 or _OPEN_INPUT in text):
        return ConversionIsADirectoryError(message, src, errnos.EISDIR, line, code, errors)
    if _OPEN_INPUT in text:
        return _os_error(message, src, _errno_of(src, os.O_RDONLY), errors)
    if _CREATE_OUTPUT in text:
        if os.path.isdir(dst):
            err: Optional[int] = errnos.EISDIR
        else:
            err = _errno_of(dst, os.O_RDWR) if os.path.lexists(dst) else _create_errno(dst)
        return _os_error(message, dst, err, errors)
    return ConversionError(message, line, code, errors)


# The reason of each code in words, as kestrin's own line gives it: a copy
# of ihex_error_reason in src/result_codes.h, which the tests hold to
# kestrin --help.
REASONS = {
    -1: "no start code ':' at the start of the line",
    -2: "record shorter than its byte count",
    -3: "not a hex digit",
    -4: "not a hex digit in the checksum",
    -9: "checksum mismatch",
    -10: "read error",
    -11: "data runs past address 0xffffffff",
    -12: "more than 2147483647 data bytes",
    -13: "more than 2147483647 lines",
    -14: "text after a line that begins with NUL",
    -15: "a record after a carriage return (CR-only line ends?)",
    -16: "a start code ':' after the checksum (records joined on one line?)",
    -17: "text after a 0x1A byte, where Windows ends a text",
}

_LINE_NUMBER = re.compile(r"^ERROR (?:at|after) line (\d+):")
_FAILED_LAST = re.compile(r"^ERROR: Conversion failed with error (-?\d+)$")


def _open_reason(path: str) -> Optional[int]:
    """As kestrin finds why the input cannot be opened: never opening what
    could notice (a FIFO's writer, a device)."""
    try:
        st = os.stat(path)
    except OSError as e:
        return e.errno
    if stat.S_ISDIR(st.st_mode):
        return errnos.EISDIR
    if stat.S_ISSOCK(st.st_mode):
        return errnos.ENXIO
    if not os.access(path, os.R_OK):
        return errnos.EACCES
    return _errno_of(path, os.O_RDONLY) if stat.S_ISREG(st.st_mode) else None


def _create_reason(path: str, links_left: int = 1) -> Optional[int]:
    """As kestrin finds why no output can be made at path."""
    try:
        if stat.S_ISLNK(os.lstat(path).st_mode) and not os.path.exists(path):
            try:
                os.stat(path)
            except OSError as e:
                if e.errno != errnos.ENOENT or links_left == 0:
                    return e.errno
            # A dangling link: its file is made where it points.
            return _create_reason(os.path.join(os.path.dirname(path), os.readlink(path)), links_left - 1)
    except OSError:
        pass
    try:
        st = os.stat(path)
    except OSError as e:
        if e.errno != errnos.ENOENT:
            return e.errno
    else:
        if stat.S_ISDIR(st.st_mode):
            return errnos.EISDIR
        if stat.S_ISSOCK(st.st_mode):
            return errnos.ENXIO
        return None if os.access(path, os.W_OK) else errnos.EACCES
    return _create_errno(path)


def _write_reason(path: str) -> Optional[int]:
    """ENOSPC where the output surely met a full device or disk."""
    if sys.platform == "win32":
        return None
    try:
        st = os.stat(path)
    except OSError:
        st = None
    if st is not None and stat.S_ISCHR(st.st_mode) and (os.major(st.st_rdev), os.minor(st.st_rdev)) == (1, 7):
        return errnos.ENOSPC  # /dev/full
    if st is not None and not stat.S_ISREG(st.st_mode):
        return None
    try:
        fs = os.statvfs(os.path.dirname(path) or ".")
    except OSError:
        return None
    return errnos.ENOSPC if (fs.f_bfree if os.geteuid() == 0 else fs.f_bavail) == 0 else None


def own_line(text: str, src: str, dst: str, src_name: Optional[str] = None,
             dst_name: Optional[str] = None) -> Optional[str]:
    """The words of kestrin's own line (after ``kestrin: ``) for the
    library's standard error text of a conversion of src into dst that
    failed, naming them src_name and dst_name (by default the paths
    themselves); None where kestrin adds no line."""
    src_name = src if src_name is None else src_name
    dst_name = dst if dst_name is None else dst_name
    text = text.replace("\r\n", "\n")
    # The whole line, since a path may hold line ends of its own.
    if text.endswith("\n" + _OPEN_INPUT + src + "\n") or text == _OPEN_INPUT + src + "\n":
        err = _open_reason(src)
        return "{}: {}".format(src_name, os.strerror(err) if err else "cannot be opened")
    for what, otherwise in ((_CREATE_OUTPUT, "cannot be created"), (_WRITE_OUTPUT, "write failed")):
        if text.endswith("\n" + what + dst + "\n") or text == what + dst + "\n":
            err = _create_reason(dst) if what == _CREATE_OUTPUT else _write_reason(dst)
            return "{}: {}".format(dst_name, os.strerror(err) if err else otherwise)
    lines = text.rstrip("\n").split("\n")
    last, before = lines[-1], lines[-2] if len(lines) > 1 else ""
    failed = _FAILED_LAST.match(last)
    if failed:
        code = int(failed[1])
        at = _LINE_NUMBER.match(before)
        if at and int(at[1]) > 0:
            reason = REASONS.get(code)
            return "{}:{}: {}".format(src_name, at[1], reason) if reason else None
        if code == -1:
            err = _write_reason(dst)
            return "{}: {}".format(dst_name, os.strerror(err) if err else "write failed")
        return None
    return None
