#!/usr/bin/env bash
# Sets up a release build and runs the bundled example project headless: its main
# scene loads, prints its tree when ready and runs one frame (--quit), with the
# verbose start-up lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh release
exec build/release/bin/zavel --path examples/hello --verbose --quit "$@"
