"""Intel HEX to F-Binary conversion for Python programs.

The package carries the library ``libvantorel.so.1`` (``Vantorel.dll`` on
Windows) and calls its ``hexmain32`` for each conversion in a child
interpreter: the library ends its process when a conversion fails, and that
process is never the caller's. ::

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

``python -m vantorel IN OUT`` converts as ``kestrin IN OUT`` does.
"""
from ._convert import ConversionResult, PathArg, convert
from ._errors import (ConversionError, ConversionFileNotFoundError, ConversionIsADirectoryError,
                      ConversionNotADirectoryError, ConversionOSError, ConversionPermissionError)
from ._library import library_path
from ._log import Segment
from ._read import FBinaryError, FBinarySegment, read

__version__ = "1.0.0"

# Shown as vantorel.ConversionError in tracebacks, and pickled by that name.
for _public in (ConversionError, ConversionFileNotFoundError, ConversionIsADirectoryError,
                ConversionNotADirectoryError, ConversionOSError, ConversionPermissionError, ConversionResult,
                FBinaryError, FBinarySegment, Segment):
    _public.__module__ = __name__
del _public

__all__ = [
    "ConversionError", "ConversionFileNotFoundError", "ConversionIsADirectoryError",
    "ConversionNotADirectoryError", "ConversionOSError", "ConversionPermissionError", "ConversionResult",
    "FBinaryError", "FBinarySegment", "PathArg", "Segment", "convert", "library_path", "read",
]
