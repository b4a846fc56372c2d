"""Model results as statsmodels users read them: labels, intervals, the Gaussian likelihood
(the same numbers as the R package's), forecasts as frames, figures."""

import math
import os
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

import gorva

LYNX = {"n_predictions": 14, "min_obs": 20, "delay": 2, "max_ar_order": 2}


@pytest.fixture(scope="module")
def model(examples):
    return gorva.search(gorva.read_series(examples / "LynxCanadian.txt"), seed=1, **LYNX)


def test_params_and_inference_are_labelled_like_the_report(model):
    terms = ["const", "x[t-1]", "x[t-2]", "z", "x[t-1]*z", "x[t-2]*z"]
    names = [f"regime{i}.{t}" for i in (1, 2) for t in terms]
    for series in (model.params, model.bse, model.tvalues, model.pvalues):
        assert list(series.index) == names
    assert model.params["regime2.x[t-1]"] == model.coefficients[1, 1]
    assert model.bse["regime1.x[t-2]*z"] == model.standard_errors()["standard_errors"][0, 5]
    ci = model.conf_int()
    assert list(ci.index) == names and list(ci.columns) == [0, 1]
    # The 95 % quantile of t with df_resid degrees of freedom: half width / bse, the same for every row.
    ratio = ((ci[1] - ci[0]) / (2 * model.bse)).dropna()
    assert len(ratio) == 10 and np.allclose(ratio, ratio.iloc[0], rtol=1e-12, atol=0)
    assert 1.98 < ratio.iloc[0] < 1.99  # t(90) at 0.975 is 1.9867
    # Fixed entries (the constant's slope under Distinct Constant) have no interval.
    assert ci.loc["regime1.z"].isna().all()
    frame = model.summary_frame(0.1)
    assert list(frame.columns) == ["coef", "std err", "t", "P>|t|", "[0.05", "0.95]"]
    estimated = ci[0].notna()
    assert (frame["[0.05"] >= ci[0])[estimated].all() and (frame["0.95]"] <= ci[1])[estimated].all()
    assert isinstance(model.summary(), str)
    # The covariance of every pair: labelled like params, symmetric, its diagonal the squared bse.
    cov = model.cov_params()
    assert list(cov.index) == names and list(cov.columns) == names
    assert np.array_equal(cov.values, cov.values.T, equal_nan=True)
    assert np.array_equal(np.sqrt(np.diag(cov.values)), model.bse.values, equal_nan=True)
    assert cov.loc["regime1.z"].isna().all() and cov.loc[estimated, estimated].notna().all().all()


def test_likelihood_of_the_fitted_rows(model):
    e = model.resid.to_numpy()
    n = len(e)
    assert model.nobs == n == len(model.fittedvalues) == model.to_dict()["likelihood"]["nobs"]
    assert model.df_model == (n - model.df_resid) + len(model.thresholds) + 1
    llf = -n / 2 * (math.log(2 * math.pi) + math.log(np.sum(e ** 2) / n) + 1)
    assert model.llf == pytest.approx(llf, rel=1e-12)
    assert model.aic_gaussian == -2 * model.llf + 2 * model.df_model
    assert model.bic == pytest.approx(-2 * model.llf + math.log(n) * model.df_model, rel=1e-14)
    assert model.hqic == pytest.approx(-2 * model.llf + 2 * math.log(math.log(n)) * model.df_model, rel=1e-14)
    # The reference's AIC keeps its name and scale.
    assert model.aic == model.to_dict()["aic"] and model.aic != model.aic_gaussian
    assert (model.fittedvalues + model.resid).to_numpy() == pytest.approx(model.series[2:100], abs=1e-12)


@pytest.mark.skipif(not shutil.which("Rscript"), reason="R is not installed")
def test_likelihood_agrees_with_r(model, examples):
    library = os.environ.get("GORVA_R_LIBRARY") or os.path.join(os.path.dirname(os.environ.get("GORVA_BATCH", "")),
                                                                 "..", "r-library")
    if not os.path.isdir(os.path.join(library, "gorva")):
        pytest.skip("the R package is not built")
    script = ("library(gorva); m <- gorva_search(scan(commandArgs(TRUE)[1], quiet = TRUE), seed = 1, "
              "n_predictions = 14, min_obs = 20, delay = 2, max_ar_order = 2); "
              "cat(sprintf('%a', c(logLik(m), AIC(m), BIC(m), nobs(m), attr(logLik(m), 'df'))), sep = '\\n')")
    out = subprocess.run(["Rscript", "-e", script, str(examples / "LynxCanadian.txt")], capture_output=True,
                         text=True, env=dict(os.environ, R_LIBS=library), timeout=300)
    assert out.returncode == 0, out.stderr
    llf, aic, bic, nobs, df = (float.fromhex(v) for v in out.stdout.split())
    assert (llf, aic, bic, nobs, df) == (model.llf, model.aic_gaussian, model.bic, model.nobs, model.df_model)


def test_get_forecast_frames(model):
    f = model.get_forecast(12, paths=500, seed=3)
    frame = f.summary_frame(0.05)
    assert len(frame) == 12 and list(frame.columns) == ["mean", "median", "pi_lower", "pi_upper"]
    assert list(frame.index) == list(range(115, 127))
    eighty = f.summary_frame(0.2)
    assert (frame["pi_lower"] <= eighty["pi_lower"]).all() and (eighty["pi_upper"] <= frame["pi_upper"]).all()
    assert np.array_equal(frame["pi_upper"], model.forecast(12, paths=500, seed=3)["upper95"])
    assert list(f.conf_int(0.2).columns) == ["lower", "upper"]
    with pytest.raises(ValueError, match="the simulated bands are alpha 0.05"):
        f.summary_frame(0.1)
    # A yearly PeriodIndex continues into the forecast's index.
    x = pd.Series(model.series, index=pd.period_range("1821", periods=114, freq="Y"))
    dated = gorva.search(x, seed=1, **LYNX).get_forecast(3, paths=100, seed=3).summary_frame()
    assert [str(p) for p in dated.index] == ["1935", "1936", "1937"]


def test_plots_are_figures(model):
    from matplotlib.figure import Figure

    fig = model.plot_diagnostics()
    assert isinstance(fig, Figure) and len(fig.axes) == 4
    fig = model.plot_forecast(6, paths=200, seed=1)
    assert isinstance(fig, Figure) and len(fig.axes) == 1
