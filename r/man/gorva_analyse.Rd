\name{gorva_analyse}
\alias{gorva_analyse}
\title{The analysis gorva-batch makes: a model with the statistics asked for}
\description{
  Runs the search or the fit of the settings, then the statistics asked for, as
  \command{gorva-batch --json} does for the same request: \code{as.list()} of the
  result is its JSON object (without \code{files}), to the last bit of every number.
}
\usage{
gorva_analyse(x, ..., seed = NULL, standard_errors = FALSE, forecast = 0,
              forecast_paths = 2000, forecast_seed = NULL, linearity_test = 0,
              select_delay = 0, exhaustive = FALSE, threshold_values = NULL,
              robust = FALSE, model_selection = FALSE, regime_tests = 0,
              select_regimes = FALSE, threshold_bootstrap = 0, evaluate = FALSE)
}
\arguments{
  \item{x}{the series: a numeric vector, a univariate \code{ts} or the path of a
    course file (see \code{\link{gorva_search}}).}
  \item{\dots}{settings by their \command{gorva-batch --set} names.}
  \item{seed}{the seed of the search (\option{--seed}); \code{NULL}: the clock.}
  \item{standard_errors}{also the thresholds' profile likelihood intervals
    (\option{--standard-errors}).}
  \item{forecast}{forecast the 1 to 100 values after the last one (0: none), with
    \code{forecast_paths} simulated paths (\option{--forecast},
    \option{--forecast-paths}).}
  \item{forecast_paths}{simulated paths of the forecast, 1 to 1000000.}
  \item{forecast_seed}{the seed of the forecast and the test; \code{NULL}: the
    search's seed, else \code{seed}, else the clock.}
  \item{linearity_test}{bootstrap replications of the linearity test (0: none).}
  \item{select_delay}{choose the delay among 1 to \code{select_delay} (at most 10;
    0: the setting's).}
  \item{exhaustive}{the exhaustive search (\code{select_model = 2}).}
  \item{threshold_values}{the other variable of \code{threshold_variable =
    "column:NAME"}, as many values as \code{x}.}
  \item{robust}{HC3 standard errors; the linearity test and the regime tests with
    the HC3 Wald statistic and a wild bootstrap (\option{--robust}).}
  \item{model_selection}{the table per regime count and order with AIC, BIC and HQ
    (\option{--model-selection}).}
  \item{regime_tests}{bootstrap replications of the tests of m against m + 1
    regimes (0: none; \option{--regime-tests}).}
  \item{select_regimes}{publish the optimum with the regime count those tests
    choose at 5 \% (\option{--select-regimes}); not with \code{select_delay}.}
  \item{threshold_bootstrap}{bootstrap replications of the thresholds' bootstrap
    intervals, 19 to 100000 (0: none; \option{--threshold-bootstrap}).}
  \item{evaluate}{one-step forecasts of the held-out values from expanding windows
    against the linear AR, with the Diebold-Mariano test (\option{--evaluate}).}
}
\value{An object of class \code{"gorva"} (see \code{\link{gorva-class}}).}
\examples{
a <- gorva_analyse(log10(lynx), seed = 1, standard_errors = TRUE, forecast = 12,
                   n_predictions = 14, min_obs = 20, delay = 2, max_ar_order = 2)
str(as.list(a)$forecast$steps[[1]])
}
