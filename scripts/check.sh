#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test: the optimised
# build and the address+undefined sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/install-deps.sh; fi
cmake --workflow --preset release
cmake --workflow --preset sanitize
