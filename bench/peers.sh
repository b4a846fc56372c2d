#!/usr/bin/env bash
# The default run (ExchangeRate.txt, default settings, 3,031 evaluations) on the default path,
# on the plain path (--plain) and as the numpy script bench/peer_numpy.py, alternating the three
# ROUNDS times (default 5); prints the median wall time of each, the ratios and the load.
#   usage: bench/peers.sh [build dir] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
batch=$(realpath "${1:-$root/build}/cli/gorva-batch")
rounds=${2:-5}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp "$root/examples/ExchangeRate.txt" "$work/"
cd "$work"
wall() { local s=$EPOCHREALTIME; "$@" > /dev/null; awk -v s="$s" -v e="$EPOCHREALTIME" 'BEGIN { print e - s }'; }
echo "load before: $(uptime)"
fast=() plain=() numpy=()
for ((i = 0; i < rounds; ++i)); do
  fast+=("$(wall "$batch" --seed 1000)")
  plain+=("$(wall "$batch" --seed 1000 --plain)")
  numpy+=("$(wall /usr/bin/python3 "$root/bench/peer_numpy.py" ExchangeRate.txt)")
done
/usr/bin/python3 - "${fast[*]}" "${plain[*]}" "${numpy[*]}" <<'PY'
import statistics, sys
f, p, n = (statistics.median(map(float, a.split())) for a in sys.argv[1:4])
print(f"median wall: default {f*1000:.0f} ms, plain {p*1000:.0f} ms, numpy {n*1000:.0f} ms")
print(f"default path: {p/f:.1f}x faster than plain, {n/f:.1f}x faster than numpy")
PY
echo "load after: $(uptime)"
