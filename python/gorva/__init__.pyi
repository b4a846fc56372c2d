from os import PathLike
from typing import Any, Literal, NamedTuple, Sequence

import numpy as np
import numpy.typing as npt

ArrayLike = npt.ArrayLike

def default_settings() -> dict[str, float | str]: ...
Series = ArrayLike | str | PathLike[str]

def search(
    x: Series,
    method: Literal["genetic", "exhaustive"] = "genetic",
    seed: int | None = None,
    threshold_values: ArrayLike | None = None,
    refine: bool = False,
    **settings: int | float | str | Sequence[float],
) -> Model: ...
def fit(
    x: Series,
    thresholds: Sequence[float] | ArrayLike,
    threshold_values: ArrayLike | None = None,
    refine: bool = False,
    **settings: int | float | str,
) -> Model: ...

def analyse(
    x: Series,
    *,
    charts: str | PathLike[str] | None = None,
    threshold_values: ArrayLike | None = None,
    # The options of the catalogue (seed, forecast, linearity_test, ...; see the docstring) and the settings.
    **options_and_settings: Any,
) -> Analysis: ...

class Analysis:
    def to_dict(self) -> dict[str, Any]: ...
    def summary(self) -> str: ...
    @property
    def model(self) -> Model: ...
    @property
    def forecast(self) -> dict[str, Any] | None: ...
    def forecast_frame(self) -> Any: ...
    @property
    def linearity(self) -> dict[str, Any] | None: ...
    @property
    def forecast_evaluation(self) -> dict[str, Any] | None: ...
    @property
    def delays(self) -> list[dict[str, Any]] | None: ...
    @property
    def messages(self) -> list[str]: ...
    @property
    def seed(self) -> int | None: ...
    @property
    def statistics_seed(self) -> int | None: ...
    @property
    def fitted(self) -> Any: ...
    @property
    def residuals(self) -> Any: ...

class Course(NamedTuple):
    values: npt.NDArray[np.float64]
    dates: list[str]

def read_course(
    path: str | PathLike[str], column: str | int | None = None, start: str | int | None = None
) -> Course: ...
def read_series(
    path: str | PathLike[str], column: str | int | None = None, start: str | int | None = None
) -> npt.NDArray[np.float64]: ...

class Model:
    bounds: npt.NDArray[np.float64]
    thresholds: npt.NDArray[np.float64]
    order: int
    regime_counts: npt.NDArray[np.int64]
    coefficients: npt.NDArray[np.float64]
    residual_variance: float
    aic: float
    naic: float
    mse: float
    ljung_box: float
    fitness: float
    regime_variance: npt.NDArray[np.float64]
    r_square: npt.NDArray[np.float64]
    degrees_of_freedom: int
    joint_degrees_of_freedom: int
    standard_errors_note: str
    dates: list[str]
    coefficient_names: list[str]
    likelihood: dict[str, float]
    @property
    def best_fitness(self) -> float | None: ...
    @property
    def seed(self) -> int | None: ...
    @property
    def candidates(self) -> int | None: ...
    @property
    def refine(self) -> dict[str, float | int] | None: ...
    @property
    def residuals(self) -> npt.NDArray[np.float64]: ...
    @property
    def fitted(self) -> npt.NDArray[np.float64]: ...
    @property
    def series(self) -> npt.NDArray[np.float64]: ...
    @property
    def threshold_variable(self) -> str: ...
    @property
    def threshold_source(self) -> npt.NDArray[np.float64]: ...
    @property
    def series_variance(self) -> float: ...
    @property
    def messages(self) -> list[str]: ...
    def to_dict(self) -> dict[str, Any]: ...
    def summary(self) -> str: ...
    def standard_errors(self) -> dict[str, Any]: ...
    def forecast(self, h: int, paths: int | None = None, seed: int | None = None) -> dict[str, Any]: ...
    def linearity_test(self, replications: int | None = None, seed: int | None = None, robust: bool = False) -> dict[str, Any]: ...
    def write_files(self, folder: str | PathLike[str]) -> list[str]: ...
    # statsmodels-style results (pandas objects; figures of matplotlib).
    params: Any
    bse: Any
    tvalues: Any
    pvalues: Any
    fittedvalues: Any
    resid: Any
    nobs: int
    df_model: int
    df_resid: int
    llf: float
    aic_gaussian: float
    bic: float
    hqic: float
    def conf_int(self, alpha: float = 0.05) -> Any: ...
    def cov_params(self) -> Any: ...
    def summary_frame(self, alpha: float = 0.05) -> Any: ...
    def get_forecast(self, h: int = 12, paths: int = 2000, seed: int | None = None) -> ForecastResults: ...
    def plot_diagnostics(self, figsize: tuple[float, float] = (10, 7)) -> Any: ...
    def plot_forecast(
        self, h: int = 12, paths: int = 2000, seed: int | None = None, last: int = 50,
        figsize: tuple[float, float] = (9, 5)
    ) -> Any: ...

class ForecastResults:
    forecast: dict[str, Any]
    predicted_mean: Any
    def summary_frame(self, alpha: float = 0.05) -> Any: ...
    def conf_int(self, alpha: float = 0.05) -> Any: ...
