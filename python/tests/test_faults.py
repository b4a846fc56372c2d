"""Hostile or unlucky input to the module: a ValueError with a clear text, never a crash, a hang
or a value changed in silence."""

import copy
import os
import pathlib
import pickle
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import gorva

QUICK = {"n_iterations": 5, "n_chromosomes": 10}


@pytest.fixture(scope="module")
def x(examples):
    return gorva.read_series(examples / "ExchangeRate.txt")[:500]


def test_values_a_conversion_would_change_are_refused(x):
    masked = np.ma.masked_array(x, mask=np.arange(len(x)) == 3)
    cases = [
        (lambda: gorva.search(x.astype(complex), seed=1), "the series must be real numbers, not complex ones"),
        (lambda: gorva.search([complex(v, 1) for v in x], seed=1), "the series must be real numbers, not complex ones"),
        (lambda: gorva.search(masked, seed=1), "the series: a masked array with masked values; fill or drop them first"),
        (lambda: gorva.search(np.arange(600).astype("datetime64[D]"), seed=1),
         "the series must be numbers, not dates or time spans"),
        (lambda: gorva.search(np.arange(600).astype("timedelta64[s]"), seed=1),
         "the series must be numbers, not dates or time spans"),
        (lambda: gorva.search(x, seed=1, threshold_variable="column:w", threshold_values=x.astype(complex)),
         "threshold_values must be real numbers, not complex ones"),
    ]
    for call, text in cases:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == text
    # A masked array with nothing masked is its values.
    whole = np.ma.masked_array(x)
    assert gorva.search(whole, seed=1, **QUICK).fitness == gorva.search(x, seed=1, **QUICK).fitness


def feed(path, data, times=1):
    """Writes `data` into the pipe `path` `times` times (None: until its reader goes)."""

    def write():
        try:
            with open(path, "wb") as out:
                k = 0
                while times is None or k < times:
                    out.write(data)
                    out.flush()
                    k += 1
        except BrokenPipeError:
            pass

    t = threading.Thread(target=write)
    t.start()
    return t


def test_a_path_is_read_once(examples, tmp_path):
    lynx = examples / "LynxCanadian.txt"
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    writer = feed(fifo, lynx.read_bytes())
    values = gorva.read_series(fifo)
    writer.join()
    assert values.tolist() == gorva.read_series(lynx).tolist()
    # Standard input is one stream: read once, it holds every value.
    p = subprocess.run([sys.executable, "-c", "import gorva; print(len(gorva.read_series('/dev/stdin')))"],
                       input=lynx.read_bytes(), capture_output=True, timeout=60, env=dict(os.environ))
    assert p.stdout == b"114\n", p.stderr
    # A device of zeros is refused at once; an endless pipe gives way to Ctrl-C.
    with pytest.raises(ValueError) as e:
        gorva.read_series("/dev/zero")
    assert str(e.value) == "Element 1 could not be read"
    writer = feed(fifo, b" " * 65536, times=None)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            gorva.read_series(fifo)
    finally:
        timer.cancel()
        writer.join()
    assert time.monotonic() - start < 10


def test_altered_pickles_are_refused(x, tmp_path):
    model = gorva.fit(x, [x[100]], max_ar_order=2)
    state = model._result.__getstate__()

    def altered(name, value):
        """The state with one member of the model replaced ("record.member" reaches into a record)."""
        members = copy.deepcopy(state[1])
        record, key = members, name
        if name not in members:
            outer, key = name.split(".")
            record = members[outer]
        record[key] = value
        return (state[0], members, state[2])

    def restore(s):
        kind = type(model._result)
        result = kind.__new__(kind)
        result.__setstate__(s)
        return result

    restore(state)  # the state as made restores
    run = list(state[2])
    run[5] = [("../outside.txt", "x")]
    cases = {
        "empty coefficients": altered("coefficients", []),
        "order 99": altered("order", 99),
        "a coefficient row too short": altered("coefficients", [[1.0]] * 2),
        "a negative first row": altered("fit_input.first_t", -5),
        "a first row past the values": altered("fit_input.first_t", 10**6),
        "more values than the settings": altered("series", list(state[1]["series"]) + [1.0]),
        "a threshold too many": altered("thresholds", [0.1, 0.2]),
        "a result file outside the folder": (state[0], state[1], tuple(run)),
        "a value of another type": altered("bounds", "bounds"),
        "a part missing": state[:2],
        "another layout": (4,) + state[1:],
        "a covariance of another size": altered("inference.covariance", [[1.0]]),
        "an unknown constant option": altered("fit_input.constant_option", 7),
        "another threshold variable": altered("threshold.kind", 1),
        "robust errors of another size": altered("inference.robust",
                                                 {"standard_errors": [[1.0]] * 5, "t_values": [], "p_values": []}),
        "a bootstrap level of 2": altered("inference.threshold_bootstrap", {"level": 2.0, "thresholds": []}),
    }
    for what, s in cases.items():
        with pytest.raises(ValueError) as e:
            restore(s)
        assert str(e.value).startswith("not a pickled gorva model"), what

    # The layout before the schema: it still loads, and is still checked.
    legacy = _legacy_fixture()["model_state"]
    assert legacy[0] == 2
    restore(legacy)
    order_99 = legacy[:2] + (legacy[2][:2] + (99,) + legacy[2][3:],) + legacy[3:]
    with pytest.raises(ValueError, match="not a pickled gorva model"):
        restore(order_99)
    # A pickle made before the covariance was kept loads, without it.
    assert restore(legacy[:7] + (legacy[7][:4],)).model_json()
    # write_files wants a folder: an empty name is not the current one.
    with pytest.raises(ValueError):
        model.write_files("")
    assert pickle.loads(pickle.dumps(model)).to_dict() == model.to_dict()


def _legacy_fixture():
    """Pickles made before the model's schema (state layout 2): an analysis with the profile
    intervals, its model, their dicts, and the model's raw state."""
    with open(pathlib.Path(__file__).parent / "data" / "layout2.pickle", "rb") as f:
        return pickle.load(f)


def test_pickles_of_the_earlier_layout_load():
    fixture = _legacy_fixture()
    assert fixture["model"].to_dict() == fixture["model_dict"]
    assert fixture["model"].to_dict()["threshold_intervals"] is not None
    assert fixture["analysis"].to_dict() == fixture["analysis_dict"]
    assert fixture["analysis"].model.to_dict() == fixture["analysis_dict"]["model"]
    # Pickled again, they keep the new layout and the same values.
    again = pickle.loads(pickle.dumps(fixture["model"]))
    assert again._result.__getstate__()[0] == 3 and again.to_dict() == fixture["model_dict"]


def test_threads_calling_analyse_at_once_get_what_one_at_a_time_gives(x):
    # Each call runs without the GIL; calls at once share nothing, so each gives the analysis
    # it gives alone, whatever else runs beside it.
    requests = [dict(seed=s, **QUICK) for s in (1, 2, 3, 4)] + [dict(seed=5, exhaustive=True, max_regimes=2)]
    alone = [gorva.analyse(x, **r).to_dict() for r in requests]
    results = [None] * (2 * len(requests))
    errors = []

    def call(i):
        try:
            results[i] = gorva.analyse(x, **requests[i % len(requests)]).to_dict()
        except Exception as e:  # kept to fail the test below with the error
            errors.append(e)

    threads = [threading.Thread(target=call, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert not errors
    assert not any(t.is_alive() for t in threads)
    for i, got in enumerate(results):
        assert got == alone[i % len(requests)], i


def resident_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def test_many_calls_do_not_grow_the_process(x):
    # 2,000 calls, refused ones among them: the resident size after the first few hundred stays
    # put (a leak of even a model's arrays per call would add megabytes).
    short = x[:120]
    settings = dict(seed=1, n_iterations=1, n_chromosomes=4, n_observations=100, n_predictions=10)

    def calls(count):
        for i in range(count):
            if i % 10 == 9:
                with pytest.raises(ValueError):
                    gorva.analyse(short, n_observations=500)
            else:
                gorva.analyse(short, **settings)

    calls(300)
    before = resident_kib()
    calls(1700)
    after = resident_kib()
    assert after - before < 8 * 1024, (before, after)
