#!/usr/bin/env bash
# Simulated series whose regimes follow another variable than the series' own lag, fitted by the
# exhaustive search with the lag and with that variable: the threshold should come out near 0.5
# and the fit should be better with the driving variable.
#   external: x[t] = (-0.6 + 3.2 max(w[t-1] - 0.5, 0)) x[t-1] + e[t], w uniform on [0, 1]
#   momentum: x[t] = 0.3 x[t-1] + 1.5 [x[t-1] - x[t-2] > 0.5] + e[t]
#   usage: bench/threshold_variable.sh GORVA_BATCH   (needs python3 with numpy)
set -euo pipefail
batch=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
python3 - <<'PY'
import numpy as np
rng = np.random.default_rng(2026)
T = 500
w = rng.uniform(0, 1, T)
x = np.zeros(T)
for t in range(1, T):
    x[t] = (-0.6 + 3.2 * max(w[t - 1] - 0.5, 0)) * x[t - 1] + rng.normal()
with open("external.csv", "w") as f:
    f.write("date,sales,price\n")
    for t in range(T):
        f.write(f"{2000 + t // 12}-{t % 12 + 1:02d},{x[t]!r},{w[t]!r}\n")
y = np.zeros(T)
e = rng.normal(0, 0.7, T)
for t in range(2, T):
    y[t] = 0.3 * y[t - 1] + (1.5 if y[t - 1] - y[t - 2] > 0.5 else 0) + e[t]
with open("momentum.csv", "w") as f:
    f.write("level\n")
    for t in range(T):
        f.write(f"{y[t]!r}\n")
PY
common=(--exhaustive --json --set n_observations=450 --set n_predictions=50 --set max_regimes=2
        --set max_ar_order=2 --set delay=1 --set min_obs=30)
show() {
  python3 -c 'import json, sys; m = json.load(sys.stdin)["model"]
print("%-9s %-13s threshold %s  AIC %.2f  fitness %.6f  hold-out MSE %.4f"
      % (sys.argv[1], sys.argv[2], m["thresholds"], m["aic"], m["fitness"], m["mse"]))' "$1" "$2"
}
for tv in lag column:price; do
  "$batch" "${common[@]}" --set course_file=external.csv --set column=sales --set constant_option=1 \
    --set threshold_variable=$tv | show external $tv
done
for tv in lag difference; do
  "$batch" "${common[@]}" --set course_file=momentum.csv --set column=level --set constant_option=2 \
    --set threshold_variable=$tv | show momentum $tv
done
