#!/usr/bin/env python3
"""The best model, found: the figures of --refine, the exhaustive search and long series, each
as a ratio of CPU times measured in this one run, with the load average beside them.

1. --refine against the exhaustive search (max_regimes 4) on six series (ExchangeRate, lynx and
   four simulated threshold series of 300 to 450 values), ten seeds each: how many runs reach
   the exhaustive optimum (the same fitness to the last bit), and the median of the refined
   run's CPU (the genetic search and the refinement together) over the exhaustive run's CPU.
2. --exhaustive with three thresholds on ExchangeRate (default settings) against a default run
   (alternating, medians of REPEATS), and the exhaustive run's peak memory.
3. A simulated 100,000-value series (n_observations 99,000, n_predictions 1,000): a default
   genetic run, --exhaustive --set max_regimes=2 and --linearity-test 99, each against a default
   ExchangeRate run (alternating), with its peak memory.

CPU is user + system time of the gorva-batch process (both threads of the exhaustive search
count), peak memory its maximum resident set.

    usage: bench/best_model.py [GORVA_BATCH] [REPEATS]
"""

import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BATCH = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-release", "cli", "gorva-batch"))
REPEATS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SEEDS = [1000 * s for s in range(1, 11)]


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def timed(work, args):
    """gorva-batch --json ARGS in `work`: (JSON, CPU seconds, peak resident MiB)."""
    p = subprocess.Popen([BATCH, "--json"] + args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = p.stdout.read()
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise SystemExit(f"gorva-batch {' '.join(args)}: exit {code}: {err.decode()}")
    return json.loads(out), usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def simulate(path, n, seed, regimes, delay=1):
    """A threshold autoregression of n values: each regime (lower bound, constant, AR coefficients)."""
    rng = random.Random(seed)
    x = [0.0, 0.0]
    while len(x) < n + 200:
        z = x[-delay]
        c, phi = regimes[0][1], regimes[0][2]
        for lower, ci, phii in regimes:
            if z > lower:
                c, phi = ci, phii
        x.append(c + sum(a * x[-1 - k] for k, a in enumerate(phi)) + rng.gauss(0.0, 1.0))
    with open(path, "w") as f:
        f.write("\n".join(repr(v) for v in x[200:]) + "\n")


def main():
    work = tempfile.mkdtemp()
    try:
        for name in ("ExchangeRate.txt", "LynxCanadian.txt"):
            shutil.copy(os.path.join(ROOT, "examples", name), work)
        low = -float("inf")
        simulate(os.path.join(work, "sim_a.txt"), 350, 11, [(low, 0.5, [0.6]), (0.3, -0.4, [-0.3])])
        simulate(os.path.join(work, "sim_b.txt"), 400, 12, [(low, 0.8, [0.5]), (-0.5, 0.0, [-0.4]), (0.8, -0.6, [0.3])])
        simulate(os.path.join(work, "sim_c.txt"), 450, 13, [(low, 0.2, [0.4, 0.2]), (0.0, -0.3, [-0.2, 0.3])], delay=2)
        simulate(os.path.join(work, "sim_d.txt"), 300, 14, [(low, 0.0, [0.7]), (1.0, 0.5, [0.2])])
        simulate(os.path.join(work, "long.txt"), 100000, 15, [(low, 0.3, [0.5]), (0.2, -0.2, [-0.3])])

        lynx = ["--set", "course_file=LynxCanadian.txt", "--set", "n_observations=100", "--set", "n_predictions=14",
                "--set", "min_obs=20", "--set", "delay=2", "--set", "max_ar_order=2"]
        series = [
            ("ExchangeRate", []),
            ("lynx", lynx),
            ("sim_a 300+50", ["--set", "course_file=sim_a.txt", "--set", "n_observations=300"]),
            ("sim_b 350+50", ["--set", "course_file=sim_b.txt", "--set", "n_observations=350"]),
            ("sim_c 400+50", ["--set", "course_file=sim_c.txt", "--set", "n_observations=400", "--set", "delay=2"]),
            ("sim_d 250+50", ["--set", "course_file=sim_d.txt", "--set", "n_observations=250"]),
        ]
        print(BATCH)
        print("start:", load())

        print("\n1. --refine against --exhaustive, max_regimes 4, seeds", SEEDS[0], "to", SEEDS[-1])
        reached = 0
        ratios = []
        for name, args in series:
            args = args + ["--set", "max_regimes=4"]
            exhaustive, exhaustive_cpu, _ = timed(work, args + ["--exhaustive"])
            optimum = exhaustive["best_fitness"]
            here = 0
            here_ratios = []
            for seed in SEEDS:
                refined, cpu, _ = timed(work, args + ["--seed", str(seed), "--refine"])
                here += refined["fitness"] == optimum
                here_ratios.append(cpu / exhaustive_cpu)
            reached += here
            ratios += here_ratios
            print(f"  {name:14s} optimum {optimum!r:22s} exhaustive {exhaustive_cpu:7.2f} s CPU; reached {here}/10, "
                  f"refine/exhaustive CPU median {statistics.median(here_ratios):.4f} max {max(here_ratios):.4f}  ({load()})")
        print(f"  reached {reached}/{len(ratios)}; refine/exhaustive CPU median {statistics.median(ratios):.4f}, "
              f"max {max(ratios):.4f}  ({load()})")

        print(f"\n2. --exhaustive (three thresholds) on ExchangeRate against a default run, medians of {REPEATS}")
        default_cpu, exhaustive_cpu, peaks = [], [], []
        for _ in range(REPEATS):
            default_cpu.append(timed(work, ["--seed", "1"])[1])
            e, cpu, peak = timed(work, ["--exhaustive"])
            exhaustive_cpu.append(cpu)
            peaks.append(peak)
        d, e = statistics.median(default_cpu), statistics.median(exhaustive_cpu)
        print(f"  default {d:.3f} s, exhaustive {e:.2f} s CPU: ratio {e / d:.0f}x; exhaustive peak "
              f"{max(peaks):.1f} MiB  ({load()})")

        print(f"\n3. 100,000 values (n_observations 99000, n_predictions 1000) against a default ExchangeRate run")
        long = ["--set", "course_file=long.txt", "--set", "n_observations=99000", "--set", "n_predictions=1000"]
        for name, args in [("default genetic run", ["--seed", "1"]),
                           ("--exhaustive max_regimes 2", ["--exhaustive", "--set", "max_regimes=2"]),
                           ("--linearity-test 99", ["--seed", "1", "--linearity-test", "99"])]:
            base, cpu, peak = [], [], []
            for _ in range(REPEATS):
                base.append(timed(work, ["--seed", "1"])[1])
                _, c, m = timed(work, long + args)
                cpu.append(c)
                peak.append(m)
            b, c = statistics.median(base), statistics.median(cpu)
            print(f"  {name:28s} {c:8.2f} s CPU against {b:.3f} s: ratio {c / b:.0f}x; peak {max(peak):.1f} MiB  "
                  f"({load()})")
        print("\nend:", load())
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
