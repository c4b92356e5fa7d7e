#!/usr/bin/env bash
# Sets up a release build and runs the bundled example project headless: a small
# scripted game server (autoloaded singleton, scripted nodes, timers, signals) that
# runs for about a second and a half and quits by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh release
exec build/release/bin/zavel --path examples/hello "$@"
