#!/usr/bin/env bash
# Whole-program speed of kestrin against objcopy, srec_cat and the floors of
# reading the input (cat, wc -l), writing the output (cp) and making the
# output calls alone (channel_floor), in one run: generates the inputs, times
# every command with hyperfine (kestrin also reading standard input, a file
# and a pipe, and converting over the previous output), measures peak memory
# with /usr/bin/time -v,
# prints the tables, and ends with the instruction counts of
# bench/instructions.sh, which runs on its own too.
#
#   bench/run.sh [path to kestrin]     (default: build/release/tools/kestrin/kestrin)
#
# Each input is timed in ROUNDS rounds (default 3) of RUNS runs (default 5)
# of every command, and the medians are taken over all of them: the speed of
# a shared machine drifts, and rounds spread a slow spell over every command.
# CHANNEL_FLOOR names the channel_floor program (default: the release build's).
#
# Needs binutils, srecord, hyperfine, time, python3 and valgrind (Debian packages);
# uses about 4 GB of disk under build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kestrin=$(realpath "${1:-$root/build/release/tools/kestrin/kestrin}")
channel_floor=$(realpath "${CHANNEL_FLOOR:-$root/build/release/bench/channel_floor}")
runs=${RUNS:-5}
rounds=${ROUNDS:-3}
work=$root/build/bench
mkdir -p "$work/log"
cd "$work"

for tool in objcopy srec_cat hyperfine /usr/bin/time /usr/bin/python3 valgrind "$channel_floor"; do
  command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# Inputs, made once and kept. objcopy writes CR LF line ends, srec_cat LF;
# each input comes with both (and the big image also with CR CR LF).
# big: 64 MiB of random data, 16-byte records, one contiguous image.
# big4: the same at 4 times the size, for the scaling figure.
# small: big with every other pair of data records left out, so that each
#   pair is a segment of 32 bytes of its own (a million of them).
# wide: 64 MiB in 32-byte records with lower-case digits (srec_cat).
make_image() {  # name MiB
  [ -s "$1.hex" ] && return
  head -c "$(($2 << 20))" /dev/urandom > "$1.bin"
  objcopy -I binary -O ihex --change-addresses 0x08000000 "$1.bin" "$1.hex"
  rm -f "$1.bin"
}
make_image big 64
make_image big4 256
[ -s small.hex ] || awk '!/^:10/ || (n++ % 4) < 2' big.hex > small.hex
if [ ! -s wide_lf.hex ]; then
  objcopy -I ihex -O binary big.hex wide.bin
  srec_cat wide.bin -binary -offset 0x08000000 -o - -intel -obs=32 | tr 'A-F' 'a-f' > wide_lf.hex
  rm -f wide.bin
fi
for name in big small; do [ -s "${name}_lf.hex" ] || tr -d '\r' < "$name.hex" > "${name}_lf.hex"; done
[ -s wide.hex ] || sed 's/$/\r/' wide_lf.hex > wide.hex
[ -s big_crcrlf.hex ] || sed 's/\r$/\r\r/' big.hex > big_crcrlf.hex

# Every command in the same rounds, outputs (and the log) removed before each
# run so that no command pays for emptying an old one, except in the rebuild
# row, which converts over the previous output and log as a build loop does.
# channel_floor makes as many output calls as the reference conversion has
# segments, with the bytes of its standard output, log and output.
measure() {  # input
  local in=$1 name=${1%.hex}
  rm -f log/vantorel.dll.log
  "$kestrin" "$in" "$name.ref" > "$name.ref.stdout"  # also an output-sized file for the write floor
  local segments stdout_bytes log_bytes out_bytes
  segments=$(grep -c '^segment done' "$name.ref.stdout")
  stdout_bytes=$(stat -c %s "$name.ref.stdout")
  log_bytes=$(stat -c %s log/vantorel.dll.log)
  out_bytes=$(stat -c %s "$name.ref")
  local floor="$channel_floor $in $name.floor.bin log/floor.log $segments $stdout_bytes $log_bytes $out_bytes"
  local clean="rm -f $name.fbin $name.objcopy.bin $name.srec.bin $name.copy $name.floor.bin log/vantorel.dll.log log/floor.log"
  local -a peers=(-n objcopy --prepare "$clean" "objcopy -I ihex -O binary $in $name.objcopy.bin")
  local -a rss_cmds=("$kestrin $in $name.fbin" "objcopy -I ihex -O binary $in $name.objcopy.bin")
  # srec_cat refuses CR CR LF ("end-of-line expected").
  if [ "${name%_crcrlf}" = "$name" ]; then
    peers+=(-n srec_cat --prepare "$clean" "srec_cat $in -intel -offset -0x08000000 -o $name.srec.bin -binary")
    rss_cmds+=("srec_cat $in -intel -offset -0x08000000 -o $name.srec.bin -binary")
  fi
  rss_cmds+=("wc -l $in")
  local round
  for round in $(seq "$rounds"); do
    hyperfine -N --style basic -w 1 -r "$runs" --export-json "$name.$round.json" \
      -n kestrin --prepare "$clean" "$kestrin $in $name.fbin" \
      -n "cat (read floor)" --prepare "true" "cat $in" \
      -n "cp (write floor)" --prepare "rm -f $name.copy" "cp $name.ref $name.copy" \
      -n "channel_floor" --prepare "$clean" "$floor" \
      -n "cat file | cat (pipe floor)" --prepare "true" "sh -c 'cat $in | cat'" \
      -n "wc -l" --prepare "true" "wc -l $in" \
      -n "kestrin, rebuild" --prepare "true" "$kestrin $in $name.fbin" \
      -n "kestrin - < file" --prepare "$clean" "sh -c 'exec $kestrin - $name.fbin < $in'" \
      -n "cat file | kestrin -" --prepare "$clean" "sh -c 'cat $in | $kestrin - $name.fbin'" \
      "${peers[@]}" > "$name.$round.hyperfine.txt"
  done
  for cmd in "${rss_cmds[@]}"; do
    rm -f "$name.fbin" "$name.objcopy.bin" "$name.srec.bin"
    echo "${cmd%% *} $(/usr/bin/time -v $cmd 2>&1 > /dev/null | awk '/Maximum resident/ { print $6 }')"
  done > "$name.rss"
}

inputs="big.hex big_lf.hex big_crcrlf.hex small.hex small_lf.hex wide.hex wide_lf.hex"
for in in $inputs; do measure "$in"; done
# The scaling figure: big.hex and four times its size, in the same runs.
for round in $(seq "$rounds"); do
  hyperfine -N --style basic -w 1 -r "$runs" --export-json "big4.$round.json" \
    --prepare "rm -f big.fbin log/vantorel.dll.log" -n "kestrin, big" "$kestrin big.hex big.fbin" \
    --prepare "rm -f big4.fbin log/vantorel.dll.log" -n "kestrin, big4" "$kestrin big4.hex big4.fbin" \
    > "big4.$round.hyperfine.txt"
done

# Rebuilds against fresh conversions, 20 runs each, for the worst case as
# well as the median: the output and the log of the previous run are there.
for name in big small; do
  hyperfine -N --style basic -w 2 -r 20 --export-json "$name.rebuild.json" \
    -n fresh --prepare "rm -f $name.fbin log/vantorel.dll.log" "$kestrin $name.hex $name.fbin" \
    -n rebuild --prepare "true" "$kestrin $name.hex $name.fbin" > "$name.rebuild.hyperfine.txt"
done

/usr/bin/python3 - "$runs" "$rounds" $inputs <<'PY'
import json, os, statistics, sys
runs, rounds, inputs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def medians(name):
    times = {}
    for round in range(1, rounds + 1):
        with open(f"{name}.{round}.json") as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return {command: statistics.median(t) for command, t in times.items()}
what = {"big": "contiguous image, 16-byte records", "small": "a million 32-byte segments",
        "wide": "32-byte records, lower-case digits"}
ends = {"": "CR LF", "_lf": "LF", "_crcrlf": "CR CR LF"}
print(f"Medians of {rounds} rounds of {runs} runs (hyperfine), peak resident memory (/usr/bin/time -v)\n")
for name in (i[:-4] for i in inputs):
    base, end = name.split("_")[0], name[len(name.split("_")[0]):]
    m = medians(name)
    rss = {}
    for line in open(name + ".rss"):
        cmd, kib = line.rsplit(" ", 1)
        rss[{"wc": "wc -l"}.get(os.path.basename(cmd), os.path.basename(cmd))] = int(kib) / 1024
    size = os.path.getsize(name + ".hex") / 1e6
    k = m["kestrin"]
    floors = m["cat (read floor)"] + m["cp (write floor)"]
    print(f"{name}.hex: {size:.0f} MB, {what[base]}, {ends[end]} line ends\n")
    print("| command | median | time / kestrin's | peak memory |")
    print("|---|---|---|---|")
    for cmd, t in m.items():
        mem = f"{rss[cmd]:.1f} MiB" if cmd in rss else ""
        ratio = "-" if cmd == "kestrin" else f"{t / k:.2f}"
        shown = cmd.replace("|", "\\|")
        print(f"| {shown} | {t * 1000:.0f} ms | {ratio} | {mem} |")
    # The floors first: their ratios travel between machines, the peers' less.
    print(f"\nkestrin / (read floor + write floor) = {k / floors:.2f}; "
          f"kestrin / channel_floor = {k / m['channel_floor']:.2f}; kestrin / wc -l = {k / m['wc -l']:.1f}; "
          f"cat file | kestrin - / its pipe floor = {m['cat file | kestrin -'] / m['cat file | cat (pipe floor)']:.2f}; "
          f"rebuild / clean = {m['kestrin, rebuild'] / k:.2f}; < file / file = {m['kestrin - < file'] / k:.2f}; "
          f"cat file | / file = {m['cat file | kestrin -'] / k:.2f}; objcopy / kestrin = {m['objcopy'] / k:.1f}\n")
for name in ("big", "small"):
    with open(f"{name}.rebuild.json") as f:
        t = {r["command"]: r["times"] for r in json.load(f)["results"]}
    fresh = statistics.median(t["fresh"])
    print(f"Rebuild of {name}.hex, 20 runs: median {statistics.median(t['rebuild']) / fresh:.2f} times a fresh "
          f"conversion's ({fresh * 1000:.0f} ms), the worst {max(t['rebuild']) / fresh:.2f} times")
scaling = medians("big4")
k1, k4 = scaling["kestrin, big"], scaling["kestrin, big4"]
print(f"Scaling: big4.hex ({os.path.getsize('big4.hex') / 1e6:.0f} MB) takes {k4 * 1000:.0f} ms, "
      f"{k4 / k1:.2f} times big.hex (linear would be 4.00)")
print(f"CR CR LF against LF: {medians('big_crcrlf')['kestrin'] / medians('big_lf')['kestrin']:.2f} times")
PY
echo
"$root/bench/instructions.sh" "$kestrin"
"$root/bench/fbinary_many.sh" "$(dirname "$kestrin")/../fbinary/fbinary"
