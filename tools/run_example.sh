#!/usr/bin/env bash
# Sets up a release build and runs the bundled example project headless: one
# frame with verbose start-up output. The example has no main scene yet, so the
# run passes "--" as a game argument, which lets start-up go on to the main loop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh release
exec build/release/bin/zavel --path examples/hello --verbose --quit -- "$@"
