#!/usr/bin/python3
"""The peer of a default GORVA run, scripted the way an analyst would with numpy: 3,031 fits
(30 chromosomes x 101 generations + 1) of continuous threshold models on the first 450 returns
of ExchangeRate.txt, each with 1 to 3 thresholds at random sample values (every regime holding
at least 30 observations), the hinge design of every order p = 1..4 solved by
numpy.linalg.lstsq, the order search stopping at the first order whose AIC does not improve
(Relative), and the fitness exp(-NAIC / 100) from the one-step residuals."""
import sys
import numpy as np

def design(x, r, p, first, d=1):
    z = x[first - d:len(x) - d]
    hinges = np.maximum(z[:, None] - r[None, :-1], 0.0)          # max(z - r_m, 0), m = 0..R-1
    regime = np.minimum(np.searchsorted(r[1:-1], z, side="left"), len(r) - 2)
    dummies = (regime[:, None] == np.arange(len(r) - 1)[None, :]).astype(float)
    cols = [dummies]
    for k in range(1, p + 1):
        lag = x[first - k:len(x) - k]
        cols.append(lag[:, None])
        cols.append(hinges * lag[:, None])
    return np.hstack(cols), regime

def fitness(x, r, p_max=4, first=4):
    y = x[first:]
    best_aic, best = np.inf, None
    for p in range(1, p_max + 1):
        X, regime = design(x, r, p, first)
        if np.bincount(regime, minlength=len(r) - 1).min() < 30:
            return 0.0
        beta, *_ = np.linalg.lstsq(X, y, rcond=None)
        ssr = float(np.sum((y - X @ beta) ** 2))
        aic = len(y) * np.log(ssr / len(y)) + 2 * X.shape[1]
        if aic < best_aic:
            best_aic, best = aic, (p, beta, X)
        else:
            break
    p, beta, X = best
    e = y - X @ beta
    v = np.sum(e ** 2) / (len(x) - first)
    k = int(np.sum(np.abs(beta) > 1e-6))
    naic = ((len(x) - first) * np.log(v) + 2 * k) / (len(x) - first)
    return float(np.exp(-naic / 100))

def main():
    path = sys.argv[1]
    x = np.loadtxt(path)[:450]
    rng = np.random.default_rng(1)
    s = np.sort(x)
    best = 0.0
    for _ in range(30 * 101 + 1):
        k = rng.integers(1, 4)
        pos = np.sort(rng.choice(np.arange(30, 420), size=k, replace=False))
        r = np.concatenate(([s[0]], s[pos], [s[-1]]))
        best = max(best, fitness(x, r))
    print(f"{best:.6f}")

if __name__ == "__main__":
    main()
