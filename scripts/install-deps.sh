#!/usr/bin/env bash
# Installs what building and testing need on Debian (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  cmake g++ make libgtest-dev googletest gdb python3 \
  srecord python3-intelhex binutils-arm-none-eabi binutils-avr sdcc
