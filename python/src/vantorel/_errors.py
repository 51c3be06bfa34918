"""The exceptions of a failed conversion, built from the library's own
error lines."""
from __future__ import annotations

import errno as errnos
import os
import re
import stat

from ._rules import (ERROR_AFTER_LINE, ERROR_AT_LINE, ERROR_CODE, ERROR_CREATE_OUTPUT, ERROR_FAILED, ERROR_OPEN_INPUT,
                     IHEX_ERROR_READ)

TYPE_CHECKING = False  # typing's own, without importing typing: mypy takes the name
if TYPE_CHECKING:
    from typing import Optional, Tuple, Type


class ConversionError(ValueError):
    """A conversion failed; the output's path keeps what it had.

    ``message`` says what went wrong in the words of kestrin's own line
    (``/path/bad.hex:3: checksum mismatch``, ``/path/x.hex: No such file or
    directory``), or, for a refusal that kestrin adds no line to, is the
    library's text; ``errors`` is the library's whole error text (every
    ``ERROR`` line); ``line`` the number of the HEX line at fault and
    ``code`` the result code (``-1`` to ``-17``, see docs/errors.md),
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

_AT_LINE = re.compile("^(?:{}|{})".format(re.escape(ERROR_AT_LINE), re.escape(ERROR_AFTER_LINE)) +
                      r"(\d+)(?:{}(-?\d+))?".format(re.escape(ERROR_CODE)), re.M)
_FAILED = re.compile("^" + re.escape(ERROR_FAILED) + r"(-?\d+)$", re.M)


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


def own_line(text: str, src: str, dst: str) -> Tuple[str, Optional[str]]:
    """kestrin's standard error text of a failed conversion of src into dst
    as the library's lines and the words of kestrin's own line after them
    (None where it adds none). Its line is the last, and names src or dst
    as given: "kestrin: SRC:N: REASON" or "kestrin: PATH: REASON", which
    a path holding line ends of its own cannot counterfeit."""
    found: Optional[int] = None
    for path in (src, dst):
        prefix = "kestrin: " + path + ":"
        end = len(text) if found is None else found
        while True:
            at = text.rfind(prefix, 0, end)
            if at < 0:
                break
            rest = text[at + len(prefix):]
            if not rest.endswith("\n") or "\n" in rest[:-1]:
                break  # and so for every one before it
            if at == 0 or text[at - 1] == "\n":
                found = at
            end = at + len(prefix) - 1
    if found is None:
        return text, None
    return text[:found], text[found + len("kestrin: "):].rstrip("\n")


def conversion_error(text: str, src: str, dst: str) -> ConversionError:
    """The exception for a conversion of src to dst that failed with
    kestrin's standard error text."""
    text = text.replace("\r\n", "\n")
    text, words = own_line(text, src, dst)
    errors = text.strip() or "the conversion failed without a message"
    message = words or errors
    # Read without the paths, whose names could hold anything, lines included.
    for path in (src, dst):
        if path:
            text = text.replace(path, "PATH")
    at_line = _AT_LINE.search(text)
    failed = _FAILED.search(text)
    line = int(at_line[1]) if at_line else None
    code = int(failed[1]) if failed else int(at_line[2]) if at_line and at_line[2] else None
    if os.path.isdir(src) and (line == 1 and code == IHEX_ERROR_READ or ERROR_OPEN_INPUT in text):
        return ConversionIsADirectoryError(message, src, errnos.EISDIR, line, code, errors)
    if ERROR_OPEN_INPUT in text:
        return _os_error(message, src, _errno_of(src, os.O_RDONLY), errors)
    if ERROR_CREATE_OUTPUT in text:
        if os.path.isdir(dst):
            err: Optional[int] = errnos.EISDIR
        else:
            err = _errno_of(dst, os.O_RDWR) if os.path.lexists(dst) else _create_errno(dst)
        return _os_error(message, dst, err, errors)
    return ConversionError(message, line, code, errors)




# Shown as vantorel.ConversionError in tracebacks, and pickled by that name.
for _public in (ConversionError, ConversionOSError, ConversionFileNotFoundError, ConversionPermissionError,
                ConversionIsADirectoryError, ConversionNotADirectoryError):
    _public.__module__ = "vantorel"
del _public
