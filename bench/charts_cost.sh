#!/usr/bin/env bash
# The cost of --charts on a long series: the CPU time gorva-batch and its chart helper spend on the
# charts (a run with --charts less the same run without), for 10,000 and 100,000 values, the two
# sizes alternated, medians of the repetitions. Long lines and scatters are drawn thinned, so the
# 100,000-value charts should cost at most about three times the 10,000-value ones.
#   usage: bench/charts_cost.sh GORVA_BATCH [REPETITIONS]   (needs python3)
set -euo pipefail
batch=$(realpath "$1")
reps=${2:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
echo "load: $(uptime)"
python3 - "$batch" "$reps" <<'PY'
import os, random, resource, statistics, subprocess, sys

batch, reps = sys.argv[1], int(sys.argv[2])
rng = random.Random(2026)
sizes = [10_000, 100_000]
for n in sizes:
    x, values = 0.0, []
    for _ in range(n + 100):
        x = (0.6 * x if x < 0 else -0.4 * x) + rng.gauss(0, 1)
        values.append(x)
    with open(f"s{n}.txt", "w") as f:
        f.write("\n".join(repr(v) for v in values) + "\n")

def cpu(args):
    """CPU seconds of a run and the processes it waited for."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

costs = {n: [] for n in sizes}
for r in range(reps):
    for n in sizes:
        args = [batch, "--seed", "1", "--set", f"course_file=s{n}.txt", "--set", f"n_observations={n}",
                "--set", "n_predictions=100", "--set", "max_ar_order=2", "--set", "n_iterations=2",
                "--set", "n_chromosomes=4", "--set", "max_regimes=2"]
        plain = cpu(args)
        charts = cpu(args + ["--charts", f"charts{n}"])
        costs[n].append(charts - plain)
for n in sizes:
    print(f"{n:>7} values: charts cost {statistics.median(costs[n]):.2f} s CPU (median of {reps}; "
          + ", ".join(f"{c:.2f}" for c in costs[n]) + ")")
ratio = statistics.median(costs[sizes[1]]) / statistics.median(costs[sizes[0]])
print(f"ratio 100,000 / 10,000: {ratio:.2f} (target at most 3)")
PY
