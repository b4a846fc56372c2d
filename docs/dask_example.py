#!/usr/bin/env python3
"""Many series over a cluster with Dask: one genetic search per course file of a folder.

    PYTHONPATH=build/python python3 docs/dask_example.py FOLDER [SCHEDULER]

Without SCHEDULER a LocalCluster of this machine runs the searches, one worker process per core.
On a real cluster start `dask scheduler` on one machine and `dask worker tcp://HOST:8786` on each
of the others (every one with gorva importable: the Debian package, or PYTHONPATH), then pass
tcp://HOST:8786 as SCHEDULER. Each worker reads its own file, so the folder must be visible to
every worker under the same path (a shared file system); otherwise read the series here and map
over the arrays instead of the paths.

The models come back pickled; the results are those of single runs with the same seed.
"""

import pathlib
import sys

from distributed import Client, LocalCluster

import gorva

SETTINGS = {"max_ar_order": 4, "n_iterations": 100}
SEED = 1000


def search_file(path):
    """One course file's search; runs on a worker."""
    model = gorva.search(gorva.read_series(path), seed=SEED, **SETTINGS)
    return path, model


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "examples")
    paths = sorted(str(p) for p in folder.glob("*.txt"))
    if len(sys.argv) > 2:
        client = Client(sys.argv[2])
    else:
        # Processes, one thread each: the searches of one process take turns on its generator,
        # so parallel searches need processes.
        client = Client(LocalCluster(processes=True, threads_per_worker=1, dashboard_address=None))
    with client:
        futures = client.map(search_file, paths, pure=False)
        for path, future in zip(paths, futures):
            try:
                _, model = future.result()
            except ValueError as e:  # a series gorva cannot use (too short, say): its text, the others go on
                print(f"{path}: {e}")
                continue
            print(f"{path}: thresholds {model.thresholds.tolist()}, order {model.order}, "
                  f"fitness {model.fitness:.6g}")


if __name__ == "__main__":
    main()
