#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test: the optimised
# native build, the 32-bit Windows build under wine and the 64-bit one under
# 64-bit wine (checked by programs of the native build), the
# address+undefined sanitizer build, the release archives, and a minute of
# fuzzing per target (FUZZ_SECONDS).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/install-deps.sh; fi
cmake --workflow --preset release
cmake --workflow --preset windows
cmake --workflow --preset windows64
cmake --workflow --preset sanitize
bash scripts/package.sh
bash scripts/fuzz.sh
