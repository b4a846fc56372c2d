#!/usr/bin/env bash
# Runs the simulation check of the out-of-sample comparison (--evaluate; fixed seeds) and prints
# the machine load beside it. BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target evaluation_check
uptime
"$build/bench/evaluation_check" "${1:-1000}"
uptime
