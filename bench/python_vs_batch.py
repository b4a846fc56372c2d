#!/usr/bin/env python3
"""The cost of a search from Python against the same search in gorva-batch.

    PYTHONPATH=build/python python3 bench/python_vs_batch.py [--rounds 9] [--batch build/cli/gorva-batch]

Alternates the sides in one run and reports medians and the load average. Three timings of
the same seeded search (examples/ExchangeRate.txt, the first-run settings, --set values from
--set NAME=VALUE):
  batch    gorva-batch --seed S --json as a process (start, read, search, report, files)
  call     gorva.search(x, seed=S) in this interpreter (the series already read)
  process  python3 -c "import gorva; gorva.search(gorva.read_series(...), seed=S)" as a process
The ratios call/batch and process/batch are printed; the models are checked to be the same.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import gorva

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--rounds", type=int, default=9)
    p.add_argument("--batch", default=str(ROOT / "build" / "cli" / "gorva-batch"))
    p.add_argument("--seed", type=int, default=1000)
    p.add_argument("--set", action="append", default=["n_iterations=300"], metavar="NAME=VALUE")
    a = p.parse_args()
    settings = dict(s.split("=", 1) for s in a.set)

    with tempfile.TemporaryDirectory() as work:
        shutil.copy(ROOT / "examples" / "ExchangeRate.txt", work)
        path = os.path.join(work, "ExchangeRate.txt")
        x = gorva.read_series(path)
        batch_cmd = [a.batch, "--seed", str(a.seed), "--json", "--workdir", work]
        for name, value in settings.items():
            batch_cmd += ["--set", f"{name}={value}"]
        kwargs = ", ".join(f"{k}={v!r}" for k, v in settings.items())
        process_cmd = [sys.executable, "-c",
                       f"import gorva; gorva.search(gorva.read_series({path!r}), seed={a.seed}, {kwargs})"]

        def batch():
            out = subprocess.run(batch_cmd, capture_output=True, text=True, check=True).stdout
            return json.loads(out)["model"]

        def call():
            return gorva.search(x, seed=a.seed, **settings).to_dict()

        def process():
            subprocess.run(process_cmd, check=True, env=os.environ)

        if batch() != call():
            sys.exit("the models differ")
        times = {"batch": [], "call": [], "process": []}
        sides = [("batch", batch), ("call", call), ("process", process)]
        for r in range(a.rounds):
            for name, f in (sides if r % 2 == 0 else sides[::-1]):
                start = time.perf_counter()
                f()
                times[name].append(time.perf_counter() - start)
        med = {k: statistics.median(v) for k, v in times.items()}
        load = os.getloadavg()
        print(f"settings: {settings}, seed {a.seed}, {a.rounds} rounds alternating, "
              f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}, {os.cpu_count()} cores")
        for k in ("batch", "call", "process"):
            print(f"  {k:8s} median {med[k] * 1000:8.1f} ms  (min {min(times[k]) * 1000:.1f}, "
                  f"max {max(times[k]) * 1000:.1f})")
        print(f"  call/batch    {med['call'] / med['batch']:.3f}")
        print(f"  process/batch {med['process'] / med['batch']:.3f}")


if __name__ == "__main__":
    main()
