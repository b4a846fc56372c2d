#!/usr/bin/env bash
# Runs gorva-batch on every series file given, in parallel with GNU parallel, and prints one JSON
# line per series, in the order of the files. Each series runs in a folder of its own,
# OUT/<name>/, where its result files stay, so independent runs never collide.
#   usage: scripts/run-many.sh OUT SERIES... [-- gorva-batch arguments]
# GORVA_BATCH chooses the program (default: build/cli/gorva-batch); PARALLEL_ARGS adds options
# of parallel, for example "--sshlogin 4/host1,4/host2,: --workdir ." for other machines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
batch=$(realpath "${GORVA_BATCH:-$root/build/cli/gorva-batch}")
out=$1; shift
series=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do series+=("$(realpath "$1")"); shift; done
[ "${1:-}" = "--" ] && shift
mkdir -p "$out"
out=$(realpath "$out")
export GORVA_BATCH_BIN="$batch" GORVA_OUT="$out"
# shellcheck disable=SC2086
parallel --will-cite --keep-order --halt never ${PARALLEL_ARGS:-} \
  'd="$GORVA_OUT/{/.}"; mkdir -p "$d"; "$GORVA_BATCH_BIN" --workdir "$d" --json --set course_file={} '"$(printf '%q ' "$@")"' | tr -d "\n"; echo' \
  ::: "${series[@]}"
