"""The Python module against gorva-batch: the same models, texts, files and statistics."""

import os
import pathlib
import pickle
import signal
import threading
import time

import numpy as np
import pytest

import gorva

# A genetic search short enough for a test.
QUICK = {"n_iterations": 15, "n_chromosomes": 20}


def batch_args(settings):
    args = []
    for name, value in settings.items():
        text = ",".join(repr(float(v)) for v in value) if isinstance(value, (list, tuple)) else str(value)
        args += ["--set", f"{name}={text}"]
    return args


@pytest.fixture(scope="module")
def x(examples):
    """The values gorva-batch reads with the default settings: 450 for estimation, 50 held out."""
    return gorva.read_series(examples / "ExchangeRate.txt")[:500]


def test_read_series_reads_every_value_of_the_course_file(examples):
    words = (examples / "ExchangeRate.txt").read_text().split()
    values = gorva.read_series(examples / "ExchangeRate.txt")
    assert values.dtype == np.float64
    assert values.tolist() == [float(w) for w in words]


def test_read_series_errors(tmp_path):
    (tmp_path / "bad.txt").write_text("1.5\n2.5\nabc\n")
    (tmp_path / "bom.txt").write_bytes(b"\xef\xbb\xbf1 2\n3")
    (tmp_path / "late.txt").write_text("1.5\n2.5\n\n4 1.2.3\n")
    assert gorva.read_series(tmp_path / "bom.txt").tolist() == [1.0, 2.0, 3.0]
    cases = [
        (tmp_path / "bad.txt", {}, "Element 3 could not be read"),
        (tmp_path / "late.txt", {}, f"File {tmp_path / 'late.txt'}: line 4: '1.2.3' is not a number"),
        (tmp_path / "missing.txt", {}, f"File {tmp_path / 'missing.txt'} could not be opened"),
        (tmp_path, {}, f"File {tmp_path} could not be opened"),
        (tmp_path / "bom.txt", {"column": "price"}, f'{tmp_path / "bom.txt"} has no column "price" (columns 1 to 2)'),
    ]
    for path, kwargs, text in cases:
        with pytest.raises(ValueError) as e:
            gorva.read_series(path, **kwargs)
        assert str(e.value) == text


# Searches and fits whose results must equal gorva-batch's to the last bit: the JSON model, the
# seed, the best fitness, the count of candidates.
SEARCHES = [
    ("genetic, default settings", "genetic", 1000, {}),
    ("genetic, remove mean, MSE fitness", "genetic", 7, dict(QUICK, constant_option=-1, fitness_kind=1, delay=2)),
    ("exhaustive", "exhaustive", None, {"max_ar_order": 2, "max_regimes": 3, "n_observations": 200,
                                        "n_predictions": 10}),
]


@pytest.mark.parametrize("label,method,seed,settings", SEARCHES, ids=[s[0] for s in SEARCHES])
def test_search_equals_gorva_batch(batch, x, label, method, seed, settings):
    args = batch_args(settings) + (["--exhaustive"] if method == "exhaustive" else [])
    if seed is not None:
        args += ["--seed", str(seed)]
    code, out, err, _ = batch(*args)
    assert code == 0, err
    model = gorva.search(x, method=method, seed=seed, **settings)
    assert model.to_dict() == out["model"]
    assert model.best_fitness == out["best_fitness"]
    assert model.candidates == out["candidates"]
    if seed is not None:
        assert model.seed == out["seed"] == seed
    assert model.fitness == out["model"]["fitness"]
    assert model.coefficients.shape == (len(out["model"]["thresholds"]) + 1, 2 + 2 * out["model"]["order"])


def test_fit_at_given_thresholds_equals_gorva_batch(batch, x):
    searched = gorva.search(x, seed=1000, **QUICK)
    thresholds = list(searched.thresholds)
    code, out, err, _ = batch(*batch_args({"select_model": 0, "n_thresholds": len(thresholds),
                                           "user_thresholds": thresholds, "max_ar_order": 3}))
    assert code == 0, err
    model = gorva.fit(x, thresholds, max_ar_order=3)
    assert model.to_dict() == out["model"]
    assert model.seed is None and model.best_fitness is None and out["seed"] is None


def test_refine_equals_gorva_batch_and_survives_pickling(batch, x):
    settings = dict(QUICK, n_observations=200, n_predictions=10, max_ar_order=2)
    code, out, err, _ = batch(*batch_args(settings), "--seed", "4", "--refine")
    assert code == 0, err
    model = gorva.search(x, seed=4, refine=True, **settings)
    assert model.to_dict() == out["model"]
    assert model.refine == out["refine"]
    assert model.refine["from_fitness"] <= model.fitness
    assert pickle.loads(pickle.dumps(model)).refine == model.refine
    assert gorva.search(x, seed=4, **settings).refine is None


def test_any_array_like_gives_the_same_model(x):
    import pandas as pd

    reference = gorva.search(x, seed=3, **QUICK).to_dict()
    for values in (list(x), tuple(x), np.repeat(x, 2)[::2], np.asfortranarray(np.stack([x, x]))[:, 0:500][1]):
        assert gorva.search(values, seed=3, **QUICK).to_dict() == reference
    # A daily index gives the model its dates, nothing else.
    dated = gorva.search(pd.Series(x, index=pd.date_range("2000-01-01", periods=len(x))), seed=3, **QUICK).to_dict()
    assert dated.pop("dates")[:2] == ["2000-01-01", "2000-01-02"]
    assert dated == {k: v for k, v in reference.items() if k != "dates"}
    # With n_observations given, values behind the first n_observations + n_predictions are not read;
    # without it every value is, and must be readable.
    longer = np.append(x, [np.nan, 1e300])
    assert gorva.search(longer, seed=3, n_observations=450, **QUICK).to_dict() == reference
    with pytest.raises(ValueError, match="^Element 501 could not be read$"):
        gorva.search(longer, seed=3, **QUICK)


def test_a_monthly_pandas_series_is_used_whole_with_its_dates():
    import pandas as pd

    rng = np.random.default_rng(4)
    values = np.zeros(732)
    for t in range(1, 732):
        values[t] = (0.6 if values[t - 1] < 0 else -0.3) * values[t - 1] + rng.standard_normal()
    series = pd.Series(values, index=pd.date_range("1960-01-01", periods=732, freq="MS"))
    a = gorva.analyse(series, seed=2, forecast=12, forecast_paths=100, **QUICK)
    d = a.to_dict()
    assert d["settings"]["n_observations"] == 732 - 50
    assert d["model"]["dates"][0] == "1960-01" and d["model"]["dates"][-1] == "2020-12"
    assert d["forecast"]["origin"] == 732
    assert [s["date"] for s in d["forecast"]["steps"]][:2] == ["2021-01", "2021-02"]
    frame = a.forecast_frame()
    assert len(frame) == 12 and frame.index[0] == pd.Timestamp("2021-01-01")
    residuals = a.residuals
    assert isinstance(residuals, pd.Series) and residuals.index.equals(series.index[:682])
    unfitted = [t for t, r in enumerate(d["model"]["residuals"]) if r is None]
    assert np.flatnonzero(np.isnan(residuals.to_numpy())).tolist() == unfitted and unfitted
    # Too long for the setting's range: refused with the range, never cut.
    with pytest.raises(ValueError, match="outside the allowed range"):
        gorva.search(np.tile(values, 1400), seed=1, **QUICK)


# Refused settings and inputs: the same texts as gorva-batch (whose lines carry its name).
ERRORS = [
    ({"n_observations": 20}, None),
    ({"p_mutation": 1.5}, None),
    ({"max_ar_order": "two"}, None),
    ({"n_iterations": 2.5}, None),
    ({"no_such_setting": 1}, None),
    ({"constant_option": 3}, None),
    ({"p_selection": "nan"}, 'p_selection: "nan" is not a number'),
    ({"user_thresholds": [1, 2, 3, 4]}, "user_thresholds: at most three values"),
]


@pytest.mark.parametrize("settings,text", ERRORS, ids=[str(e[0]) for e in ERRORS])
def test_errors_have_gorva_batch_texts(batch, x, settings, text):
    code, _, err, _ = batch(*batch_args(settings), "--seed", "1")
    assert code != 0
    expected = err.splitlines()[0].removeprefix("gorva-batch: ")
    if text is not None:
        assert expected == text
    with pytest.raises(ValueError) as e:
        gorva.search(x, seed=1, **settings)
    assert str(e.value) == expected


def test_input_and_call_errors(x):
    bad = x[:500].copy()
    bad[2] = np.nan
    cases = [
        (lambda: gorva.search(bad, seed=1), "Element 3 could not be read"),
        (lambda: gorva.search(x[:499], seed=1, n_observations=450), "Element of time series less of 500"),
        (lambda: gorva.search(x, method="random"), 'method: "random" is neither "genetic" nor "exhaustive"'),
        (lambda: gorva.search(x, select_model=0), "select_model: given by method"),
        (lambda: gorva.fit(x, [x[10], x[20], x[30], x[40]]), "user_thresholds: at most three values"),
        (lambda: gorva.fit(x, [123456.0]),
         "Element of series do not exist: 123456 is not a sample value; the nearest is 1.6849669"),
        (lambda: gorva.fit(x, [x[10]], n_thresholds=2), "n_thresholds: given by thresholds"),
        (lambda: gorva.search(np.zeros((2, 600))), "the series must be one-dimensional"),
        (lambda: gorva.search(["a"] * 600), None),
    ]
    for call, text in cases:
        with pytest.raises(ValueError) as e:
            call()
        if text is not None:
            assert str(e.value) == text


def test_statistics_equal_gorva_batch(batch, x):
    code, out, err, _ = batch("--seed", "1000", "--forecast", "6", "--forecast-paths", "300",
                              "--linearity-test", "9", *batch_args(QUICK))
    assert code == 0, err
    model = gorva.search(x, seed=1000, **QUICK)
    f = model.forecast(6, paths=300)  # the search's seed, as gorva-batch takes it
    assert f["seed"] == int(out["statistics_seed"])
    for key in ("mean", "median", "lower80", "upper80", "lower95", "upper95"):
        assert f[key].tolist() == [step[key] for step in out["forecast"]["steps"]]
    assert f["diverged_paths"] == out["forecast"]["diverged_paths"]
    test = model.linearity_test(9)
    for key, value in out["linearity"].items():
        assert test[key] == value
    se = model.standard_errors()
    joined = out["model"]["standard_errors"]
    assert np.array_equal(se["standard_errors"], np.array([[np.nan if v is None else v for v in r] for r in joined]),
                          equal_nan=True)
    # Another seed draws other paths; the same seed the same ones.
    assert model.forecast(6, paths=300, seed=5)["median"].tolist() == model.forecast(6, 300, 5)["median"].tolist()
    with pytest.raises(ValueError, match="^h: 101 is outside the allowed range 1 to 100$"):
        model.forecast(101)


def test_robust_linearity_test_equals_gorva_batch(batch, x):
    code, out, err, _ = batch("--seed", "1000", "--robust", "--linearity-test", "9", *batch_args(QUICK))
    assert code == 0, err
    test = gorva.search(x, seed=1000, **QUICK).linearity_test(9, robust=True)
    assert out["linearity"]["robust"] and test["statistic_kind"] == "sup Wald (HC3)"
    for key, value in out["linearity"].items():
        assert test[key] == value


def test_nothing_is_written_unless_asked(batch, x, tmp_path, monkeypatch):
    work = tmp_path / "here"
    work.mkdir()
    monkeypatch.chdir(work)
    searched = gorva.search(x, seed=1000, **QUICK)
    fitted = gorva.fit(x, list(searched.thresholds))
    searched.forecast(2, paths=10)
    assert list(work.iterdir()) == []

    # Asked: the files gorva-batch writes, byte for byte, for both roads.
    code, _, err, folder = batch("--seed", "1000", *batch_args(QUICK))
    assert code == 0, err
    out = tmp_path / "python"
    written = searched.write_files(out)
    assert sorted(os.path.relpath(p, out) for p in written) == ["Output.xls", "Predictions.txt", "Residuals.txt"]
    for name in ("Output.xls", "Predictions.txt", "Residuals.txt"):
        assert (out / name).read_bytes() == (folder / name).read_bytes()
    thresholds = list(searched.thresholds)
    code, _, err, folder = batch(*batch_args({"select_model": 0, "n_thresholds": len(thresholds),
                                              "user_thresholds": thresholds}))
    assert code == 0, err
    fitted.write_files(out)
    for name in ("Gorva/Output/Residuals.txt", "Output.xls", "Predictions.txt"):
        assert (out / name).read_bytes() == (folder / name).read_bytes()
    with pytest.raises(ValueError, match="Not a directory"):
        searched.write_files(out / "Output.xls")  # a file, not a folder


def test_pickled_model_is_the_same_model(x):
    for model in (gorva.search(x, seed=11, **QUICK), gorva.fit(x, [x[100]], max_ar_order=2)):
        copy = pickle.loads(pickle.dumps(model))
        assert copy.to_dict() == model.to_dict()
        assert copy.summary() == model.summary()
        assert (copy.seed, copy.best_fitness, copy.candidates) == (model.seed, model.best_fitness, model.candidates)
        assert np.array_equal(copy.residuals, model.residuals, equal_nan=True)
        assert copy.forecast(3, 50, seed=2)["median"].tolist() == model.forecast(3, 50, seed=2)["median"].tolist()


def test_ctrl_c_stops_a_long_search(x):
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            gorva.search(x, seed=1, n_iterations=5000, n_chromosomes=300)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 20
    # The module goes on working afterwards.
    assert gorva.search(x, seed=3, **QUICK).fitness > 0


def test_help_reads_well():
    for f in (gorva.search, gorva.fit, gorva.read_series, gorva.read_course, gorva.Model, gorva.Model.forecast,
              gorva.Model.linearity_test, gorva.Model.write_files, gorva.Model.summary, gorva.Model.to_dict,
              gorva.Model.standard_errors):
        assert f.__doc__ and len(f.__doc__.strip()) > 40, f
    defaults = gorva.default_settings()
    assert (defaults["n_observations"], defaults["threshold_variable"], defaults["column"]) == (450, "lag", "")
    # search and fit list every setting with its default and the names of its codes, from the
    # same table as gorva-batch --help.
    for f in (gorva.search, gorva.fit):
        doc = f.__doc__
        for name in defaults:
            if "[" not in name:
                assert f"\n    {name} : default " in doc, name
        assert "constant_option : default 2 (Distinct Constant)" in doc
        assert "-1 Remove Mean, 0 No Constant, 1 Unique Constant, 2 Distinct Constant" in " ".join(doc.split())
        assert "user_thresholds : default 0,0,0" in doc


def test_notebook_example_runs_and_saves_its_plot(examples, tmp_path, monkeypatch):
    import runpy
    import sys

    pytest.importorskip("matplotlib", reason="matplotlib (python3-matplotlib) is not installed")
    script = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python_example.py"
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(sys, "argv", [str(script), str(examples / "ExchangeRate.txt")])
    runpy.run_path(str(script), run_name="__main__")
    assert (tmp_path / "gorva_example.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert [p.name for p in tmp_path.iterdir()] == ["gorva_example.png"]
