#!/usr/bin/env bash
# Runs the simulation checks of the model choices (fixed seeds) and prints the machine load beside
# them. BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target selection_check
uptime
"$build/bench/selection_check" garch 200 199
"$build/bench/selection_check" regimes 100 199
"$build/bench/selection_check" delay 40
uptime
