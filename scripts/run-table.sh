#!/usr/bin/env bash
# Runs a table of gorva-batch --json settings (both roads, every constant option, both criteria,
# both fitness kinds, delay above the order), each in a fresh folder holding the example series,
# and keeps the JSON and the result files of each in OUT/<case>/. Comparing two such folders with
# `diff -r` shows whether a change altered any output.
#   usage: scripts/run-table.sh GORVA_BATCH OUT [extra gorva-batch arguments...]
set -euo pipefail
batch=$(realpath "$1"); out=$2; shift 2
examples=$(realpath "$(dirname "$0")/../examples")
lynx="--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set min_obs=20"
cases=(
  "search_default|--seed 1000 --set n_iterations=20"
  "search_remove_mean|--seed 7 --set n_iterations=10 --set constant_option=-1"
  "search_no_constant|--seed 8 --set n_iterations=10 --set constant_option=0"
  "search_unique_constant|--seed 9 --set n_iterations=10 --set constant_option=1"
  "search_absolute|--seed 10 --set n_iterations=10 --set criterion=0"
  "search_mse|--seed 11 --set n_iterations=10 --set fitness_kind=1"
  "search_lynx_delay3|--seed 12 $lynx --set delay=3 --set max_ar_order=2 --set n_iterations=15"
  "search_lynx_4reg|--seed 13 $lynx --set max_regimes=4 --set max_ar_order=3 --set n_iterations=15 --set n_chromosomes=20"
  "search_noprint|--seed 14 --set n_iterations=5 --set print_flag=1"
  "user_lynx_delay2|$lynx --set max_ar_order=1 --set delay=2 --set select_model=0 --set n_thresholds=1 --set user_thresholds=2.8668778143375002"
  "user_lynx_2thr_abs|$lynx --set max_ar_order=3 --set delay=1 --set select_model=0 --set n_thresholds=2 --set user_thresholds=2.58994960132571,3.32817566143832 --set criterion=0"
  "user_lynx_mse_nc|$lynx --set max_ar_order=2 --set delay=2 --set select_model=0 --set n_thresholds=1 --set user_thresholds=2.8668778143375002 --set fitness_kind=1 --set constant_option=0"
  "user_lynx_unique|$lynx --set max_ar_order=2 --set delay=1 --set select_model=0 --set n_thresholds=1 --set user_thresholds=2.8668778143375002 --set constant_option=1"
  "user_lynx_removemean|$lynx --set max_ar_order=2 --set delay=1 --set select_model=0 --set n_thresholds=1 --set user_thresholds=2.8668778143375002 --set constant_option=-1"
)
mkdir -p "$out"
for c in "${cases[@]}"; do
  name=${c%%|*}; args=${c#*|}
  dir="$out/$name"; rm -rf "$dir"; mkdir -p "$dir/work"
  cp "$examples"/*.txt "$dir/work/"
  # shellcheck disable=SC2086
  (set +e; cd "$dir/work" && { "$batch" --json $args "$@" > ../stdout.json 2> ../stderr.txt; echo $? > ../exit_code; })
  rm "$dir/work/ExchangeRate.txt" "$dir/work/LynxCanadian.txt"
done
