#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) and runs each for a bounded time, starting from the committed
# seeds and past findings. Any crash, sanitizer report, leak, timeout or
# violated property fails the script; the input is left in build/fuzz/findings.
#
#   bash scripts/fuzz.sh            # 60 seconds per target
#   FUZZ_SECONDS=10 bash scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

findings=build/fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"
status=0
# target, longest input: a line holds at most 1023 characters; the assembler
# and the reader get room for several segments. A conversion holds at most
# one segment of under half the input size, so memory stays far below the limit.
# diff and sum get segments longer than the 4096-byte chunk they read in, and
# the model's map of one entry per address stays small.
for entry in decode_line:4096 ihex_read:65536 fbinary_reader:65536 image_diff_sum:16384; do
  target="${entry%%:*}"
  max_len="${entry##*:}"
  work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target, $seconds s"
  log="$findings/$target.log"
  rc=0
  seeds=("fuzz/corpus/$target")
  [ -d "fuzz/regressions/$target" ] && seeds+=("fuzz/regressions/$target")
  "build/fuzz/fuzz/fuzz_$target" "$work" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/$target-" >"$log" 2>&1 || rc=$?
  grep -E '^(==[0-9]+==|SUMMARY|property violated|Done |stat::number_of_executed_units)' "$log" || true
  if [ "$rc" -ne 0 ] || compgen -G "$findings/$target-*" >/dev/null; then
    echo "FAIL: fuzz_$target (exit status $rc), see $log and:" "$findings/$target"-*
    status=1
  fi
done
exit "$status"
