"""Every statistic of an analysis: kept by a pickle, and reachable by name as a DataFrame."""

import math
import pickle

import pandas as pd
import pytest

import gorva

# Every statistic asked at once, on a model with two thresholds.
EVERY_STATISTIC = dict(standard_errors=True, robust=True, forecast=3, forecast_paths=50, linearity_test=19,
                       model_selection=True, regime_tests=9, evaluate=True, threshold_bootstrap=39)
LYNX = dict(course_file="LynxCanadian.txt", n_observations=100, n_predictions=14, min_obs=20, max_ar_order=2,
            max_regimes=3, n_iterations=10, n_chromosomes=20)


@pytest.fixture(scope="module")
def analysis(examples):
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    return gorva.analyse(lynx, seed=6, **EVERY_STATISTIC, **LYNX)


def test_every_statistic_is_held(analysis):
    held = analysis.statistics
    # Each statistic asked above shows under its own name (the request's names are the JSON's, or
    # close to them), so that the round trip below covers it.
    for key in ("robust_standard_errors", "threshold_intervals_bootstrap", "threshold_intervals", "forecast",
                "linearity", "model_selection", "regime_tests", "forecast_evaluation"):
        assert key in held, key


def test_pickles_keep_every_statistic(analysis):
    again = pickle.loads(pickle.dumps(analysis))
    model = pickle.loads(pickle.dumps(analysis.model))
    assert again.statistics == analysis.statistics
    for name in analysis.statistics:
        assert again.statistic(name) == analysis.statistic(name), name
    for copy in (again.model, model):
        for name, value in analysis.model.to_dict().items():
            assert copy.to_dict()[name] == value, name
    assert again.to_dict() == analysis.to_dict() and again.summary() == analysis.summary()
    assert model.to_dict() == analysis.to_dict()["model"]
    assert model.summary() == analysis.model.summary()


def _numbers(v):
    """The numbers of a JSON value, in order, None as NaN."""
    if isinstance(v, dict):
        return [x for item in v.values() for x in _numbers(item)]
    if isinstance(v, list):
        return [x for item in v for x in _numbers(item)]
    if v is None:
        return [math.nan]
    return [float(v)] if isinstance(v, (int, float)) and not isinstance(v, bool) else []


def test_every_statistic_is_a_frame(analysis, examples):
    for name in analysis.statistics:
        frame = analysis.frame(name)
        assert isinstance(frame, pd.DataFrame) and len(frame) >= 1, name
        if not hasattr(gorva.Analysis, name):  # forecast, linearity, ... keep their dicts
            assert getattr(analysis, name).equals(frame), name
    selection = analysis.model_selection  # an attribute like any statistic
    assert list(selection.columns[:2]) == ["regimes", "order"]
    assert selection.attrs["lowest"] == analysis.statistic("model_selection")["lowest"]
    errors = analysis.robust_standard_errors
    assert list(errors.index) == analysis.model.coefficient_names
    assert list(errors.columns) == ["standard_errors", "t_values", "p_values"] and errors.attrs["covariance"] == "HC3"
    same = [a == b or (math.isnan(a) and math.isnan(b)) for a, b in
            zip(errors["p_values"], _numbers(analysis.statistic("robust_standard_errors")["p_values"]))]
    assert len(same) == len(errors) and all(same)
    tests = analysis.regime_tests
    assert tests["regimes"].tolist() == [t["regimes"] for t in analysis.statistic("regime_tests")]
    boot = analysis.threshold_intervals_bootstrap
    assert len(boot) == len(analysis.model.thresholds)
    # Where the bootstrap gives intervals (one threshold, enough usable replications), their frame
    # has a row per threshold with its ends and cut-off.
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    one = gorva.analyse(lynx, seed=1, threshold_bootstrap=39, **dict(LYNX, max_regimes=2, delay=2))
    given = one.threshold_intervals_bootstrap
    assert len(given) == 1 and {"lower", "upper", "cutoff"} <= set(given.columns)
    steps = analysis.frame("forecast")
    assert len(steps) == 3 and steps.attrs["paths"] == 50
    evaluation = analysis.frame("forecast_evaluation")
    assert evaluation["origins"].tolist() == list(range(100, 114))
    linearity = analysis.frame("linearity")
    assert len(linearity) == 1 and linearity["statistic"].iloc[0] == analysis.linearity["statistic"]
    # The model gives its own statistics the same way.
    assert analysis.model.frame("threshold_intervals_bootstrap").equals(boot)


def test_statistics_not_asked_are_refused(examples):
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    plain = gorva.analyse(lynx, seed=6, **LYNX)
    assert plain.statistics == []
    with pytest.raises(ValueError, match="^model_selection: not asked for"):
        plain.frame("model_selection")
    with pytest.raises(ValueError, match="^settings: not a statistic$"):
        plain.statistic("settings")
    with pytest.raises(AttributeError, match="no such statistic"):
        plain.regime_tests
    with pytest.raises(ValueError, match="^robust_standard_errors: not in this model"):
        plain.model.frame("robust_standard_errors")


def test_impulse_responses_simulation_and_skeleton_by_name(examples):
    lynx = gorva.read_series(examples / "LynxCanadian.txt")
    a = gorva.analyse(lynx, seed=6, girf=3, girf_histories=20, girf_draws=30, girf_shocks=1, simulate=40,
                      skeleton=True, **LYNX)
    for name in ("girf", "girf_info", "simulation", "skeleton"):
        assert name in a.statistics, name
    girf = a.girf
    assert isinstance(girf, pd.DataFrame)
    assert list(girf.columns) == ["history_regime", "shock", "horizon", "mean", "q05", "q50", "q95"]
    assert set(girf["shock"]) == {-1, 1} and set(girf["horizon"]) == {1, 2, 3}
    assert a.statistic("girf_info")["draws"] == 30
    simulation = a.statistic("simulation")
    assert len(simulation["values"]) == 40 and simulation["seed"] == a.to_dict()["statistics_seed"]
    assert a.statistic("skeleton")["kind"] in ("fixed_point", "cycle", "divergence", "aperiodic")
    text = a.summary()
    assert text.index("Generalized impulse responses (") < text.index("Simulated series (40 values") \
        < text.index("Skeleton (the model without noise)")
    # Model.simulate with the statistics seed is the analysis's simulation.
    again = a.model.simulate(40, seed=simulation["seed"])
    assert again["values"].tolist() == simulation["values"] and again["seed"] == simulation["seed"]
    assert again["restarts"] == simulation["restarts"]
    assert a.model.simulate(40, seed=simulation["seed"], burn_in=0)["values"].tolist() != simulation["values"]
    for n, burn_in, text in ((0, 100, "n: 0 is outside the allowed range 1 to 1000000"),
                             (5, -1, "burn_in: -1 is outside the allowed range 0 to 1000000")):
        with pytest.raises(ValueError, match="^" + text + "$"):
            a.model.simulate(n, seed=1, burn_in=burn_in)
