#!/bin/sh
# The shared library exports hexmain32 and no other symbol of its own; with
# c-library-only (a build without sanitizers), it needs the C library alone,
# no C++ runtime library to install beside it.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{ print $3 }' | sort)
echo "exports: $exports"
[ "$exports" = hexmain32 ]
[ "${2:-}" = c-library-only ] || exit 0
needed=$(objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }' | sort | tr '\n' ' ')
echo "needed: $needed"
[ "$needed" = "libc.so.6 " ]
