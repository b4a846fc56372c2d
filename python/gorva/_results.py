"""The results of a model as statsmodels users read them: labelled parameters, intervals,
the Gaussian log-likelihood and its criteria, forecasts as frames, diagnostic plots.

Mixed into :class:`gorva.Model`; everything is computed from the model's JSON object (the
same numbers gorva-batch prints) and the engine's forecast.
"""

from __future__ import annotations

import math as _math
import statistics as _statistics

import numpy as _np

from . import _gorva


def _t_quantile(probability, df):
    """The q > 0 with P(|T| > q) = 1 - probability for Student's t with df degrees of freedom,
    by bisection on the engine's tail probability."""
    tail = 1.0 - probability
    lo, hi = 0.0, 1.0
    while _gorva.student_t_two_sided_p(hi, df) > tail:
        lo, hi = hi, hi * 2.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if mid in (lo, hi):
            break
        if _gorva.student_t_two_sided_p(mid, df) > tail:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def _flat(table):
    """A table of the JSON (rows of numbers or None), row after row, None as NaN."""
    return _np.array([_math.nan if v is None else v for row in table for v in row], dtype=_np.float64)


def _band(alpha):
    """The simulated band of a forecast that alpha names: 0.05 -> 95 %, 0.2 -> 80 %."""
    for level, a in ((95, 0.05), (80, 0.2)):
        if _math.isclose(alpha, a):
            return level
    raise ValueError(f"alpha: {alpha!r}: the simulated bands are alpha 0.05 (95 %) and 0.2 (80 %)")


def _forecast_index(index, origin, steps):
    """The index that continues the input's over `steps` forecast steps: its dates where it had
    them, else the 1-based observation numbers after `origin`."""
    import pandas as pd

    if isinstance(index, pd.PeriodIndex) and len(index):
        return index[-1] + _np.arange(1, steps + 1)
    if isinstance(index, pd.DatetimeIndex) and len(index) > 2 and (index.freq or index.inferred_freq):
        return pd.date_range(index[-1], periods=steps + 1, freq=index.freq or index.inferred_freq)[1:]
    return pd.RangeIndex(origin + 1, origin + 1 + steps, name="observation")


class ForecastResults:
    """A simulated forecast: ``predicted_mean``, ``summary_frame(alpha)``, ``conf_int(alpha)``.

    The bands are those of the simulated paths: 95 % (alpha 0.05) and 80 % (alpha 0.2).
    """

    def __init__(self, forecast: dict, index):
        self._f = forecast
        self._index = _forecast_index(index, forecast["origin"], len(forecast["mean"]))

    @property
    def forecast(self) -> dict:
        """The engine's forecast dict (see :meth:`gorva.Model.forecast`)."""
        return self._f

    @property
    def predicted_mean(self):
        """The mean of each step (NaN from the first step with a diverged path), a pandas Series."""
        import pandas as pd

        return pd.Series(self._f["mean"], index=self._index, name="mean")

    def summary_frame(self, alpha: float = 0.05):
        """One row per step: ``mean``, ``median`` and the band of the paths, ``pi_lower`` and
        ``pi_upper`` (alpha 0.05: the 95 % band; 0.2: the 80 % band)."""
        import pandas as pd

        level = _band(alpha)
        f = self._f
        return pd.DataFrame({"mean": f["mean"], "median": f["median"], "pi_lower": f[f"lower{level}"],
                             "pi_upper": f[f"upper{level}"]}, index=self._index)

    def conf_int(self, alpha: float = 0.05):
        """The band of the paths (``lower``, ``upper``) for alpha 0.05 or 0.2."""
        frame = self.summary_frame(alpha)[["pi_lower", "pi_upper"]]
        return frame.rename(columns={"pi_lower": "lower", "pi_upper": "upper"})


class ResultsMixin:
    """statsmodels-style views of a model (needs ``_dict``, ``_index`` and ``forecast``)."""

    def _labelled(self, values, name):
        import pandas as pd

        return pd.Series(values, index=pd.Index(self._dict["coefficient_names"], name="term"), name=name)

    @property
    def params(self):
        """The coefficients, a pandas Series labelled ``regime1.const``, ``regime1.x[t-1]``,
        ``regime1.z``, ``regime1.x[t-1]*z``, ... (z the threshold variable)."""
        return self._labelled(_flat(self._dict["coefficients"]), "params")

    @property
    def bse(self):
        """Standard errors of ``params``, conditional on the thresholds (NaN where the constant
        option fixes the entry)."""
        return self._labelled(_flat(self._dict["standard_errors"]), "bse")

    @property
    def tvalues(self):
        return self._labelled(_flat(self._dict["t_values"]), "tvalues")

    @property
    def pvalues(self):
        """Two-sided p-values of Student's t with ``df_resid`` degrees of freedom."""
        return self._labelled(_flat(self._dict["p_values"]), "pvalues")

    def cov_params(self):
        """The covariance of ``params`` conditional on the thresholds, a DataFrame labelled like
        ``params`` on both axes (NaN where an entry is not estimated)."""
        import pandas as pd

        names = pd.Index(self._dict["coefficient_names"], name="term")
        n = len(names)
        values = _flat(self._dict["covariance"]).reshape(n, n)
        return pd.DataFrame(values, index=names, columns=names.rename(None))

    @property
    def df_resid(self) -> int:
        """The degrees of freedom of the standard errors: N_eff less the estimated coefficients."""
        return self._dict["degrees_of_freedom"]

    def conf_int(self, alpha: float = 0.05):
        """Intervals of ``params`` at level 1 - alpha, from Student's t with ``df_resid`` degrees
        of freedom: a DataFrame with columns 0 (lower) and 1 (upper), one row per coefficient."""
        import pandas as pd

        if not 0.0 < alpha < 1.0:
            raise ValueError(f"alpha: {alpha!r} is not between 0 and 1")
        q = _t_quantile(1.0 - alpha, self.df_resid)
        params, bse = self.params, self.bse
        return pd.DataFrame({0: params - q * bse, 1: params + q * bse}, index=params.index)

    @property
    def nobs(self) -> int:
        """The fitted rows, the N of the log-likelihood."""
        return self._dict["likelihood"]["nobs"]

    @property
    def llf(self) -> float:
        """The Gaussian log-likelihood of the fitted rows: -N/2 (ln 2 pi + ln sigma^2 + 1) with
        sigma^2 the mean of the squared one-step residuals of those rows."""
        return self._dict["likelihood"]["llf"]

    @property
    def df_model(self) -> int:
        """The parameters of the log-likelihood: the estimated coefficients, the thresholds and
        the variance."""
        return self._dict["likelihood"]["df"]

    @property
    def aic_gaussian(self) -> float:
        """-2 llf + 2 df_model: AIC on the scale R and statsmodels print. (``aic`` is the
        reference's, N_eff ln v + 2 non-negligible coefficients.)"""
        return self._dict["likelihood"]["aic"]

    @property
    def bic(self) -> float:
        """-2 llf + ln(nobs) df_model."""
        return self._dict["likelihood"]["bic"]

    @property
    def hqic(self) -> float:
        """-2 llf + 2 ln(ln(nobs)) df_model."""
        return self._dict["likelihood"]["hqic"]

    def _fitted_rows(self, values, name):
        import pandas as pd

        index = self._index if self._index is not None else pd.RangeIndex(len(values))
        series = pd.Series(_np.asarray(values, dtype=_np.float64), index=index[:len(values)], name=name)
        return series[series.notna()]

    @property
    def fittedvalues(self):
        """The one-step predictions of the fitted rows, a pandas Series on the input's index
        (0-based observation numbers without one)."""
        return self._fitted_rows(self._result.fitted, "fittedvalues")

    @property
    def resid(self):
        """The one-step residuals of the fitted rows, like ``fittedvalues``."""
        return self._fitted_rows(self._result.residuals, "resid")

    def summary_frame(self, alpha: float = 0.05):
        """The coefficient table: ``coef``, ``std err``, ``t``, ``P>|t|`` and the interval at
        level 1 - alpha, one row per coefficient."""
        import pandas as pd

        ci = self.conf_int(alpha)
        return pd.DataFrame({"coef": self.params, "std err": self.bse, "t": self.tvalues, "P>|t|": self.pvalues,
                             f"[{alpha / 2:g}": ci[0], f"{1 - alpha / 2:g}]": ci[1]})

    def get_forecast(self, h: int = 12, paths: int = 2000, seed: int | None = None) -> ForecastResults:
        """The forecast of ``h`` steps (see :meth:`forecast`) as a :class:`ForecastResults`."""
        return ForecastResults(self.forecast(h, paths, seed), self._index)

    def plot_diagnostics(self, figsize=(10, 7)):
        """Residuals over time, their histogram with the normal density, a normal Q-Q plot and
        their autocorrelations: a matplotlib Figure (nothing is shown)."""
        from matplotlib.figure import Figure

        e = self.resid.to_numpy()
        fig = Figure(figsize=figsize)
        (ax1, ax2), (ax3, ax4) = fig.subplots(2, 2)
        ax1.plot(self.resid.index, e, lw=0.8)
        ax1.axhline(0.0, color="grey", lw=0.6)
        ax1.set_title("One-step residuals")
        sd = float(_np.std(e)) or 1.0
        ax2.hist(e, bins="auto", density=True, alpha=0.6)
        grid = _np.linspace(e.min(), e.max(), 200)
        ax2.plot(grid, _np.exp(-0.5 * ((grid - e.mean()) / sd) ** 2) / (sd * _math.sqrt(2 * _math.pi)))
        ax2.set_title("Histogram and normal density")
        n = len(e)
        normal = _statistics.NormalDist()
        theoretical = [normal.inv_cdf((i + 0.5) / n) for i in range(n)]
        ax3.scatter(theoretical, _np.sort((e - e.mean()) / sd), s=6)
        ax3.plot(theoretical, theoretical, color="grey", lw=0.8)
        ax3.set_title("Normal Q-Q")
        lags = min(20, n - 1)
        c = e - e.mean()
        acf = [float(_np.dot(c[: n - k], c[k:]) / _np.dot(c, c)) for k in range(1, lags + 1)]
        ax4.bar(range(1, lags + 1), acf, width=0.3)
        ax4.axhline(1.96 / _math.sqrt(n), color="grey", ls="--", lw=0.8)
        ax4.axhline(-1.96 / _math.sqrt(n), color="grey", ls="--", lw=0.8)
        ax4.set_title("Residual autocorrelations")
        fig.tight_layout()
        return fig

    def plot_forecast(self, h: int = 12, paths: int = 2000, seed: int | None = None, last: int = 50,
                      figsize=(9, 5)):
        """The last ``last`` values of the series and the forecast of ``h`` steps with its 80 %
        and 95 % bands: a matplotlib Figure (nothing is shown)."""
        import pandas as pd
        from matplotlib.figure import Figure

        f = self.get_forecast(h, paths, seed)
        series = _np.asarray(self.series, dtype=_np.float64)
        origin = f.forecast["origin"]
        x = pd.RangeIndex(origin - min(last, origin) + 1, origin + 1)
        steps = pd.RangeIndex(origin + 1, origin + 1 + len(f.forecast["mean"]))
        fig = Figure(figsize=figsize)
        ax = fig.subplots()
        ax.plot(x, series[origin - len(x):origin], color="black", lw=1, label="series")
        for alpha, shade in ((0.05, 0.2), (0.2, 0.35)):
            band = f.summary_frame(alpha)
            ax.fill_between(steps, band["pi_lower"], band["pi_upper"], alpha=shade, color="tab:blue",
                            label=f"{round(100 * (1 - alpha))} % band")
        ax.plot(steps, f.forecast["median"], color="tab:blue", lw=1.2, label="median")
        ax.set_xlabel("observation")
        ax.legend(loc="best")
        fig.tight_layout()
        return fig
