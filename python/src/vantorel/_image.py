"""load() and Image: the memory image of an F-Binary or an Intel HEX file,
by address, with the calls that IntelHex users know."""
import errno
import operator
import os
import stat
import struct
from array import array
from bisect import bisect_right
from typing import (IO, BinaryIO, Iterable, Iterator, List, Mapping, Optional, Sequence, Tuple, Union, cast,
                    overload)

from ._convert import PathArg, path_text
from ._read import FBinaryError, FBinarySegment, cut_to_log, read_segments
from ._rules import ADDRESS_TOP, FBINARY_HEADER_WORD, FBINARY_PAD_BYTE

BytesLike = Union[bytes, bytearray, memoryview]
Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, IO[bytes]]

_HEAD = struct.Struct("<III")  # header word, address, length
_PAD = bytes([FBINARY_PAD_BYTE])
# Skipped before the first ':' of a HEX text when telling it from an image.
_BLANKS = b" \t\r\n\v\f"
_BOM = b"\xef\xbb\xbf"
_PEEK = 4096
_CHUNK = 1 << 20
_SMALL = 1 << 16


def _address(value: int, what: str) -> int:
    index = operator.index(value)
    if index < 0:
        raise ValueError("{} {} is negative".format(what, index))
    return index


class _Builder:
    """The parts of an Image, gathered segment by segment: every segment's
    bytes, joined into one buffer at the end (a single one is taken as it
    is), and its address and where its bytes start there in two arrays, so
    that a segment costs its bytes and 12 more."""

    __slots__ = ("chunks", "tail", "size", "addresses", "offsets")

    def __init__(self) -> None:
        self.chunks: List[bytes] = []
        self.tail = bytearray()  # small pieces, gathered into chunks of 1 MiB
        self.size = 0
        self.addresses = array("I")
        self.offsets = array("Q", [0])  # one more than the segments: the end

    def extend(self, data: BytesLike) -> None:
        """More bytes for the segment being gathered."""
        n = memoryview(data).nbytes
        if n < _SMALL:
            self.tail += data
            if len(self.tail) >= _CHUNK:
                self._flush()
        else:
            self._flush()
            self.chunks.append(bytes(data))
        self.size += n

    def _flush(self) -> None:
        if self.tail:
            self.chunks.append(bytes(self.tail))
            self.tail = bytearray()

    def joined(self) -> bytes:
        """Every byte gathered, in one buffer."""
        self._flush()
        data = b"".join(self.chunks)
        self.chunks = []
        return data

    def close(self, address: int) -> None:
        """Ends the segment being gathered, which starts at address."""
        self.addresses.append(address)
        self.offsets.append(self.size)

    def add(self, address: int, data: BytesLike) -> None:
        address = operator.index(address)
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError("segment data is bytes, bytearray or memoryview, not {}".format(type(data).__name__))
        length = memoryview(data).nbytes
        if not 0 <= address < ADDRESS_TOP:
            raise ValueError("segment address 0x{:x} is not a 32-bit address".format(address))
        if length == 0:
            raise ValueError("segment at 0x{:x} holds no data, which F-Binary cannot store".format(address))
        if address + length > ADDRESS_TOP:
            raise ValueError("segment at 0x{:x} of {} bytes runs past address 0xffffffff".format(address, length))
        self.extend(data)
        self.close(address)

    def image(self) -> "Image":
        image = Image.__new__(Image)
        image._set(self.joined(), self.addresses, self.offsets)
        return image


class ImageSegments(Sequence[FBinarySegment]):
    """The segments of an :class:`Image` in file order, as a read-only
    sequence of :class:`FBinarySegment`, each made when it is taken. It
    equals any sequence of the same segments."""

    __slots__ = ("_image",)

    def __init__(self, image: "Image") -> None:
        self._image = image

    def __len__(self) -> int:
        return len(self._image._addresses)

    @overload
    def __getitem__(self, index: int) -> FBinarySegment: ...

    @overload
    def __getitem__(self, index: slice) -> List[FBinarySegment]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union[FBinarySegment, List[FBinarySegment]]:
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        image = self._image
        i = range(len(image._addresses))[index]  # IndexError past the end, negative from the end
        return FBinarySegment(image._addresses[i], bytes(image._data[image._offsets[i]:image._offsets[i + 1]]))

    def __iter__(self) -> Iterator[FBinarySegment]:
        image = self._image
        data, offsets = image._data, image._offsets
        for i, address in enumerate(image._addresses):
            yield FBinarySegment(address, bytes(data[offsets[i]:offsets[i + 1]]))

    def __eq__(self, other: object) -> bool:
        if isinstance(other, ImageSegments):
            mine, theirs = self._image, other._image
            return (mine._addresses == theirs._addresses and mine._offsets == theirs._offsets and
                    mine._data == theirs._data)
        if isinstance(other, (list, tuple)):
            return len(other) == len(self) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self) -> str:
        return repr(list(self)) if len(self) <= 8 else "[{}, ...{} more]".format(
            ", ".join(repr(s) for s in self[:8]), len(self) - 8)


class Image(Mapping[int, int]):
    """The memory image of an F-Binary file: what writing its segments to
    memory in file order leaves there, a later segment's bytes replacing an
    earlier one's where they overlap (as ``fbinary diff`` and ``fbinary
    sum`` see it). An Image never changes once made.

    ``segments`` is the file's segments as they are, in file order
    (overlaps included), a sequence of :class:`FBinarySegment` with their
    ``address`` and ``data``. Everything else reads the visible image:

    - ``image[address]`` is the byte at that address; an address that holds
      no data raises ``KeyError``, as a mapping does, rather than make up a
      byte (IntelHex gives its padding 0xFF there: ``image.get(address,
      0xFF)`` and ``tobytes`` do that on request). ``address in image``
      tells whether it holds data.
    - ``image[start:stop]`` is a new Image of the addresses from start to
      stop - 1 that hold data, one segment for each run of consecutive
      addresses, as an IntelHex slice is a new IntelHex; a bound left out
      is the start or the end of the address space. ``image[:]`` is the
      image flattened into runs without overlaps.
    - ``len(image)`` counts the addresses that hold data; iteration gives
      them in ascending order, and ``items()`` each with its byte, as a
      read-only mapping of address to byte does.
    - ``minaddr()`` and ``maxaddr()`` are the lowest and highest address
      with data (None for an empty image); ``ranges()`` the runs of
      consecutive addresses as ``(start, end)`` with end exclusive, as
      IntelHex's ``segments()`` gives them.
    - ``tobytes(start, size, fill=0xFF)`` gives ``size`` bytes from
      ``start``, ``fill`` where no data is.
    - Two images are ``==`` when the same addresses hold the same bytes,
      however their segments divide them; an image is hashable.
    - ``save(path)`` writes ``segments`` as an F-Binary file.

    Memory: the segments' bytes once, in one buffer, and a few words for
    each segment and for each piece of the visible image.

    >>> image = vantorel.load("samples/blink.hex")
    >>> hex(image.minaddr()), hex(image.maxaddr()), len(image.segments)
    ('0x8000000', '0x1ffff80f', 3)
    >>> image.tobytes(0x8010014, 4).hex()
    '000000ff'
    """

    __slots__ = ("_data", "_addresses", "_offsets", "_starts", "_ends", "_where", "_hash")

    def __init__(self, segments: Iterable[Union[FBinarySegment, Tuple[int, BytesLike]]] = ()) -> None:
        """An image of segments in file order: :class:`FBinarySegment`
        objects or ``(address, data)`` pairs, data being bytes, bytearray
        or memoryview (copied). ``ValueError`` for a segment without data,
        or one outside the 32-bit address space."""
        parts = _Builder()
        for s in segments:
            if isinstance(s, FBinarySegment):
                parts.add(s.address, s.data)
            else:
                address, data = s
                parts.add(address, data)
        self._set(parts.joined(), parts.addresses, parts.offsets)

    def _set(self, data: bytes, addresses: "array[int]", offsets: "array[int]") -> None:
        self._data = data
        self._addresses = addresses
        self._offsets = offsets
        self._hash: Optional[int] = None
        self._visible()

    def _visible(self) -> None:
        """The pieces that the segments leave visible, sorted by address and
        disjoint: the addresses _starts[i] to _ends[i] - 1 hold the bytes
        from _where[i] on in _data. A sweep over the segments' starts and
        ends in address order: between two consecutive bounds the same
        segments cover every address, and the visible one is the latest of
        them in file order."""
        import heapq

        addresses, offsets = self._addresses, self._offsets
        count = len(addresses)
        ends_of = array("q", (addresses[i] + offsets[i + 1] - offsets[i] for i in range(count)))
        if all(ends_of[i] <= addresses[i + 1] for i in range(count - 1)):
            # In address order without overlaps, the usual file: each segment
            # is a piece, and the pieces are the segments' own arrays.
            self._starts, self._ends, self._where = addresses, ends_of, offsets
            return
        starts, ends, where = array("q"), array("q"), array("q")
        self._starts, self._ends, self._where = starts, ends, where
        order = sorted(range(count), key=addresses.__getitem__)
        if all(ends_of[a] <= addresses[b] for a, b in zip(order, order[1:])):
            for i in order:  # out of order, but without overlaps
                starts.append(addresses[i])
                ends.append(ends_of[i])
                where.append(offsets[i])
            return
        bounds = sorted(set(addresses) | set(ends_of))
        begun: List[int] = []  # -index, so that the latest is at the top
        following = 0
        shown = -1
        for at, end in zip(bounds, bounds[1:]):
            while following < count and addresses[order[following]] == at:
                heapq.heappush(begun, -order[following])
                following += 1
            while begun and ends_of[-begun[0]] <= at:
                heapq.heappop(begun)
            if not begun:
                continue
            top = -begun[0]
            if top == shown and ends[-1] == at:
                ends[-1] = end
            else:
                starts.append(at)
                ends.append(end)
                where.append(offsets[top] + at - addresses[top])
                shown = top

    @property
    def segments(self) -> ImageSegments:
        """The segments as the file holds them, in file order."""
        return ImageSegments(self)

    def _piece(self, address: int) -> int:
        """The index of the piece that holds address, or -1."""
        i = bisect_right(self._starts, address) - 1
        return i if i >= 0 and address < self._ends[i] else -1

    def _chunks(self, start: int, stop: int) -> Iterator[Tuple[int, memoryview]]:
        """The visible bytes from start to stop - 1, piece by piece: the
        address of each chunk and a view of its bytes."""
        starts, ends, where = self._starts, self._ends, self._where
        data = memoryview(self._data)
        i = bisect_right(ends, start)
        while i < len(starts) and starts[i] < stop:
            low, high = max(starts[i], start), min(ends[i], stop)
            at = where[i] - starts[i]
            yield low, data[at + low:at + high]
            i += 1

    def _runs(self) -> List[Tuple[int, int]]:
        runs: List[Tuple[int, int]] = []
        for start, end in zip(self._starts, self._ends):
            if runs and runs[-1][1] == start:
                runs[-1] = (runs[-1][0], end)
            else:
                runs.append((start, end))
        return runs

    @overload
    def __getitem__(self, key: int) -> int: ...

    @overload
    def __getitem__(self, key: slice) -> "Image": ...

    def __getitem__(self, key: Union[int, slice]) -> Union[int, "Image"]:
        """The byte at an address, or an Image of a range of addresses."""
        if isinstance(key, slice):
            if key.step not in (None, 1):
                raise ValueError("an Image slice takes no step: {}".format(key.step))
            start = 0 if key.start is None else _address(key.start, "slice start")
            stop = ADDRESS_TOP if key.stop is None else _address(key.stop, "slice stop")
            parts = _Builder()
            run_start = run_end = -1
            for at, view in self._chunks(start, stop):
                if at != run_end:
                    if run_end >= 0:
                        parts.close(run_start)
                    run_start = at
                parts.extend(view)
                run_end = at + len(view)
            if run_end >= 0:
                parts.close(run_start)
            return parts.image()
        try:
            address = operator.index(key)
        except TypeError:
            raise TypeError("an Image is indexed by an int address or a slice, not {}".format(
                type(key).__name__)) from None
        i = self._piece(address)
        if i < 0:
            raise KeyError("address 0x{:x} holds no data".format(address) if address >= 0 else
                           "address {} holds no data".format(address))
        return self._data[self._where[i] + address - self._starts[i]]

    def __contains__(self, address: object) -> bool:
        """Whether address holds data."""
        try:
            return self._piece(operator.index(address)) >= 0  # type: ignore[arg-type]
        except TypeError:
            return False

    def __len__(self) -> int:
        return sum(end - start for start, end in zip(self._starts, self._ends))

    def __iter__(self) -> Iterator[int]:
        for start, end in zip(self._starts, self._ends):
            yield from range(start, end)

    def minaddr(self) -> Optional[int]:
        """The lowest address that holds data; None for an empty image."""
        return self._starts[0] if self._starts else None

    def maxaddr(self) -> Optional[int]:
        """The highest address that holds data; None for an empty image."""
        return self._ends[-1] - 1 if self._ends else None

    def ranges(self) -> List[Tuple[int, int]]:
        """The runs of consecutive addresses that hold data, in ascending
        order, each as (start, end) with end exclusive, whichever segments
        the bytes come from: IntelHex's ``segments()``."""
        return self._runs()

    def tobytes(self, start: Optional[int] = None, size: Optional[int] = None, fill: int = 0xFF) -> bytes:
        """``size`` bytes of the image from address ``start``, the byte
        ``fill`` at every address that holds no data, as IntelHex's
        ``tobinstr(start=, size=)`` with its padding.

        ``start`` left out is ``minaddr()``, ``size`` left out reaches
        ``maxaddr()``; an empty image gives ``b""`` then. A range below 0 or
        past address 0xFFFFFFFF raises ``ValueError``.

        >>> vantorel.Image([(0x10, b"ab"), (0x13, b"c")]).tobytes(0xF, 6, fill=0)
        b'\\x00ab\\x00c\\x00'
        """
        fill = operator.index(fill)
        if not 0 <= fill <= 0xFF:
            raise ValueError("fill 0x{:x} is not a byte".format(fill))
        if start is None:
            low = self.minaddr()
            start = 0 if low is None else low
        start = _address(start, "start")
        if size is None:
            high = self.maxaddr()
            size = 0 if high is None else max(0, high + 1 - start)
        size = _address(size, "size")
        if start + size > ADDRESS_TOP:
            raise ValueError("0x{:x} bytes from 0x{:x} run past address 0xffffffff".format(size, start))
        out = bytearray([fill]) * size
        for at, view in self._chunks(start, start + size):
            out[at - start:at - start + len(view)] = view
        return bytes(out)

    def save(self, path: PathArg) -> None:
        """Writes ``segments`` to ``path`` as an F-Binary file: each one's
        12-byte head (1, its address, its length rounded up to even), its
        bytes and the pad byte 0xFF after an odd length, in order. Loaded
        again, an odd segment shows that pad byte as data, since the file
        cannot tell it from data and no conversion's log goes with it.

        The file is replaced whole or not at all: the bytes go into a new
        file beside it (beside a symbolic link's target), which is renamed
        over it once written, keeping an older file's permission bits. A
        device or a FIFO is written in place; a directory raises
        ``IsADirectoryError``.
        """
        name = path_text(path)
        try:
            st: Optional[os.stat_result] = os.stat(name)
        except FileNotFoundError:
            st = None
        if st is not None and stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), name)
        if st is not None and not stat.S_ISREG(st.st_mode):
            with open(name, "wb") as f:
                self._write(f)
            return
        target = os.path.realpath(name) if os.path.islink(name) else name
        directory, base = os.path.split(target)
        fd, new = _new_file_beside(directory, base)
        try:
            with open(fd, "wb") as f:
                self._write(f)
                f.flush()
                if st is not None and hasattr(os, "fchmod"):
                    os.fchmod(f.fileno(), stat.S_IMODE(st.st_mode))
            os.replace(new, target)
        except BaseException:
            try:
                os.unlink(new)
            except OSError:
                pass
            raise

    def _write(self, f: BinaryIO) -> None:
        data, offsets = memoryview(self._data), self._offsets
        for i, address in enumerate(self._addresses):
            length = offsets[i + 1] - offsets[i]
            odd = length & 1
            f.write(_HEAD.pack(FBINARY_HEADER_WORD, address, length + odd))
            f.write(data[offsets[i]:offsets[i + 1]])
            if odd:
                f.write(_PAD)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Image):
            return NotImplemented
        if self is other:
            return True
        runs = self._runs()
        if runs != other._runs():
            return False
        return all(self.tobytes(start, end - start) == other.tobytes(start, end - start) for start, end in runs)

    def __hash__(self) -> int:
        if self._hash is None:
            runs = self._runs()
            self._hash = hash(tuple((start, end, hash(self.tobytes(start, end - start))) for start, end in runs))
        return self._hash

    def __repr__(self) -> str:
        if not self._addresses:
            return "Image(<empty>)"
        return "Image(<{} segments, {} bytes at 0x{:x} to 0x{:x}>)".format(
            len(self._addresses), len(self), self._starts[0], self._ends[-1] - 1)

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return _rebuilt, (self._data, self._addresses, self._offsets)


def _rebuilt(data: bytes, addresses: "array[int]", offsets: "array[int]") -> Image:
    """An Image from its parts again, as pickle stores it."""
    image = Image.__new__(Image)
    image._set(data, addresses, offsets)
    return image


def _new_file_beside(directory: str, base: str) -> Tuple[int, str]:
    """A new file ".BASE.PID.tmp" (or ".BASE.PID-N.tmp") in directory,
    created with the permissions the umask leaves a new file."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0) | getattr(os, "O_CLOEXEC", 0)
    for n in range(100):
        suffix = ".{}.tmp".format(os.getpid()) if n == 0 else ".{}-{}.tmp".format(os.getpid(), n)
        new = os.path.join(directory, "." + base[:200] + suffix)
        try:
            return os.open(new, flags, 0o666), new
        except FileExistsError:
            continue
    raise FileExistsError(errno.EEXIST, "no free name for a new file beside it", os.path.join(directory, base))


class _Peeked:
    """A stream whose first bytes have been read already: read() gives
    them first, then the rest of the stream."""

    def __init__(self, first: bytes, rest: IO[bytes]) -> None:
        self.first = first
        self.rest = rest

    def read(self, n: int = -1) -> bytes:
        if self.first:
            taken = self.first if n < 0 else self.first[:n]
            self.first = self.first[len(taken):]
            return taken
        data = self.rest.read(n)
        if not isinstance(data, bytes):
            if isinstance(data, (bytearray, memoryview)):
                return bytes(data)
            raise TypeError("load() takes a binary file object, whose read() gives bytes, not {}".format(
                type(data).__name__))
        return data


def _peek(f: IO[bytes]) -> bytes:
    """The first bytes of f: up to the first that tells Intel HEX from an
    F-Binary image, at most a few kilobytes."""
    first = b""
    while len(first) < _PEEK:
        chunk = _Peeked(b"", f).read(_PEEK - len(first))
        if not chunk:
            break
        first += chunk
        if _BOM.startswith(first):
            continue  # a byte order mark, or the start of one
        text = first[len(_BOM):] if first.startswith(_BOM) else first
        if text.lstrip(_BLANKS):
            break
    return first


def is_hex(first: bytes) -> bool:
    """Whether a file that begins with the bytes first holds Intel HEX:
    its first byte is ':', or it is after a UTF-8 byte order mark and
    blanks (space, tab, line ends), which the converter refuses, naming
    the line. An F-Binary file never begins so: its first byte is 0x01,
    that of the header word 1."""
    text = first[len(_BOM):] if first.startswith(_BOM) else first
    return text.lstrip(_BLANKS)[:1] == b":"


def _name_of(stream: object) -> str:
    """What messages call a file object: its name, or "<file>"."""
    name = getattr(stream, "name", None)
    return name if isinstance(name, str) else "<file>"


def _from_hex(hex_path: Optional[str], stream: Optional[_Peeked], name: str) -> Image:
    """The image that the converter makes of the HEX file at hex_path, or
    of the HEX text of stream (named name in messages), with the real
    lengths of its segments; converted in a private temporary directory,
    which goes with everything in it."""
    import tempfile

    from ._convert import convert
    from ._errors import ConversionError

    with tempfile.TemporaryDirectory(prefix="vantorel-") as work:  # made for this process's user alone
        src = hex_path
        if src is None:
            assert stream is not None
            src = os.path.join(work, "in.hex")
            with open(src, "wb") as f:
                while True:
                    chunk = stream.read(_CHUNK)
                    if not chunk:
                        break
                    f.write(chunk)
        out = os.path.join(work, "out.fbin")
        try:
            result = convert(src, out)
        except ConversionError as e:
            if hex_path is not None or type(e) is not ConversionError:
                raise
            # The text names the temporary copy; the caller knows the source.
            raise ConversionError(e.message.replace(src, name), e.line, e.code,
                                  e.errors.replace(src, name)) from None
        with open(out, "rb") as f:
            return Image(cut_to_log(out, f, result.segments))


def load(source: Source, *, log: Optional[PathArg] = None) -> Image:
    """The :class:`Image` of an F-Binary file or an Intel HEX file.

    ``source`` is a path (``str`` or ``os.PathLike``), the file's content
    (``bytes``, ``bytearray`` or ``memoryview``: bytes are content here,
    never a path) or a binary file object, read from where it stands to
    its end. The format is told by the content: Intel HEX begins with ':'
    (after a UTF-8 byte order mark or blanks, which the converter then
    refuses, naming the line); anything else is read as F-Binary, as
    :func:`read` reads it, and refused with :class:`FBinaryError` where
    that refuses it. Empty content is an empty image.

    An Intel HEX file is converted with :func:`convert`, in a private
    temporary directory that goes afterwards (the current directory is
    never touched), and its segments have their real lengths: an odd one
    has no pad byte. A HEX file the converter refuses raises its
    :class:`ConversionError`, which names the file (``<bytes>`` for
    content, a file object by its ``name``).

    An F-Binary file keeps the pad byte 0xFF of each odd segment, which
    the file cannot tell from data, unless ``log`` names the log of the
    conversion that wrote it (only with a path, and never with a HEX
    file); the log is checked as :func:`read` checks it. Reading is bounded
    as for :func:`read`: a regular file no further than its size.

    >>> image = vantorel.load("samples/blink.hex")
    >>> [(hex(s.address), len(s.data)) for s in image.segments]
    [('0x8000000', 88), ('0x8010000', 23), ('0x1ffff800', 16)]
    >>> image[0x8010000], image.get(0x8010017, 0xFF), image.tobytes(0x8010016, 2)
    (1, 255, b'\\x00\\xff')
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        if log is not None:
            raise ValueError("a log goes with an F-Binary file named by its path, not with its content")
        import io

        content = bytes(source)
        if is_hex(content[:_PEEK]):
            return _from_hex(None, _Peeked(content, io.BytesIO()), "<bytes>")
        return Image(read_segments("<bytes>", io.BytesIO(content)))
    if hasattr(source, "read"):
        if log is not None:
            raise ValueError("a log goes with an F-Binary file named by its path, not with a file object")
        stream = cast(IO[bytes], source)
        name = _name_of(stream)
        first = _peek(stream)
        peeked = _Peeked(first, stream)
        if is_hex(first):
            return _from_hex(None, peeked, name)
        return Image(read_segments(name, cast(BinaryIO, peeked)))
    if not isinstance(source, (str, os.PathLike)):
        raise TypeError("load() takes a path, bytes or a binary file object, not {}".format(type(source).__name__))
    name = path_text(source)
    log_name = None if log is None else path_text(log)
    with open(name, "rb") as f:
        regular = stat.S_ISREG(os.fstat(f.fileno()).st_mode)
        first = _peek(f)
        if is_hex(first):
            if log_name is not None:
                raise FBinaryError(name, "is an Intel HEX file, whose records give the real lengths: it takes no log "
                                   + log_name)
            if regular:
                return _from_hex(name, None, name)
            return _from_hex(None, _Peeked(first, f), name)
        if regular:
            f.seek(0)
            return Image(read_segments(name, f, log_name))
        return Image(read_segments(name, cast(BinaryIO, _Peeked(first, f)), log_name))
