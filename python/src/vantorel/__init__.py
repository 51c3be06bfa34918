"""Intel HEX to F-Binary conversion for Python programs.

The package carries the library ``libvantorel.so.1`` (``Vantorel.dll`` on
Windows) and the program ``kestrin`` that calls its ``hexmain32``, and runs
kestrin for each conversion: the library ends its process when a conversion
fails, and that process is never the caller's. ::

    import vantorel

    try:
        result = vantorel.convert("firmware.hex", "firmware.fbin")
    except vantorel.ConversionError as e:
        print("line", e.line, "code", e.code, ":", e.message)
    else:
        for s in result.segments:
            print(s.number, hex(s.address), s.length, s.offset)

    for s in vantorel.read("firmware.fbin"):
        print(hex(s.address), s.data[:4].hex())

``python -m vantorel ARGS`` is ``kestrin ARGS``: the package's kestrin, its
command line, output and exit status.
"""
from __future__ import annotations

TYPE_CHECKING = False  # typing's own, without importing typing: mypy takes the name
from ._rules import VERSION as __version__  # noqa: E402

# Each name is imported when it is first used, so that import vantorel costs
# next to nothing: the name, and the module that holds it.
_HOMES = {
    "ConversionResult": "_convert", "PathArg": "_convert", "convert": "_convert",
    "ConversionError": "_errors", "ConversionFileNotFoundError": "_errors", "ConversionIsADirectoryError": "_errors",
    "ConversionNotADirectoryError": "_errors", "ConversionOSError": "_errors", "ConversionPermissionError": "_errors",
    "library_path": "_library", "Segment": "_log",
    "FBinaryError": "_read", "FBinarySegment": "_read", "read": "_read",
    "Image": "_image", "load": "_image",
}

__all__ = [
    "ConversionError", "ConversionFileNotFoundError", "ConversionIsADirectoryError",
    "ConversionNotADirectoryError", "ConversionOSError", "ConversionPermissionError", "ConversionResult",
    "FBinaryError", "FBinarySegment", "Image", "PathArg", "Segment", "convert", "library_path", "load", "read",
]

if TYPE_CHECKING:
    from typing import Any, List

    from ._convert import ConversionResult, PathArg, convert
    from ._errors import (ConversionError, ConversionFileNotFoundError, ConversionIsADirectoryError,
                          ConversionNotADirectoryError, ConversionOSError, ConversionPermissionError)
    from ._image import Image, load
    from ._library import library_path
    from ._log import Segment
    from ._read import FBinaryError, FBinarySegment, read


def __getattr__(name: str) -> Any:
    home = _HOMES.get(name)
    if home is None:
        raise AttributeError("module 'vantorel' has no attribute '{}'".format(name))
    value = getattr(__import__(__name__ + "." + home, fromlist=[name]), name)
    if isinstance(value, type):
        value.__module__ = __name__  # shown and pickled as vantorel.NAME
    globals()[name] = value
    return value


def __dir__() -> List[str]:
    return sorted(set(globals()) | set(_HOMES))
