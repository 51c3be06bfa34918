#!/usr/bin/env bash
# Installs python3-vantorel with the packages it depends on from DIR (default
# build/packages), imports and runs it as root with byte code written, then
# purges the three: the purge must leave no file and no folder of the
# package's, and dpkg must say nothing of a folder it could not remove. Needs
# root; packages of these names already installed are the user's, and are
# left alone (the check is then skipped, saying so).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/packages}
packages=(libvantorel1 vantorel-tools python3-vantorel)
if [ "$(id -u)" != 0 ]; then
  echo "check-python-deb.sh: skipped: installing packages needs root" >&2
  exit 0
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q ' installed$'; then
    echo "check-python-deb.sh: skipped: $p is installed already" >&2
    exit 0
  fi
done
tree=/usr/lib/python3/dist-packages/vantorel
work=$(mktemp -d)
purge() { dpkg --purge "${packages[@]}" >"$work/purge.txt" 2>&1; }
# After a failure, what a faulty package left goes too, once it is reported.
trap 'purge || true; rm -rf "$work" "$tree"' EXIT
fail() { echo "check-python-deb.sh: $*" >&2; exit 1; }
debs=()
for p in "${packages[@]}"; do debs+=("$(echo "$dir/${p}"_*.deb)"); done
dpkg -i "${debs[@]}" >"$work/install.txt" 2>&1 || { cat "$work/install.txt" >&2; fail "dpkg -i failed"; }
# The maintainer script compiled every module.
for py in "$tree"/*.py; do
  name=$(basename "$py" .py)
  compgen -G "$tree/__pycache__/$name.cpython-*.pyc" >/dev/null || fail "no byte code of $py after installation"
done
# An import as root writes byte code of its own, here with another
# optimisation level, as a user's python3 -O would.
rm -rf "$tree/__pycache__"
cp samples/blink.hex "$work/in.hex"
(cd "$work" && env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c '
import vantorel
r = vantorel.convert("in.hex", "out.fbin")
assert r.bytes_read == 127 and len(vantorel.read("out.fbin")) == 3
' && env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -O -c 'import vantorel, vantorel._convert') ||
  fail "the installed package does not convert"
compgen -G "$tree/__pycache__/*.opt-1.pyc" >/dev/null || fail "the import wrote no byte code"
purge || { cat "$work/purge.txt" >&2; fail "dpkg --purge failed"; }
if grep -i 'warning' "$work/purge.txt" >&2; then fail "dpkg warned on purge"; fi
[ ! -e "$tree" ] || { find "$tree" >&2; fail "the purge left $tree behind"; }
trap 'rm -rf "$work"' EXIT
echo "check-python-deb.sh: installed, imported as root, purged: nothing left"
