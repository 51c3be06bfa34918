#!/usr/bin/env bash
# Builds both release archives into build/packages: the Debian package for
# Linux and the ZIP archive for 32-bit Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset deb
cmake --workflow --preset zip
ls -l build/packages/*.deb build/packages/*.zip
