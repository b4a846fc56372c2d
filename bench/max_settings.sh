#!/usr/bin/env bash
# Maximal settings (N = 1000, p_max = 20, 4 regimes, 300 chromosomes, 5,000 generations) on the
# default path against the plain path's cost per generation times 5,000, with Relative and with
# Absolute. The plain path is timed over a few generations only (a whole run takes hours).
#   usage: bench/max_settings.sh [build dir] [plain generations, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
batch=$(realpath "${1:-$root/build}/cli/gorva-batch")
plain_generations=${2:-5}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp "$root/examples/ExchangeRate.txt" "$work/"
cd "$work"
max="--seed 1 --set n_observations=1000 --set max_ar_order=20 --set max_regimes=4 --set n_chromosomes=300"
seconds() { /usr/bin/time -f "%e %M" "$@" > /dev/null 2> time.txt || { cat time.txt >&2; exit 1; }; tail -1 time.txt; }
echo "load before: $(uptime)"
for criterion in 1 0; do
  name=$([ $criterion = 1 ] && echo Relative || echo Absolute)
  # shellcheck disable=SC2086
  read -r plain_s plain_kb < <(seconds "$batch" --plain $max --set criterion=$criterion --set n_iterations=$((plain_generations - 1)))
  # shellcheck disable=SC2086
  read -r fast_s fast_kb < <(seconds "$batch" $max --set criterion=$criterion --set n_iterations=4999)
  python3 - "$name" "$plain_s" "$plain_generations" "$fast_s" "$fast_kb" <<'PY'
import sys
name, plain_s, gens, fast_s, fast_kb = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
per_gen = plain_s / gens
print(f"{name}: plain {per_gen:.3f} s per generation -> {per_gen*5000/3600:.2f} h for 5,000; "
      f"default path {fast_s:.1f} s for 5,000, peak {fast_kb/1024:.1f} MiB; ratio {per_gen*5000/fast_s:.0f}x")
PY
done
echo "load after: $(uptime)"
