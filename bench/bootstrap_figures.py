#!/usr/bin/env python3
"""The bootstraps' figures in one sitting: CPU, wall time and peak memory of gorva-batch runs, as
ratios to a default run, with the load beside them.

    bench/bootstrap_figures.py NEW_GORVA_BATCH [OLD_GORVA_BATCH] [--quick]

- `--regime-tests 199` (max_regimes 4) on ExchangeRate: wall, CPU, peak MB;
- `--model-selection`: peak MB and CPU ratio to a default run;
- `--threshold-bootstrap 199` on the Lynx example and on ExchangeRate (three thresholds): ratio
  to a default run of the same settings; N = 5000, B = 49: wall;
- at 10,000 and 100,000 values `--linearity-test 99` and `--regime-tests 49 --set max_regimes=2`:
  CPU (against OLD_GORVA_BATCH when given, runs alternated) and the growth exponent;
- `--charts`: ratio to a default run;
- the 1-v-2 regime test (B = 199) against the numpy peer (bench/peer_numpy.py --regime-test) at
  N = 450 and N = 10,000.

The machine is shared: only ratios of runs taken in one sitting mean something; the load average
is printed before and after. `--quick` leaves out the longest runs (the 100,000 values, the
numpy peer at 10,000).
"""
import math
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"


def load():
    return " ".join(f"{v:.1f}" for v in os.getloadavg())


def measure(program, args, folder):
    """(CPU seconds, wall seconds, peak MB) of one run."""
    start = time.monotonic()
    proc = subprocess.Popen([program, *args], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) not in (0, 4):
        raise SystemExit(f"{program} {' '.join(args)} failed with {status}")
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024.0


def median_of(program, args, folder, runs):
    rows = [measure(program, args, folder) for _ in range(runs)]
    return tuple(statistics.median(r[i] for r in rows) for i in range(3))


def write_series(path, n, seed):
    """A two-regime threshold autoregression of n values (the lag coefficient bends at 0)."""
    rng = random.Random(seed)
    x, out = 0.0, []
    for _ in range(n):
        x = 0.1 + (0.5 - 0.6 * max(x, 0.0)) * x + rng.gauss(0.0, 1.0)
        out.append(f"{x:.10f}")
    path.write_text("\n".join(out) + "\n")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    quick = "--quick" in sys.argv
    if not args:
        raise SystemExit(__doc__)
    new = str(pathlib.Path(args[0]).resolve())
    old = str(pathlib.Path(args[1]).resolve()) if len(args) > 1 else None
    folder = pathlib.Path(tempfile.mkdtemp(prefix="gorva-bootstrap-"))
    for f in EXAMPLES.glob("*.txt"):
        shutil.copy(f, folder)
    print(f"load before: {load()}  (cores: {os.cpu_count()})")
    seed = ["--seed", "1"]
    lynx = ["--set", "course_file=LynxCanadian.txt", "--set", "n_observations=100", "--set", "n_predictions=14",
            "--set", "min_obs=20"]

    default = median_of(new, seed, folder, 5)
    print(f"default run (ExchangeRate): {default[0]:.3f} s CPU")

    cpu, wall, peak = measure(new, seed + ["--regime-tests", "199"], folder)
    print(f"--regime-tests 199, max_regimes 4: {wall:.1f} s wall, {cpu:.1f} s CPU, {peak:.0f} MB peak")

    cpu, wall, peak = measure(new, seed + ["--model-selection"], folder)
    print(f"--model-selection: {cpu / default[0]:.1f}x a default run ({cpu:.2f} s CPU), {peak:.0f} MB peak")

    lynx_default = median_of(new, seed + lynx, folder, 5)
    cpu, wall, peak = measure(new, seed + lynx + ["--threshold-bootstrap", "199"], folder)
    print(f"--threshold-bootstrap 199, Lynx: {cpu / lynx_default[0]:.1f}x a default run ({cpu:.2f} s CPU)")
    three = ["--exhaustive", "--set", "max_regimes=4"]
    three_default = median_of(new, seed + three, folder, 3)
    cpu, wall, peak = measure(new, seed + three + ["--threshold-bootstrap", "199"], folder)
    print(f"--threshold-bootstrap 199, ExchangeRate (three thresholds): {cpu / three_default[0]:.1f}x its run "
          f"({cpu:.2f} s CPU)")

    write_series(folder / "long5000.txt", 5100, 3)
    n5000 = ["--set", "course_file=long5000.txt", "--set", "n_observations=5000", "--set", "n_predictions=50"]
    cpu, wall, peak = measure(new, seed + n5000 + ["--threshold-bootstrap", "49"], folder)
    print(f"--threshold-bootstrap 49 at N = 5000: {wall:.1f} s wall ({cpu:.1f} s CPU)")

    sizes = [10000] if quick else [10000, 100000]
    for n in sizes:
        write_series(folder / f"long{n}.txt", n + 50, 5)
    for name, extra in (("--linearity-test 99", ["--linearity-test", "99"]),
                        ("--regime-tests 49 --set max_regimes=2", ["--regime-tests", "49", "--set", "max_regimes=2"])):
        got = {}
        for n in sizes:
            big = ["--set", f"course_file=long{n}.txt", "--set", f"n_observations={n}", "--set", "n_predictions=50",
                   "--set", "n_chromosomes=10", "--set", "n_iterations=5"]
            runs = []
            for _ in range(1 if n >= 100000 else 3):
                runs.append(("new", measure(new, seed + big + extra, folder)[0]))
                if old:
                    runs.append(("old", measure(old, seed + big + extra, folder)[0]))
            got[n] = statistics.median(c for who, c in runs if who == "new")
            line = f"{name} at N = {n}: {got[n]:.2f} s CPU"
            if old:
                was = statistics.median(c for who, c in runs if who == "old")
                line += f", before {was:.2f} s ({got[n] / was:.2f}x)"
            print(line)
        if len(sizes) == 2:
            print(f"  growth 10,000 -> 100,000: N^{math.log(got[100000] / got[10000]) / math.log(10):.2f}")

    cpu, wall, peak = measure(new, seed + ["--charts"], folder)
    print(f"--charts: {cpu / default[0]:.1f}x a default run ({cpu:.2f} s CPU)")

    peer = HERE / "peer_numpy.py"
    for n in ([450] if quick else [450, 10000]):
        if n == 450:
            course = ["--set", "course_file=ExchangeRate.txt", "--set", "n_observations=450"]
            peer_args = [str(folder / "ExchangeRate.txt"), "450"]
        else:
            course = ["--set", "course_file=long10000.txt", "--set", "n_observations=10000", "--set", "n_predictions=50"]
            peer_args = [str(folder / "long10000.txt"), "10000"]
        test = seed + course + ["--exhaustive", "--set", "max_regimes=2", "--regime-tests", "199"]
        fit_only = seed + course + ["--exhaustive", "--set", "max_regimes=2"]
        ours = measure(new, test, folder)[0] - measure(new, fit_only, folder)[0]
        b_run = "199" if n == 450 else "3"
        said = subprocess.run(["/usr/bin/python3", str(peer), "--regime-test", *peer_args, "199", b_run], cwd=folder,
                              check=True, capture_output=True, text=True).stdout
        theirs = float(said.rsplit(":", 1)[1].split()[0])  # its CPU, projected to B = 199
        print(f"1-v-2 regime test, B = 199, N = {n}: GORVA {ours:.2f} s CPU, numpy peer {theirs:.2f} s "
              f"({theirs / max(ours, 1e-9):.1f}x)")

    print(f"load after: {load()}")
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
