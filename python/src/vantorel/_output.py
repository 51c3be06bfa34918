"""A failed conversion leaves no output: the library ends its process
with what it wrote of the output still there, and an F-Binary file cut at a
segment boundary looks whole. Only a regular file that the run created or
changed is removed; a link, a device, a FIFO, the input, the log and a file
that another program put in the output's place meanwhile are left."""
import errno
import os
import stat
from dataclasses import dataclass
from typing import Optional, Sequence, Tuple

REPLACED = "ERROR: Output file {} was replaced during the conversion; it is left as it is"


@dataclass(frozen=True)
class _State:
    kind: str  # "missing", "regular", or "other": a link, a directory, a device, a FIFO, a socket
    identity: Tuple[int, ...] = ()
    times: Tuple[int, ...] = ()


def _state_of(st: os.stat_result) -> _State:
    kind = "regular" if stat.S_ISREG(st.st_mode) else "other"
    return _State(kind, (st.st_dev, st.st_ino), (st.st_size, st.st_mtime_ns, st.st_ctime_ns))


def _state_at(path: str) -> _State:
    """The path's last name not followed; anything but a missing file
    leaves the path unknown, and so kept."""
    try:
        return _state_of(os.lstat(path))
    except FileNotFoundError:
        return _State("missing")
    except (OSError, ValueError):
        return _State("other")


def _same_file(a: _State, b: _State) -> bool:
    return a.kind == b.kind == "regular" and a.identity == b.identity


class OutputWatch:
    """Watches the output of one conversion: made before the run, then
    ``failed()`` after a failure removes the output where it is the run's."""

    def __init__(self, path: str, keep: Sequence[str] = (), streams: Sequence[int] = ()) -> None:
        """keep: files never removed (the input, the log); streams:
        descriptors whose file, if it is the output, keeps it."""
        self.path = path
        self.keep = keep
        self.created = False
        self.create_errno: Optional[int] = None
        self.before = _state_at(path)
        if self.before.kind == "missing" and path:
            self._create()
        self.armed = True
        for fd in streams:
            try:
                if _same_file(self.before, _state_of(os.fstat(fd))):
                    self.armed = False
            except OSError:
                pass

    def _create(self) -> None:
        # Created empty first, as the library would create it, so that the
        # file removed after a failure is known to be the one this run made.
        try:
            fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0), 0o666)
        except OSError as e:
            self.create_errno = e.errno
            return
        try:
            mode = os.fstat(fd).st_mode
        finally:
            os.close(fd)
        # The library opens the output anew for reading and writing, which
        # a umask that takes the owner's rights would refuse.
        if mode & 0o600 != 0o600:
            os.unlink(self.path)
            self.create_errno = errno.EACCES
            return
        self.created = True
        self.before = _state_at(self.path)

    def failed(self) -> Optional[str]:
        """Removes the output of the failed run where it is the run's;
        gives the error line when another file took its place."""
        if not self.armed:
            return None
        self.armed = False
        after = _state_at(self.path)
        if any(_same_file(after, _state_at(path)) for path in self.keep):
            return None
        before = self.before
        if after.kind == "missing" or before.kind == "other":
            return None
        if before.kind == "missing" or not _same_file(before, after):
            if after.kind == "regular" and before.kind == "missing":
                _remove(self.path)
                return None
            return REPLACED.format(self.path)
        if self.created or after.times != before.times:
            _remove(self.path)
        return None


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass  # nothing more to be done; the conversion's error is raised
