#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in their own build folder and runs each for FUZZ_SECONDS seconds (default 60). The corpora grow
# in the build folder, seeded from fuzz/corpus/; a crashing input is left there as crash-*.
# FUZZ_BUILD_DIR chooses the build folder (default: build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGORVA_FUZZ=ON -DGORVA_WERROR=ON -DGORVA_BUILD_UI=OFF -DGORVA_BUILD_BENCH=OFF
cmake --build "$build" -j2 --target fuzz_series fuzz_set
for target in series set; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  echo "fuzz_$target: ${seconds} s"
  "$build/fuzz/fuzz_$target" -dict="fuzz/$target.dict" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/" "$corpus"
done
