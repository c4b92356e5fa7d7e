#!/usr/bin/env bash
# Sets up the sanitizer build and runs every test: unit, end-to-end and fuzz-corpus replays.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test
cd build/test
ctest -j "$(nproc)" --output-on-failure --timeout 600 "$@"
