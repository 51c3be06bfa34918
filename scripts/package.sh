#!/usr/bin/env bash
# Builds the release archives into build/packages: the Debian packages for
# Linux (libvantorel1, libvantorel-dev, vantorel-tools), checked with lintian,
# and the ZIP archive for 32-bit Windows. What it needs is installed by
# scripts/install-deps.sh (cmake, g++, dpkg-dev, file, lintian, mandoc, the
# mingw-w64 cross compiler and lld-14).
set -euo pipefail
cd "$(dirname "$0")/.."
# Archives of an earlier layout or version would be checked and listed too.
rm -f build/packages/*.deb build/packages/*.zip
cmake --workflow --preset deb
bash scripts/lint-packages.sh
cmake --workflow --preset zip
# What the ZIP holds beyond the installed tree: the licence, the README and
# the manuals for Windows, and the import library for MSVC's linker.
listing=$(python3 -m zipfile -l build/packages/vantorel-*-win32.zip)
for file in LICENSE README.txt doc/kestrin.html doc/fbinary.html lib/Vantorel.lib lib/libvantorel.dll.a; do
  grep -q -- "-win32/$file " <<<"$listing" || { echo "package.sh: the ZIP lacks $file" >&2; exit 1; }
done
ls -l build/packages/*.deb build/packages/*.zip
