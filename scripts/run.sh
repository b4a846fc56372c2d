#!/usr/bin/env bash
# Installs what is missing, builds, and opens the GORVA window with examples/ as working
# directory, so that OK runs at once on ExchangeRate.txt. BUILD_DIR chooses the build folder
# (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "gorva: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "On a machine without a screen, run it under a virtual display: xvfb-run -a scripts/run.sh" >&2
  echo "(xvfb-run comes with the Debian package xvfb)." >&2
  exit 2
fi

scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target gorva
program="$(cd "$build" && pwd)/ui/gorva"
cd examples
exec "$program"
