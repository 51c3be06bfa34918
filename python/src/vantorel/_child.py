"""Run as a script by a child interpreter, never imported: calls hexmain32
of the library at argv[1] on the paths argv[2] and argv[3], and writes its
result to the file argv[4]. On a failure the library ends this process with
status 1, which is why it runs apart from the caller."""
import ctypes
import os
import sys


def main() -> None:
    library, src, dst, result = sys.argv[1:5]
    if sys.platform == "win32":
        # The decorated name is in both the 32-bit and the 64-bit DLL;
        # the DLL takes paths in the ANSI code page.
        entry = getattr(ctypes.WinDLL(library), "_hexmain32@8")
        paths = [src.encode("mbcs"), dst.encode("mbcs")]
    else:
        entry = ctypes.CDLL(library).hexmain32
        paths = [os.fsencode(src), os.fsencode(dst)]
    entry.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    entry.restype = ctypes.c_int32
    n = entry(*paths)
    if result:
        with open(result, "w") as f:
            f.write(str(n))


if __name__ == "__main__":
    main()
