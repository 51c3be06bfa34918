#!/usr/bin/env bash
# Checks that every C and C++ source in git is laid out as .clang-format says,
# with clang-format-14 (which scripts/install-deps.sh installs): prints each
# difference and exits 1 when any file differs. To fix them:
#
#   git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ ! -f .clang-format ]; then
  echo "check-format: no .clang-format at the top of the tree" >&2
  exit 1
fi
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format: git lists no C or C++ sources" >&2
  exit 1
fi
if ! "$format" --style=file --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above differ from .clang-format" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format lays them out"
