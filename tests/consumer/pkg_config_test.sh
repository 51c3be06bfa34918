#!/bin/sh
# The pkg-config file as an install writes it: under /usr, as in the Debian
# packages, it names /usr, so pkg-config adds no directory of the system's to
# the flags; under any other prefix it names its tree relative to itself, so
# the flags follow the tree when it is moved.
# Usage: pkg_config_test.sh BUILD_DIR WORKDIR
set -eu
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
pc=$(find "$work/root" -name vantorel.pc)
flags=$(PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR="$(dirname "$pc")" pkg-config --cflags --libs vantorel | sed "s/ *$//")
echo "under /usr: $flags"
[ "$(sed -n 1p "$pc")" = "prefix=/usr" ]
[ "$flags" = "-lvantorel" ]

cmake --install "$build" --prefix "$work/tree" >/dev/null
mv "$work/tree" "$work/moved"
pc=$(find "$work/moved" -name vantorel.pc)
flags=$(PKG_CONFIG_PATH="" PKG_CONFIG_LIBDIR="$(dirname "$pc")" pkg-config --cflags --libs vantorel | sed "s/ *$//")
echo "moved tree: $flags"
include=$(echo "$flags" | sed -n 's/^-I\([^ ]*\) .*/\1/p')
libdir=$(echo "$flags" | sed -n 's/.* -L\([^ ]*\) .*/\1/p')
[ -f "$include/vantorel.h" ]
[ -e "$libdir/libvantorel.so" ]
