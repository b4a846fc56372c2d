"""gorva.analyse against gorva-batch --json: the same request gives the same JSON object."""

import pickle
import shutil

import numpy as np
import pytest

import gorva
from test_gorva import QUICK, batch_args
from test_tables import write_table


def without_files(out):
    return {k: v for k, v in out.items() if k != "files"}


@pytest.fixture(scope="module")
def x(examples):
    return gorva.read_series(examples / "ExchangeRate.txt")[:500]


def test_search_with_statistics_equals_gorva_batch(batch, x):
    code, out, err, _ = batch("--seed", "1000", "--standard-errors", "--forecast", "12", "--linearity-test", "49")
    assert code == 0, err
    a = gorva.analyse(x, seed=1000, standard_errors=True, forecast=12, linearity_test=49)
    assert a.to_dict() == without_files(out)
    assert a.forecast["steps"] == out["forecast"]["steps"] and len(a.forecast["steps"]) == 12
    assert a.model.to_dict() == out["model"]
    assert a.summary().startswith("Seed\n  1000\n")
    # One serialisation: the pickle gives back the same analysis.
    again = pickle.loads(pickle.dumps(a))
    assert again.to_dict() == a.to_dict() and again.summary() == a.summary()


def test_typed_fit_and_delay_selection_equal_gorva_batch(batch, examples):
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    base = {"course_file": "LynxCanadian.txt", "n_observations": 100, "n_predictions": 14, "min_obs": 20,
            "max_ar_order": 2}
    searched = gorva.analyse(lynx, exhaustive=True, max_regimes=2, delay=2, **base).model
    typed = dict(base, select_model=0, n_thresholds=1, user_thresholds=list(searched.thresholds), delay=2)
    code, out, err, _ = batch(*batch_args(typed), "--standard-errors", files=("LynxCanadian.txt",))
    assert code == 0, err
    assert gorva.analyse(lynx, standard_errors=True, **typed).to_dict() == without_files(out)

    code, out, err, _ = batch("--seed", "4", "--select-delay", "3", *batch_args(dict(QUICK, **base)),
                              files=("LynxCanadian.txt",))
    assert code == 0, err
    a = gorva.analyse(lynx, seed=4, select_delay=3, **QUICK, **base)
    assert a.to_dict() == without_files(out)
    assert [d["delay"] for d in a.delays] == [1, 2, 3]


def test_table_with_dates_and_another_column_equals_gorva_batch(batch, x, tmp_path, monkeypatch):
    w = np.round(np.sin(np.arange(len(x)) * 0.37) + 0.3 * x, 6)
    folder = tmp_path / "batch"
    folder.mkdir()
    write_table(folder / "prices.csv", x, w)
    settings = dict(QUICK, column="rate", threshold_variable="column:signal", n_observations=400)
    code, out, err, _ = batch("--seed", "5", "--forecast", "4", "--forecast-paths", "200",
                              *batch_args(dict(settings, course_file="prices.csv")), files=())
    assert code == 0, err
    monkeypatch.chdir(folder)
    a = gorva.analyse("prices.csv", seed=5, forecast=4, forecast_paths=200, **settings)
    assert a.to_dict() == without_files(out)
    assert a.to_dict()["model"]["dates"][0] == "2000-01-03"


def test_spreadsheet_and_refusals(x, tmp_path):
    a = gorva.analyse(x, seed=1, xlsx=tmp_path / "m.xlsx", **QUICK)
    assert (tmp_path / "m.xlsx").read_bytes()[:2] == b"PK"
    assert a.model.fitness > 0
    for kwargs, text in [({"forecast": 101}, "^forecast: 101 is outside the allowed range 1 to 100$"),
                         ({"select_delay": 11}, "^select_delay: 11 is outside the allowed range 1 to 10$"),
                         ({"threshold_bootstrap": 18},
                          "^threshold_bootstrap: 18 is outside the allowed range 19 to 100000$"),
                         ({"exhaustive": True, "select_model": 1}, "^select_model: given by exhaustive$")]:
        with pytest.raises(ValueError, match=text):
            gorva.analyse(x, seed=1, **kwargs, **QUICK)


def test_model_choice_statistics_equal_gorva_batch(batch, examples):
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    settings = dict(QUICK, course_file="LynxCanadian.txt", n_observations=100, n_predictions=14, min_obs=20,
                    max_ar_order=2, max_regimes=3)
    code, out, err, _ = batch("--seed", "6", "--robust", "--linearity-test", "19", "--model-selection",
                              "--regime-tests", "9", "--threshold-bootstrap", "19", *batch_args(settings),
                              files=("LynxCanadian.txt",))
    assert code == 0, err
    a = gorva.analyse(lynx, seed=6, robust=True, linearity_test=19, model_selection=True, regime_tests=9,
                      threshold_bootstrap=19, **settings)
    assert a.to_dict() == without_files(out)
    assert out["model_selection"] and out["regime_tests"]
    assert len(out["model"]["threshold_intervals_bootstrap"]) == len(out["model"]["thresholds"])
    with pytest.raises(ValueError, match="^select_regimes and select_delay cannot be combined$"):
        gorva.analyse(lynx, seed=6, select_regimes=True, select_delay=2, **settings)


def test_forecast_evaluation_equals_gorva_batch(batch, examples):
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    settings = dict(QUICK, course_file="LynxCanadian.txt", n_observations=100, n_predictions=14, min_obs=20,
                    max_ar_order=2, delay=2)
    code, out, err, _ = batch("--seed", "3", "--evaluate", *batch_args(settings), files=("LynxCanadian.txt",))
    assert code == 0, err
    a = gorva.analyse(lynx, seed=3, evaluate=True, **settings)
    assert a.to_dict() == without_files(out)
    e = a.forecast_evaluation
    assert e["origins"] == list(range(100, 114)) and e["actual"] == list(lynx[100:114])
    assert e["compared"] == 14 and len(e["threshold_forecasts"]) == len(e["linear_forecasts"]) == 14
    assert e["better"] in ("threshold", "linear") and 0 < e["diebold_mariano"]["p_value"] <= 1
    assert "Forecast evaluation (one-step forecasts of the 14 held-out values" in a.summary()
    # Too few held out: a message, no evaluation, the model still published.
    few = gorva.analyse(lynx, seed=3, evaluate=True, **dict(settings, n_predictions=3))
    assert few.forecast_evaluation is None and few.to_dict()["forecast_evaluation"] is None
    assert few.messages == ["Forecast evaluation: fewer than 5 held-out values (n_predictions); "
                            "the comparison needs at least 5."]
    assert gorva.analyse(lynx, seed=3, **settings).to_dict().get("forecast_evaluation", "absent") == "absent"
