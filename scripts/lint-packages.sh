#!/usr/bin/env bash
# Runs lintian on every Debian package in build/packages (or on the packages
# named) and fails on any tag at all, informational and pedantic ones
# included, with no override honoured.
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
lintian --fail-on error,warning,info,pedantic --display-info --pedantic --no-override "$@"
echo "lintian: no tag in $#" package"$([ "$#" -eq 1 ] || echo s)"
