"""Where the package's copy of the library is: by full path, never by a
bare name that a search path could resolve to another file."""
import os

LIBRARY_NAME = "Vantorel.dll" if os.name == "nt" else "libvantorel.so.1"


def library_path() -> str:
    """The full path of the library that conversions load.

    A wheel carries the library beside these files; a system package
    records the system's copy in the module ``_system_library``.
    """
    try:
        from ._system_library import LIBRARY  # type: ignore[import]
    except ImportError:
        return os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)
    path: str = LIBRARY
    return path
