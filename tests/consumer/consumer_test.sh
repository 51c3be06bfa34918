#!/bin/sh
# Builds a C host against an installed tree only, once through the CMake
# package and once through pkg-config, runs both on the sample and compares
# what they print and write.
# Usage: consumer_test.sh PREFIX HOST_SOURCE SAMPLE WORKDIR
set -eu
prefix=$1 host_source=$2 sample=$3 work=$4
rm -rf "$work" && mkdir -p "$work/cmake" "$work/pc"

cmake -S "$(dirname "$0")" -B "$work/cmake/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DHOST_SOURCE="$host_source" -DCMAKE_BUILD_TYPE=Release > "$work/cmake/configure.log"
cmake --build "$work/cmake/build" > "$work/cmake/build.log"

libdir=$(dirname "$(find "$prefix" -name vantorel.pc)")
export PKG_CONFIG_LIBDIR="$libdir"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror "$host_source" $(pkg-config --cflags --libs vantorel) -o "$work/pc/host"

(cd "$work/cmake" && ./build/host "$sample" out.fbin > stdout)
(cd "$work/pc" && LD_LIBRARY_PATH="$(dirname "$libdir")" ./host "$sample" out.fbin > stdout)

cmp "$work/cmake/stdout" "$work/pc/stdout"
cmp "$work/cmake/out.fbin" "$work/pc/out.fbin"
tail -n 2 "$work/cmake/stdout"
grep -qx 'hexmain32 returned 127' "$work/cmake/stdout"
echo "both consumers agree"
