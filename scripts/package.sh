#!/usr/bin/env bash
# Builds the release archives into build/packages: the Debian packages for
# Linux (libvantorel1, libvantorel-dev, vantorel-tools), checked with lintian,
# and the ZIP archives for 32-bit and 64-bit Windows (win32 and win64, each a
# whole installed tree of its own machine). What it needs is installed by
# scripts/install-deps.sh (cmake, g++, dpkg-dev, file, lintian, mandoc, the
# mingw-w64 cross compilers and lld-14).
set -euo pipefail
cd "$(dirname "$0")/.."
# Archives of an earlier layout or version would be checked and listed too.
rm -f build/packages/*.deb build/packages/*.zip
cmake --workflow --preset deb
bash scripts/lint-packages.sh
for pair in libvantorel1:same libvantorel-dev:same vantorel-tools:foreign; do
  field=$(dpkg-deb --field build/packages/"${pair%%:*}"_*.deb Multi-Arch)
  [ "$field" = "${pair#*:}" ] || { echo "package.sh: ${pair%%:*} has Multi-Arch: '$field'" >&2; exit 1; }
done
cmake --workflow --preset zip
cmake --workflow --preset zip64
# What each ZIP holds beyond the installed tree: the licence, the README and
# the manuals for Windows, and the import library for MSVC's linker; and its
# DLL and programs, all of the archive's own machine.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for machine in "32:PE32:Intel 80386" "64:PE32+:x86-64"; do
  IFS=: read -r bits format arch <<<"$machine"
  zip=$(echo build/packages/vantorel-*-win"$bits".zip)
  listing=$(python3 -m zipfile -l "$zip")
  for file in LICENSE README.txt doc/kestrin.html doc/fbinary.html doc/hexmain32.html lib/Vantorel.lib \
      lib/libvantorel.dll.a bin/Vantorel.dll bin/kestrin.exe bin/fbinary.exe; do
    grep -q -- "-win$bits/$file " <<<"$listing" || { echo "package.sh: $zip lacks $file" >&2; exit 1; }
  done
  python3 -m zipfile -e "$zip" "$unpacked/$bits"
  for file in "$unpacked/$bits"/*/bin/*; do
    file -b "$file" | grep -q "^$format executable .*) $arch[ ,]" || { echo "package.sh: $zip: $(file "$file")" >&2; exit 1; }
  done
  grep -q "^Vantorel for $bits-bit Windows" "$unpacked/$bits"/*/README.txt ||
    { echo "package.sh: the README.txt of $zip is for another machine" >&2; exit 1; }
done
ls -l build/packages/*.deb build/packages/*.zip
