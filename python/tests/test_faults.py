"""Hostile or unlucky input to the module: a ValueError with a clear text, never a crash, a hang
or a value changed in silence."""

import os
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

    def altered(part, index, value):
        s = list(state)
        if index is None:
            s[part] = value
        else:
            inner = list(s[part])
            inner[index] = value
            s[part] = tuple(inner)
        return tuple(s)

    def restore(s):
        kind = type(model._result)
        result = kind.__new__(kind)
        result.__setstate__(s)
        return result

    restore(state)  # the state as made restores
    cases = {
        "empty coefficients": altered(2, 5, []),
        "order 99": altered(2, 2, 99),
        "a coefficient row too short": altered(2, 5, [[1.0]] * 2),
        "a negative first row": altered(4, 4, -5),
        "a first row past the values": altered(4, 4, 10**6),
        "more values than the settings": altered(2, 6, list(state[2][6]) + [1.0]),
        "a threshold too many": altered(2, 1, [0.1, 0.2]),
        "a result file outside the folder": altered(6, 5, [("../outside.txt", "x")]),
        "a value of another type": altered(2, 0, "bounds"),
        "a part missing": state[:5] + (state[5][:2],) + state[6:],
        "another layout": altered(0, None, 3),
        "a covariance of another size": altered(7, 4, [[1.0]]),
    }
    for what, s in cases.items():
        with pytest.raises(ValueError) as e:
            restore(s)
        assert str(e.value).startswith("not a pickled gorva model"), what
    # write_files wants a folder: an empty name is not the current one.
    with pytest.raises(ValueError):
        model.write_files("")
    assert pickle.loads(pickle.dumps(model)).to_dict() == model.to_dict()
    # A pickle made before the covariance was kept loads, without it.
    restore(state[:7] + (state[7][:4],))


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
