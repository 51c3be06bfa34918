#!/usr/bin/env bash
# fbinary on an image of ten million two-byte segments in address order, and
# on the same segments with the first and the last swapped (out of order):
# the median wall time and the peak resident memory of check, sum, diff
# (against itself and against a copy with one byte changed) and list, and
# each time over check's on the same file.
#
#   bench/fbinary_many.sh [path to fbinary]   (default: build/release/tools/fbinary/fbinary)
#
# Each command runs RUNS times (default 5), the commands in turn, so that a
# slow spell of a shared machine falls on all of them. SEGMENTS (default
# 10000000) sets the size. Needs python3 and time (Debian packages); uses
# about 600 MB of disk under build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fbinary=$(realpath "${1:-$root/build/release/tools/fbinary/fbinary}")
runs=${RUNS:-5}
segments=${SEGMENTS:-10000000}
work=$root/build/bench
mkdir -p "$work"
cd "$work"

for tool in /usr/bin/time /usr/bin/python3; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# Segment i holds the two bytes of i at address 4 * i: a gap after each.
# many_changed: one byte changed in the middle; many_swapped: the first and
# the last segment swapped.
if [ ! -s "many_$segments.fbin" ]; then
  /usr/bin/python3 - "$segments" <<'PY'
import struct, sys
n = int(sys.argv[1])
head = struct.Struct("<IIIH")
def write(name, order):
    out = bytearray(14 * n)
    for k, i in enumerate(order):
        head.pack_into(out, 14 * k, 1, 4 * i, 2, i & 0xFFFF)
    with open(f"{name}_{n}.fbin", "wb") as f:
        f.write(out)
    return out
image = write("many", range(n))
image[14 * (n // 2) + 12] ^= 1
with open(f"many_changed_{n}.fbin", "wb") as f:
    f.write(image)
write("many_swapped", [n - 1] + list(range(1, n - 1)) + [0])
PY
fi

in=many_$segments.fbin
changed=many_changed_$segments.fbin
swapped=many_swapped_$segments.fbin
names=("check" "sum" "diff, itself" "diff, one byte changed" "diff --segments, itself" "list"
       "check, out of order" "sum, out of order" "diff, out of order")
commands=("check $in" "sum $in" "diff $in $in" "diff $in $changed" "diff --segments $in $in" "list $in"
          "check $swapped" "sum $swapped" "diff $swapped $swapped")
rm -f fbinary_many.times
for run in $(seq "$runs"); do
  for k in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "$k %e %M" -a -o fbinary_many.times "$fbinary" ${commands[$k]} > /dev/null || true
  done
done

/usr/bin/python3 - "$runs" "$segments" fbinary_many.times "${names[@]}" <<'PY'
import statistics, sys
runs, segments, times, names = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
seconds, peak = {}, {}
for line in open(times):
    if not line[0].isdigit():
        continue  # time's note of an exit status other than 0: diff of images that differ
    k, s, kib = line.split()
    seconds.setdefault(int(k), []).append(float(s))
    peak[int(k)] = max(peak.get(int(k), 0), int(kib))
median = {k: statistics.median(t) for k, t in seconds.items()}
print(f"\nfbinary on {segments} two-byte segments, medians of {runs} runs (/usr/bin/time)\n")
print("| command | median | time / check's | peak memory |")
print("|---|---|---|---|")
for k, name in enumerate(names):
    check = median[6] if "out of order" in name else median[0]
    print(f"| {name} | {median[k]:.2f} s | {median[k] / check:.2f} | {peak[k] / 1024:.1f} MiB |")
PY
