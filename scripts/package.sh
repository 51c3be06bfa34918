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
ls -l build/packages/*.deb build/packages/*.zip
