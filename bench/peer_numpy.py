#!/usr/bin/python3
"""The peer of a default GORVA run, scripted the way an analyst would with numpy: 3,031 fits
(30 chromosomes x 101 generations + 1) of continuous threshold models on the first 450 returns
of ExchangeRate.txt, each with 1 to 3 thresholds at random sample values (every regime holding
at least 30 observations), the hinge design of every order p = 1..4 solved by
numpy.linalg.lstsq, the order search stopping at the first order whose AIC does not improve
(Relative), and the fitness exp(-NAIC / 100) from the one-step residuals.

    peer_numpy.py --regime-test FILE N B [B_RUN]

The 1-v-2 regime test as the textbook gives it, on the first N values of FILE: H0 the single-regime
model (every lag coefficient linear in z = x[t-1]) at order p (AIC over 1..4), H1 two regimes at
the same order with the threshold at every sample value that leaves at least 30 rows in each
regime; F = ((SSR0 - SSR1) / q) / (SSR1 / (rows - k1)) with SSR1 the lowest over the candidates,
each fitted by numpy.linalg.lstsq; its p-value from B series of the fitted H0 driven by its
centred residuals drawn with replacement. With B_RUN < B only B_RUN series are drawn and the time
of B is projected from them (printed)."""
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

def ssr_of(X, y):
    beta, *_ = np.linalg.lstsq(X, y, rcond=None)
    e = y - X @ beta
    return float(e @ e), beta

def lowest_two_regime_ssr(x, p, first, min_obs=30):
    z = np.sort(x[first - 1:len(x) - 1])
    best = np.inf
    y = x[first:]
    for j in range(min_obs, len(z) - min_obs):
        if z[j - 1] == z[j]:
            continue  # the same split as the value before
        r = np.array([z[0], z[j - 1], z[-1]])
        X, regime = design(x, r, p, first)
        if np.bincount(regime, minlength=2).min() < min_obs:
            continue
        best = min(best, ssr_of(X, y)[0])
    return best

def regime_test(path, n, B, b_run):
    import time
    x = np.loadtxt(path)[:n]
    first = 4
    y = x[first:]
    lo, hi = x.min(), x.max()
    one = np.array([lo, hi])
    start = time.process_time()
    # H0's order by AIC, stopping at the first order that does not improve.
    best_aic, p = np.inf, 1
    for q in range(1, 5):
        X, _ = design(x, one, q, first)
        ssr, _ = ssr_of(X, y)
        aic = len(y) * np.log(ssr / len(y)) + 2 * X.shape[1]
        if aic < best_aic:
            best_aic, p = aic, q
        else:
            break
    X0, _ = design(x, one, p, first)
    ssr0, beta0 = ssr_of(X0, y)
    ssr1 = lowest_two_regime_ssr(x, p, first)
    q_cols = p + 1
    df = len(y) - (X0.shape[1] + q_cols)
    F = ((ssr0 - ssr1) / q_cols) / (ssr1 / df)
    data_time = time.process_time() - start
    e = y - X0 @ beta0
    e = e - e.mean()
    rng = np.random.default_rng(1)
    exceed = 0
    for _ in range(b_run):
        s = x.copy()
        for t in range(first, n):
            zt = s[t - 1]
            row = [1.0]
            for k in range(1, p + 1):
                row += [s[t - k], (zt - lo) * s[t - k]]
            s[t] = float(np.dot(beta0, row)) + e[rng.integers(len(e))]
        sy = s[first:]
        Xs, _ = design(s, np.array([s.min(), s.max()]), p, first)
        s0, _ = ssr_of(Xs, sy)
        s1 = lowest_two_regime_ssr(s, p, first)
        exceed += ((s0 - s1) / q_cols) / (s1 / df) >= F
    spent = time.process_time() - start
    print(f"F = {F:.6f}, p-value ({b_run} series) = {(1 + exceed) / (b_run + 1):.4f}, "
          f"{spent:.2f} s CPU, projected for B = {B}: {data_time + (spent - data_time) * B / max(b_run, 1):.2f} s")

def main():
    if sys.argv[1] == "--regime-test":
        n, B = int(sys.argv[3]), int(sys.argv[4])
        regime_test(sys.argv[2], n, B, int(sys.argv[5]) if len(sys.argv) > 5 else B)
        return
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
