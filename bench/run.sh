#!/usr/bin/env bash
# Whole-program speed of kestrin against objcopy, srec_cat and wc -l, in one
# run: generates the inputs, times every command with hyperfine (medians of
# RUNS runs), measures peak memory with /usr/bin/time -v, prints the tables.
#
#   bench/run.sh [path to kestrin]     (default: build/release/tools/kestrin/kestrin)
#
# Needs binutils, srecord, hyperfine, time and python3 (Debian packages);
# uses about 2.5 GB of disk under build/bench. RUNS=n sets the run count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kestrin=$(realpath "${1:-$root/build/release/tools/kestrin/kestrin}")
runs=${RUNS:-5}
work=$root/build/bench
mkdir -p "$work/log"
cd "$work"

for tool in objcopy srec_cat hyperfine /usr/bin/time /usr/bin/python3; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# Inputs, made once and kept.
# big.hex: 64 MiB of random data, 16-byte records, one contiguous image.
# big4.hex: the same at 4 times the size, for the scaling figure.
# small.hex: big.hex with every other pair of data records left out, so
#   that each pair is a segment of 32 bytes of its own (a million of them).
# wide.hex: 64 MiB in 32-byte records with lower-case digits (srec_cat).
make_image() {  # name MiB
  [ -s "$1.hex" ] && return
  head -c "$(($2 << 20))" /dev/urandom > "$1.bin"
  objcopy -I binary -O ihex --change-addresses 0x08000000 "$1.bin" "$1.hex"
  rm -f "$1.bin"
}
make_image big 64
make_image big4 256
[ -s small.hex ] || awk '!/^:10/ || (n++ % 4) < 2' big.hex > small.hex
if [ ! -s wide.hex ]; then
  objcopy -I ihex -O binary big.hex wide.bin
  srec_cat wide.bin -binary -offset 0x08000000 -o - -intel -obs=32 | tr 'A-F' 'a-f' > wide.hex
  rm -f wide.bin
fi

# One hyperfine run per input: every command in the same run, outputs
# removed before each run so that no command pays for truncating an old one.
measure() {  # input
  local in=$1 name=${1%.hex}
  hyperfine -N --style basic -w 1 -r "$runs" --export-json "$name.json" \
    --prepare "rm -f $name.fbin $name.objcopy.bin $name.srec.bin" \
    -n kestrin "$kestrin $in $name.fbin" \
    -n objcopy "objcopy -I ihex -O binary $in $name.objcopy.bin" \
    -n srec_cat "srec_cat $in -intel -offset -0x08000000 -o $name.srec.bin -binary" \
    -n "wc -l" "wc -l $in" > "$name.hyperfine.txt"
  for cmd in "$kestrin $in $name.fbin" "objcopy -I ihex -O binary $in $name.objcopy.bin" \
             "srec_cat $in -intel -offset -0x08000000 -o $name.srec.bin -binary" "wc -l $in"; do
    /usr/bin/time -v $cmd 2>&1 > /dev/null | awk '/Maximum resident/ { print $6 }'
  done > "$name.rss"
}

for in in big.hex small.hex wide.hex; do measure "$in"; done
hyperfine -N --style basic -w 1 -r "$runs" --export-json big4.json \
  --prepare "rm -f big4.fbin" -n kestrin "$kestrin big4.hex big4.fbin" > big4.hyperfine.txt

/usr/bin/python3 - "$runs" <<'PY'
import json, os, sys
runs = sys.argv[1]
def medians(name):
    with open(name + ".json") as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}
print(f"Medians of {runs} runs (hyperfine), peak resident memory (/usr/bin/time -v)\n")
for name, what in [("big", "contiguous image, 16-byte records"),
                   ("small", "a million 32-byte segments"),
                   ("wide", "32-byte records, lower-case digits")]:
    m = medians(name)
    rss = [int(x) / 1024 for x in open(name + ".rss").read().split()]
    size = os.path.getsize(name + ".hex") / 1e6
    print(f"{name}.hex: {size:.0f} MB, {what}\n")
    print("| command | median | kestrin is faster by | peak memory |")
    print("|---|---|---|---|")
    k = m["kestrin"]
    for (cmd, t), mem in zip(m.items(), rss):
        ratio = "-" if cmd == "kestrin" else (f"{t / k:.1f}x" if t >= k else f"{t / k:.2f}x (kestrin/wc -l = {k / t:.1f})")
        print(f"| {cmd} | {t * 1000:.0f} ms | {ratio} | {mem:.1f} MiB |")
    print()
k1 = medians("big")["kestrin"]
k4 = medians("big4")["kestrin"]
print(f"Scaling: big4.hex ({os.path.getsize('big4.hex') / 1e6:.0f} MB) takes {k4 * 1000:.0f} ms, "
      f"{k4 / k1:.2f} times big.hex (linear would be 4.00)")
PY
