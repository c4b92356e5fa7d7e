#!/usr/bin/env bash
# Builds the release benchmarks and runs them all (or those matching $1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh bench
for b in build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}"
done
