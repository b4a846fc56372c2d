#!/usr/bin/env bash
# How often the genetic search finds the best model: for each setting, runs gorva-batch
# --exhaustive once (the optimum over every candidate with at most max_regimes - 1 thresholds, up
# to three) and the genetic
# search with SEEDS seeds at its default generations, and prints how many seeds reached the
# optimum (the same fitness to the last bit), the largest fitness gap, that gap in the criterion
# the fitness is made of (NAIC = -100 ln(fitness) with the default adjusting constant 100, or
# MSE = -ln(fitness) - 1 under fitness MSE) and the thresholds found.
# The genetic search runs with the same max_regimes, so the exhaustive optimum bounds it.
# The seeds are 1000, 2000, ...: the first generation restarts the generator at seed + 1, seed + 2,
# ... for its draws, so neighbouring seeds would share most of their first generation.
#   usage: bench/search_quality.sh [GORVA_BATCH] [SEEDS]
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
batch=$(realpath "${1:-$root/build/cli/gorva-batch}")
seeds=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/*.txt "$work/"

lynx="--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set min_obs=20"
lynx="$lynx --set delay=2 --set max_ar_order=2"
# name|criterion (NAIC or MSE)|gorva-batch arguments
settings=(
  "ExchangeRate, max_regimes 2|NAIC|--set max_regimes=2"
  "ExchangeRate, max_regimes 3|NAIC|--set max_regimes=3"
  "ExchangeRate, max_regimes 4|NAIC|--set max_regimes=4"
  "ExchangeRate, max_regimes 2, fitness MSE|MSE|--set max_regimes=2 --set fitness_kind=1"
  "Lynx, max_regimes 2|NAIC|$lynx --set max_regimes=2"
  "Lynx, max_regimes 3|NAIC|$lynx --set max_regimes=3"
  "Lynx, max_regimes 4|NAIC|$lynx --set max_regimes=4"
)

# The value of the first "key": line of a gorva-batch --json output on standard input.
value() { sed -n "s/^ *\"$1\": \(.*\)$/\1/p" | head -1 | sed 's/,$//'; }

run() {  # arguments for gorva-batch; prints its JSON
  # shellcheck disable=SC2086
  (cd "$work" && "$batch" --json "$@")
}

uptime
printf '%-42s %10s %20s %-26s %7s %10s %s\n' setting candidates optimum thresholds reached "max gap" "in criterion"
for s in "${settings[@]}"; do
  name=${s%%|*}
  rest=${s#*|}
  criterion=${rest%%|*}
  read -r -a args <<< "${rest#*|}"
  exhaustive=$(run "${args[@]}" --exhaustive)
  optimum=$(value best_fitness <<< "$exhaustive")
  candidates=$(value candidates <<< "$exhaustive")
  thresholds=$(value thresholds <<< "$exhaustive")
  reached=0
  gap=0
  found=()
  for seed in $(seq 1 "$seeds"); do
    genetic=$(run "${args[@]}" --seed $((seed * 1000)))
    best=$(value best_fitness <<< "$genetic")
    found+=("$(value thresholds <<< "$genetic")")
    [ "$best" = "$optimum" ] && reached=$((reached + 1))
    gap=$(awk -v o="$optimum" -v b="$best" -v g="$gap" 'BEGIN { d = o - b; if (d < 0) { print "ABOVE"; exit }
                                                         printf "%.17g", (d > g ? d : g) }')
    if [ "$gap" = ABOVE ]; then
      echo "seed $seed: the genetic search ($best) beat the exhaustive optimum ($optimum)" >&2
      exit 1
    fi
  done
  scale=$([ "$criterion" = NAIC ] && echo 100 || echo 1)
  in_criterion=$(awk -v o="$optimum" -v g="$gap" -v s="$scale" 'BEGIN { printf "%.3g", s * (log(o) - log(o - g)) }')
  uptime
printf '%-42s %10s %20s %-26s %4d/%-2d %10.3g %s %s\n' "$name" "$candidates" "$optimum" "$thresholds" \
    "$reached" "$seeds" "$gap" "$in_criterion" "$criterion"
  printf '  thresholds found by the genetic search: %s\n' "$(printf '%s\n' "${found[@]}" | sort | uniq -c |
    sort -rn | awk '{ c = $1; $1 = ""; printf "%s%s x%d", (NR > 1 ? ", " : ""), substr($0, 2), c }')"
done
