"""Where the package's copy of the library and of kestrin are: by full path,
never by a bare name that a search path could resolve to another file."""
import os

LIBRARY_NAME = "Vantorel.dll" if os.name == "nt" else "libvantorel.so.1"
KESTRIN_NAME = "kestrin.exe" if os.name == "nt" else "kestrin"
_HERE = os.path.dirname(os.path.abspath(__file__))


def library_path() -> str:
    """The full path of the library that kestrin, the child of each
    conversion, runs.

    A wheel carries the library beside these files; a system package
    records the system's copy in the module ``_system_library``.
    """
    try:
        from ._system_library import LIBRARY  # type: ignore[import]
    except ImportError:
        return os.path.join(_HERE, LIBRARY_NAME)
    path: str = LIBRARY
    return path


def kestrin_path() -> str:
    """The full path of the program kestrin that runs each conversion: the
    wheel's, beside these files and the library (whose copy it loads), or
    the one a system package records."""
    try:
        from ._system_library import KESTRIN
    except ImportError:
        return os.path.join(_HERE, KESTRIN_NAME)
    path: str = KESTRIN
    return path
