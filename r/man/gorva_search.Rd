\name{gorva_search}
\alias{gorva_search}
\alias{gorva_fit}
\title{Threshold autoregressive model of a series: searched or at given thresholds}
\description{
  \code{gorva_search} searches the thresholds of a threshold autoregressive model
  (up to four regimes, the lag coefficients varying linearly with the threshold
  variable inside each regime) by the genetic or the exhaustive search;
  \code{gorva_fit} fits the model at thresholds given. Both run the same engine as
  \command{gorva-batch} and return an object of class \code{"gorva"}
  (see \code{\link{gorva-class}}).
}
\usage{
gorva_search(x, ..., method = c("genetic", "exhaustive"), seed = NULL,
             threshold_values = NULL)
gorva_fit(x, thresholds, ..., threshold_values = NULL)
}
\arguments{
  \item{x}{the series: a numeric vector, a univariate \code{ts} (a monthly,
    quarterly or yearly one gives the model its dates, \code{"2020-01"},
    \code{"2020-Q1"}, \code{"2020"}), or the path of a course file, read as
    \command{gorva-batch} reads one (a table by the settings \code{column} and
    \code{start}). Values without \code{n_observations} are used whole:
    \code{n_observations} is the number of values less \code{n_predictions}.}
  \item{\dots}{settings by their \command{gorva-batch --set} names, for example
    \code{n_predictions = 14}, \code{max_ar_order = 2}, \code{delay = 2},
    \code{threshold_variable = "difference"}; the same defaults and checks.}
  \item{method}{\code{"genetic"} (the default) or \code{"exhaustive"}: every
    candidate with at most three thresholds.}
  \item{seed}{the clock reading that seeds the first generation, as
    \command{gorva-batch --seed}; \code{NULL} takes the clock. The seed used is
    \code{as.list(m)$seed}.}
  \item{thresholds}{one to three thresholds, values of the threshold variable in
    the estimation sample.}
  \item{threshold_values}{with \code{threshold_variable = "column:NAME"} and values
    for \code{x}: the other variable, as many values as \code{x}.}
}
\value{An object of class \code{"gorva"}.}
\details{
  A refused setting or an unusable series stops with \command{gorva-batch}'s text
  (without its \code{"gorva-batch: "} prefix), for example
  \code{"Element of time series less of 214"}. Nothing is written to disk.
}
\seealso{\code{\link{gorva_analyse}} for standard errors, forecasts and the
  linearity test; \code{\link{gorva-class}} for the methods.}
\examples{
m <- gorva_search(log10(lynx), seed = 1, n_predictions = 14, min_obs = 20,
                  delay = 2, max_ar_order = 2)
summary(m)
AIC(m)
f <- gorva_fit(log10(lynx), as.list(m)$model$thresholds, n_predictions = 14,
               min_obs = 20, delay = 2, max_ar_order = 2)
coef(f)
}
