#!/usr/bin/env bash
# Rewrites the settings and options references in docs/guide.md, packaging/gorva-batch.1.in and
# r/man/gorva_analyse.Rd from the settings table (base/settings.cpp) and the catalogue of the
# options (analysis/catalogue.cpp), through the tests that hold them to it.
#   usage: scripts/update-settings-docs.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target gorva_tests
GORVA_UPDATE_DOCS=1 "$build/tests/gorva_tests" --gtest_filter=SettingsReference.DocumentsAgreeWithTheTable:OptionsReference.DocumentsAgreeWithTheCatalogue
