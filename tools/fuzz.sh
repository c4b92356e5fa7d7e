#!/usr/bin/env bash
# Runs every fuzz target (or the one named) for the given number of seconds each.
#   tools/fuzz.sh SECONDS [TARGET]
# New corpus entries land in tests/fuzz/corpus/TARGET; crashes in build/fuzz/crashes/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:?usage: tools/fuzz.sh SECONDS [TARGET]}"
bash tools/setup.sh fuzz
for f in build/fuzz/fuzz/fuzz_*; do
  name="$(basename "$f")"; name="${name#fuzz_}"
  [ -n "${2:-}" ] && [ "$2" != "$name" ] && continue
  mkdir -p "tests/fuzz/corpus/$name" "build/fuzz/crashes/$name"
  echo "== $name for ${secs}s"
  "$f" -max_total_time="$secs" -artifact_prefix="build/fuzz/crashes/$name/" -max_len=65536 \
    -rss_limit_mb=2048 "tests/fuzz/corpus/$name" || echo "!! $name found a failure (see build/fuzz/crashes/$name)"
done
