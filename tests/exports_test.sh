#!/bin/sh
# The shared library exports hexmain32 and no other symbol of its own.
set -eu
exports=$(nm -D --defined-only "$1" | awk '{ print $3 }' | sort)
echo "exports: $exports"
[ "$exports" = hexmain32 ]
