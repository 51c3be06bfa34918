#!/usr/bin/env bash
# Installs what building and testing need on Debian (run as root): the native
# tool chain, GoogleTest and Google Benchmark, the peers and real tool chains
# the comparisons use, the 32-bit and 64-bit Windows cross compilers with
# wine (32-bit and 64-bit) to run their programs, and what checks the
# installed tree, builds and lints the Debian packages, makes and links the
# MSVC-style import library, builds a CMake project with clang-cl, runs
# clang-tidy, checks the sources' layout with clang-format, fuzzes, and
# builds, installs and tests the Python package's wheels, and compiles and
# runs the C# binding with Mono.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ make libgtest-dev googletest libbenchmark-dev gdb python3 \
  srecord python3-intelhex binutils-arm-none-eabi binutils-avr sdcc \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 \
  pkgconf mandoc dpkg-dev file clang libclang-rt-14-dev \
  lintian llvm-14 lld-14 clang-tools-14 clang-tidy-14 clang-format-14 \
  python3-build python3-setuptools python3-wheel python3-venv python3-pip python3-pytest mypy \
  mono-mcs mono-runtime
