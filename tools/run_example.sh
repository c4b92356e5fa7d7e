#!/usr/bin/env bash
# Sets up a release build and runs the bundled example project headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh release
exec build/release/bin/zavel --path examples/hello "$@"
