#!/usr/bin/env bash
# Rewrites the settings reference in docs/guide.md and packaging/gorva-batch.1.in from the
# settings table (base/settings.cpp), through the test that holds them to it.
#   usage: scripts/update-settings-docs.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target gorva_tests
GORVA_UPDATE_DOCS=1 "$build/tests/gorva_tests" --gtest_filter=SettingsReference.DocumentsAgreeWithTheTable
