#!/usr/bin/env bash
# Runs lintian on every Debian package in build/packages (or on the packages
# named) and fails on any error or warning tag; informational tags are shown
# but pass.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v lintian >/dev/null; then
  echo "lint-packages.sh: lintian is missing (sudo apt-get install lintian)" >&2
  exit 1
fi
if [ "$#" -eq 0 ]; then
  shopt -s nullglob
  set -- build/packages/*.deb
  if [ "$#" -eq 0 ]; then
    echo "lint-packages.sh: no .deb in build/packages (bash scripts/package.sh builds them)" >&2
    exit 1
  fi
fi
lintian --fail-on error,warning --display-info "$@"
echo "lintian: no error or warning in $#" package"$([ "$#" -eq 1 ] || echo s)"
