#!/usr/bin/env python3
"""A notebook-style walk through the Python module: read, search, report, forecast, plot.

Run from the source folder after building:
    PYTHONPATH=build/python python3 docs/python_example.py [series.txt]
It saves gorva_example.png in the current folder (no display needed).
"""

import sys

import matplotlib

matplotlib.use("Agg")  # draw into files, no display
import matplotlib.pyplot as plt
import numpy as np

import gorva

# %% The series: a course file, or any 1-D array (numpy, pandas Series, list).
path = sys.argv[1] if len(sys.argv) > 1 else "examples/ExchangeRate.txt"
# The first 500 values: 450 to estimate, 50 held out (without n_observations the whole series is used).
x = gorva.read_series(path)[:500]

# %% The genetic search, seeded so that it can be repeated (gorva-batch --seed 1000 gives the
# same model). Settings are the names of gorva-batch --set.
model = gorva.search(x, seed=1000, max_ar_order=4)
print(model)
print("thresholds:", model.thresholds, "order:", model.order, "fitness:", model.fitness)

# %% The whole report, and the coefficient table with its standard errors.
print(model.summary())
se = model.standard_errors()
print("t values:\n", np.round(se["t_values"], 2))

# %% The same thresholds fitted again with another maximum order.
refit = gorva.fit(x, model.thresholds, max_ar_order=2)
print("refit AIC:", refit.aic, "against", model.aic)

# %% Another threshold variable: the lagged change x[t-d] - x[t-d-1] instead of the level x[t-d].
# (threshold_variable="column:NAME" takes another variable: from a table's column when x is the
# path of a CSV file, or given as threshold_values=...)
by_change = gorva.search(x, seed=1000, max_ar_order=4, threshold_variable="difference")
print("change as threshold variable:", by_change.thresholds, "AIC:", by_change.aic)

# %% Forecasts past the last value read, with 80 % and 95 % intervals.
f = model.forecast(12, paths=2000)

# %% The plot: the end of the series, the one-step fit (NaN before the first fitted row), the
# forecast fan. Observations are numbered from 1.
n = len(model.fitted)
series = model.series
start = max(0, len(series) - 150)
t = np.arange(1, len(series) + 1)
ahead = np.arange(f["origin"] + 1, f["origin"] + 1 + len(f["median"]))
fig, ax = plt.subplots(figsize=(9, 4))
ax.plot(t[start:], series[start:], color="black", lw=1, label="series")
fitted_t = np.arange(1, n + 1)
shown = fitted_t > start
ax.plot(fitted_t[shown], model.fitted[shown], color="tab:blue", lw=1, label="one-step fit")
ax.fill_between(ahead, f["lower95"], f["upper95"], color="tab:orange", alpha=0.25, label="95 %")
ax.fill_between(ahead, f["lower80"], f["upper80"], color="tab:orange", alpha=0.45, label="80 %")
ax.plot(ahead, f["median"], color="tab:red", lw=1.5, label="median forecast")
for r in model.thresholds:
    ax.axhline(r, color="grey", ls=":", lw=0.8)
ax.set_xlabel("observation")
ax.legend(loc="best", fontsize=8)
ax.set_title(f"{len(model.thresholds) + 1} regimes, order {model.order}")
fig.tight_layout()
fig.savefig("gorva_example.png", dpi=100)
print("saved gorva_example.png")

# %% The linearity test: sup F and its bootstrap p-value.
test = model.linearity_test(replications=99)
print(f"linearity test: sup F = {test['statistic']:.3f}, p = {test['p_value']:.3f}")
