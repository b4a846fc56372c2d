\name{gorva_analyse}
\alias{gorva_analyse}
\title{The analysis gorva-batch makes: a model with the statistics asked for}
\description{
  Runs the search or the fit of the settings, then the statistics asked for, as
  \command{gorva-batch --json} does for the same request: \code{as.list()} of the
  result is its JSON object (without \code{files}), to the last bit of every number.
}
\usage{
gorva_analyse(x, ..., threshold_values = NULL)
}
\arguments{
  \item{x}{the series: a numeric vector, a univariate \code{ts} or the path of a
    course file (see \code{\link{gorva_search}}).}
  \item{\dots}{settings by their \command{gorva-batch --set} names, and the
    options below by name.}
  \item{threshold_values}{the other variable of \code{threshold_variable =
    "column:NAME"}, as many values as \code{x}.}
% options: made from the catalogue of the options
  \item{seed}{The clock reading that seeds the first generation (default: the
    clock). (\option{--seed})}
  \item{exhaustive}{Score every model with at most three thresholds instead of the
    genetic search (the same as select_model=2). (\option{--exhaustive}) TRUE or
    FALSE.}
  \item{standard_errors}{The standard errors, t values and p-values of the
    coefficients (conditional on the thresholds), the thresholds' standard errors
    and the coefficients' standard errors joint with the thresholds, and the
    thresholds' profile likelihood intervals. (\option{--standard-errors}) TRUE or
    FALSE.}
  \item{forecast}{Forecast the H values after the last value read, with 80 \% and 95
    \% intervals (H: 1 to 100). 0: none. (\option{--forecast})}
  \item{forecast_paths}{Simulated paths of the forecast (only with forecast) (M: 1
    to 1000000, default 2000). NULL: the default. (\option{--forecast-paths})}
  \item{forecast_seed}{The seed of the forecast and the tests (default: the search's
    seed, else seed, else the clock).}
  \item{linearity_test}{Test the linear autoregression against two regimes: sup F
    over thresholds, p-value from B bootstrap series (B: 1 to 100000, default 499).
    0: none. (\option{--linearity-test})}
  \item{robust}{Heteroskedasticity-consistent (HC3) standard errors beside the
    classical ones; the linearity test and the regime tests then use the HC3 Wald
    statistic with a wild bootstrap (Rademacher weights, regressors fixed).
    (\option{--robust}) TRUE or FALSE.}
  \item{model_selection}{A table per regime count (each at its exact optimum, found
    as the exhaustive search finds it) and order: SSR, the AIC and fitness above,
    and AIC, BIC and HQ counting every threshold as a parameter.
    (\option{--model-selection}) TRUE or FALSE.}
  \item{regime_tests}{Test m against m + 1 regimes for m = 1 up to max_regimes - 1:
    sup F at the exact optimum of each, p-value from B bootstrap series under the
    fitted m-regime model (B: 1 to 100000, default 199). 0: none.
    (\option{--regime-tests})}
  \item{select_regimes}{Publish the exhaustive search's optimum with the regime
    count the regime tests choose at 5 \% (the first m not rejected against m + 1;
    with their B). (\option{--select-regimes}) TRUE or FALSE.}
  \item{threshold_bootstrap}{The thresholds' profile likelihood intervals, each
    value's cut-off the 95 \% quantile of the likelihood ratio at it over B
    bootstrap series of the model refitted there (found at the estimate and up to 8
    other values, interpolated between them) (B: 19 to 100000, default 199). 0:
    none. (\option{--threshold-bootstrap})}
  \item{select_delay}{Run the chosen road for every delay 1 to D, each on the rows
    the largest delay allows, and publish the best (highest fitness, the lower delay
    among equals) fitted again at its delay as a run with that delay (D: 1 to 10).
    0: none. (\option{--select-delay})}
  \item{evaluate}{Forecast each held-out value (n_predictions) one step ahead from
    the values before it, the model refitted at each origin with its thresholds
    kept, against the linear AR chosen by AIC on the same values: MSE, MAE and the
    Diebold-Mariano test (Harvey-Leybourne-Newbold correction).
    (\option{--evaluate}) TRUE or FALSE.}
  \item{girf}{Generalized impulse responses at horizons 1 to H: per regime of the
    starting history and per shock, the mean over the histories of the data of the
    mean path after the shock less the mean path without it (Monte Carlo draws of
    the innovations resampled from the residuals), with its 5, 50 and 95 \%
    quantiles (H: 1 to 100). 0: none. (\option{--girf})}
  \item{girf_histories}{Histories drawn at random from the data when it has more
    (only with girf) (M: 1 to 100000, default 1000). NULL: the default.
    (\option{--girf-histories})}
  \item{girf_shocks}{Shocks of -K to -1 and +1 to +K residual standard deviations
    (only with girf) (K: 1 to 4, default 2). NULL: the default.
    (\option{--girf-shocks})}
  \item{girf_draws}{Monte Carlo draws per history (only with girf) (R: 1 to 100000,
    default 500). NULL: the default. (\option{--girf-draws})}
  \item{simulate}{Simulate N values from the published model after 100 dropped ones,
    the innovations resampled from the residuals (not with another column as
    threshold variable) (N: 1 to 1000000). 0: none. (\option{--simulate})}
  \item{skeleton}{Iterate the published model without noise from the last values
    read and from 20 constant starts over their range: where it ends (a fixed point,
    a limit cycle with its period, values, regimes and amplitude, divergence or no
    period found) and the attractors of the starts (not with another column as
    threshold variable). (\option{--skeleton}) TRUE or FALSE.}
% end of options
}
\value{An object of class \code{"gorva"} (see \code{\link{gorva-class}}).}
\examples{
a <- gorva_analyse(log10(lynx), seed = 1, standard_errors = TRUE, forecast = 12,
                   n_predictions = 14, min_obs = 20, delay = 2, max_ar_order = 2)
str(as.list(a)$forecast$steps[[1]])
}
