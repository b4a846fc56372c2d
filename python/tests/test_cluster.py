"""Many series over a Dask cluster give the models of single runs."""

import pytest

import gorva

distributed = pytest.importorskip("distributed", reason="Dask's distributed (python3-distributed) is not installed")


def test_two_worker_cluster_equals_single_runs(examples):
    x = gorva.read_series(examples / "ExchangeRate.txt")
    series = [x[k:k + 500] for k in (0, 300, 600, 900)]
    settings = {"n_iterations": 10, "n_chromosomes": 20}
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        futures = client.map(lambda s: gorva.search(s, seed=42, **settings), series, pure=False)
        remote = client.gather(futures)
    assert [m.to_dict() for m in remote] == [gorva.search(s, seed=42, **settings).to_dict() for s in series]
