#!/usr/bin/env bash
# Runs the checks of the forecast, the linearity test and the threshold intervals (fixed seeds) and prints the machine load
# beside them. BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake --build "$build" --target stats_check
uptime
"$build/bench/stats_check" time 499
"$build/bench/stats_check" calibration 1000
"$build/bench/stats_check" size 300 199
"$build/bench/stats_check" power 300 199
"$build/bench/stats_check" threshold 200 450
"$build/bench/stats_check" threshold 200 1000
"$build/bench/stats_check" ratio 2000 450
"$build/bench/stats_check" bootstrap 100 450 199
uptime
