#!/usr/bin/env bash
# Instructions that kestrin executes, counted by valgrind's cachegrind: the
# same from run to run, so a change of a few per cent shows where the times
# of a shared machine drift by more. Per segment on small.hex (a million
# segments) and per line on big.hex, with the log written, as
#
#   valgrind --tool=cachegrind --cache-sim=no kestrin -q IN OUT
#
#   bench/instructions.sh [path to kestrin]  (default: build/release/tools/kestrin/kestrin)
#
# Makes big.hex and small.hex under build/bench as bench/run.sh does, unless
# they are there; bench/run.sh ends with this table. Needs valgrind and
# binutils (Debian packages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kestrin=$(realpath "${1:-$root/build/release/tools/kestrin/kestrin}")
work=$root/build/bench
mkdir -p "$work/log"
cd "$work"

for tool in valgrind objcopy "$kestrin"; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done
if [ ! -s big.hex ]; then
  head -c 64MiB /dev/urandom > big.bin
  objcopy -I binary -O ihex --change-addresses 0x08000000 big.bin big.hex
  rm -f big.bin
fi
[ -s small.hex ] || awk '!/^:10/ || (n++ % 4) < 2' big.hex > small.hex

count() {  # input: prints the "I refs" total of one conversion with the log
  local name=${1%.hex}
  rm -f log/vantorel.dll.log "$name.fbin"
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
    --log-file="$name.cachegrind.txt" "$kestrin" -q "$1" "$name.fbin"
  rm -f "$name.fbin"
  awk '/I *refs:/ { gsub(",", "", $NF); print $NF }' "$name.cachegrind.txt"
}

small=$(count small.hex)
segments=$(grep -c '^\[Segment\]' log/vantorel.dll.log)
big=$(count big.hex)
lines=$(wc -l < big.hex)
echo "Instructions of kestrin -q with the log (valgrind --tool=cachegrind, I refs)"
echo
echo "| input | instructions | per unit |"
echo "|---|---|---|"
awk -v i="$small" -v n="$segments" 'BEGIN { printf "| small.hex | %.1f M | %.0f per segment (%d segments) |\n", i / 1e6, i / n, n }'
awk -v i="$big" -v n="$lines" 'BEGIN { printf "| big.hex | %.1f M | %.1f per line (%d lines) |\n", i / 1e6, i / n, n }'
