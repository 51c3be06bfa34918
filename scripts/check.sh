#!/usr/bin/env bash
# Installs what the tests need, checks the layout of the C and C++ sources
# (.clang-format), then builds and runs every test: the optimised
# native build, the 32-bit Windows build under wine and the 64-bit one under
# 64-bit wine (checked by programs of the native build), the
# address+undefined sanitizer build, the threads under ThreadSanitizer, the
# decoder without SSE2 (as the 32-bit DLL is built) against its plain form,
# the native build through clang-tidy (.clang-tidy),
# the release archives, and a minute of fuzzing per target (FUZZ_SECONDS).
# Every suite runs even after one fails; the closing lines name each suite's
# result and count them, and the exit status is 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
results=() passed=0 failed=0
suite() {
  local name=$1
  shift
  if "$@"; then
    results+=("$name passed") && passed=$((passed + 1))
  else
    results+=("$name FAILED") && failed=$((failed + 1))
  fi
}
summary() {
  local joined
  joined=$(printf '%s, ' "${results[@]}")
  echo "check: ${joined%, }"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
# As root the packages come first; without them no suite can run.
if [ "$(id -u)" = 0 ]; then
  suite install-deps bash scripts/install-deps.sh
  [ "$failed" -eq 0 ] || { summary; exit 1; }
fi
suite format bash scripts/check-format.sh
suite release cmake --workflow --preset release
suite windows cmake --workflow --preset windows
suite windows64 cmake --workflow --preset windows64
suite sanitize cmake --workflow --preset sanitize
suite tsan cmake --workflow --preset tsan
suite portable cmake --workflow --preset portable
suite tidy cmake --workflow --preset tidy
suite packages bash scripts/package.sh
suite fuzz bash scripts/fuzz.sh
summary
