#!/usr/bin/env bash
# Builds the release archives into build/packages: the Debian packages for
# Linux (libvantorel1, libvantorel-dev, vantorel-tools, python3-vantorel),
# checked with lintian, the ZIP archives for 32-bit and 64-bit Windows (win32
# and win64, each a whole installed tree of its own machine), and the Python
# wheels (linux_x86_64, win32, win_amd64), each around the library of its
# machine. What it needs is installed by scripts/install-deps.sh (cmake, g++,
# dpkg-dev, file, lintian, mandoc, the mingw-w64 cross compilers, clang,
# lld-14 and llvm-14, wine for the archives' CMake consumers, python3-build,
# python3-venv and python3-pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
# Archives of an earlier layout or version would be checked and listed too.
rm -f build/packages/*.deb build/packages/*.zip build/packages/*.whl
cmake --workflow --preset deb
bash scripts/lint-packages.sh
for pair in libvantorel1:same libvantorel-dev:same vantorel-tools:foreign; do
  field=$(dpkg-deb --field build/packages/"${pair%%:*}"_*.deb Multi-Arch)
  [ "$field" = "${pair#*:}" ] || { echo "package.sh: ${pair%%:*} has Multi-Arch: '$field'" >&2; exit 1; }
done
dpkg-deb --contents build/packages/libvantorel-dev_*.deb | grep -q ' \./usr/share/man/man3/hexmain32\.3\.gz$' ||
  { echo "package.sh: libvantorel-dev lacks the manual hexmain32(3)" >&2; exit 1; }
dpkg-deb --contents build/packages/libvantorel-dev_*.deb |
  grep -q ' \./usr/share/doc/libvantorel-dev/examples/csharp/Vantorel\.cs$' ||
  { echo "package.sh: libvantorel-dev lacks the C# binding" >&2; exit 1; }
cmake --workflow --preset zip
cmake --workflow --preset zip64
# What each ZIP holds beyond the installed tree: the licence, the README and
# the manuals for Windows, and the import library for MSVC's linker; and its
# DLL and programs, all of the archive's own machine.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for machine in "32:PE32:Intel 80386:i686-w64-mingw32:wine" "64:PE32+:x86-64:x86_64-w64-mingw32:/usr/lib/wine/wine64"; do
  IFS=: read -r bits format arch triplet wine <<<"$machine"
  zip=$(echo build/packages/vantorel-*-win"$bits".zip)
  listing=$(python3 -m zipfile -l "$zip")
  for file in LICENSE README.txt doc/kestrin.html doc/fbinary.html doc/hexmain32.html lib/Vantorel.lib \
      lib/libvantorel.dll.a bin/Vantorel.dll bin/kestrin.exe bin/fbinary.exe bindings/csharp/Vantorel.cs; do
    grep -q -- "-win$bits/$file " <<<"$listing" || { echo "package.sh: $zip lacks $file" >&2; exit 1; }
  done
  python3 -m zipfile -e "$zip" "$unpacked/$bits"
  for file in "$unpacked/$bits"/*/bin/*; do
    file -b "$file" | grep -q "^$format executable .*) $arch[ ,]" || { echo "package.sh: $zip: $(file "$file")" >&2; exit 1; }
  done
  grep -q "^Vantorel for $bits-bit Windows" "$unpacked/$bits"/*/README.txt ||
    { echo "package.sh: the README.txt of $zip is for another machine" >&2; exit 1; }
  # The archive's CMake package in a project built by mingw-w64 and by
  # clang-cl with lld-link, each host run under wine in a prefix of its own.
  export WINEPREFIX="$unpacked/wine$bits" WINEARCH=win$bits WINEDEBUG=-all
  PYTHONPATH=tests/support /usr/bin/python3 tests/windows/cmake_consumer_test.py cmake "$triplet-objdump" "$wine" \
    "$(echo "$unpacked/$bits"/*)" "$PWD/samples/blink.hex" "$PWD/tests/consumer" "$PWD/cmake/toolchain-$triplet.cmake" \
    "$PWD/tests/c_host/host.c" $(command -v clang-cl-14 lld-link-14 llvm-lib-14 llvm-rc-14 llvm-mt-14 llvm-dlltool-14) \
    "$PWD/tests/windows/msvc_host.c" ||
    { echo "package.sh: the CMake package of $zip does not serve both tool chains" >&2; exit 1; }
  wineserver -k || true
  unset WINEPREFIX WINEARCH WINEDEBUG
done
# The wheels, around the libraries and programs the archives ship: the Debian
# packages' stripped libvantorel.so.1 and kestrin, and each ZIP's Vantorel.dll
# and kestrin.exe. The package's tests then run from a fresh venv with the
# Linux wheel, and check all three.
for component in runtime programs python; do
  cmake --install build/deb --component "$component" --prefix "$unpacked/deb" --strip >/dev/null
done
/usr/bin/python3 python/build_wheel.py linux_x86_64 "$(find "$unpacked/deb" -name libvantorel.so.1)" \
  "$unpacked/deb/bin/kestrin" build/packages
for bits in 32:win32 64:win_amd64; do
  /usr/bin/python3 python/build_wheel.py "${bits#*:}" "$(echo "$unpacked/${bits%%:*}"/*/bin/Vantorel.dll)" \
    "$(echo "$unpacked/${bits%%:*}"/*/bin/kestrin.exe)" build/packages
done
VANTOREL_INSTALLED="$unpacked/deb" /usr/bin/python3 python/tests/run_tests.py \
  build/packages/vantorel-*-linux_x86_64.whl build/deb/tools/kestrin/kestrin build/deb/tools/fbinary/fbinary \
  build/python-wheels build/packages/vantorel-*-win32.whl build/packages/vantorel-*-win_amd64.whl
# As root: python3-vantorel installed, imported with byte code written, and
# purged, leaving nothing behind.
bash scripts/check-python-deb.sh build/packages
ls -l build/packages/*.deb build/packages/*.zip build/packages/*.whl
