#!/usr/bin/env python3
"""CPU time of a default gorva-batch run, two builds side by side.

    bench/batch_cpu.py OLD_GORVA_BATCH NEW_GORVA_BATCH [RUNS]

Runs `gorva-batch --seed 1` on examples/ExchangeRate.txt with each program in turn (old, new,
old, new, ...), each in a fresh folder, and prints the median CPU time (user + system) of each,
their ratio new/old, and the load average before and after: the machine is shared, so only the
ratio of runs alternated in one sitting means something.
"""
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"


def cpu_seconds(program, folder):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([program, "--seed", "1"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    programs = {"old": os.path.abspath(sys.argv[1]), "new": os.path.abspath(sys.argv[2])}
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    times = {name: [] for name in programs}
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory() as work:
        for i in range(runs):
            for name, program in programs.items():
                folder = pathlib.Path(work) / f"{name}-{i}"
                folder.mkdir()
                shutil.copy(EXAMPLES / "ExchangeRate.txt", folder)
                times[name].append(cpu_seconds(program, folder))
    load_after = os.getloadavg()
    old, new = (statistics.median(times[n]) for n in ("old", "new"))
    print(f"runs each: {runs} (alternated)")
    print(f"median CPU old: {old * 1000:.1f} ms   new: {new * 1000:.1f} ms   ratio new/old: {new / old:.3f}")
    print("load average before: %.2f %.2f %.2f   after: %.2f %.2f %.2f" % (load_before + load_after))


if __name__ == "__main__":
    main()
