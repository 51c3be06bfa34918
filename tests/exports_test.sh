#!/bin/sh
# The shared library exports hexmain32 and no other symbol of its own, and
# needs the C library alone (no C++ runtime library to install beside it),
# the runtimes of a sanitizer build aside.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{ print $3 }' | sort)
echo "exports: $exports"
[ "$exports" = hexmain32 ]
needed=$(objdump -p "$1" | awk '$1 == "NEEDED" && $2 !~ /san[.]so/ { print $2 }' | sort | tr '\n' ' ')
echo "needed: $needed"
[ "$needed" = "libc.so.6 " ]
