\name{gorva-class}
\alias{gorva-class}
\alias{print.gorva}
\alias{summary.gorva}
\alias{print.summary.gorva}
\alias{as.list.gorva}
\alias{coef.gorva}
\alias{vcov.gorva}
\alias{confint.gorva}
\alias{residuals.gorva}
\alias{fitted.gorva}
\alias{logLik.gorva}
\alias{nobs.gorva}
\alias{predict.gorva}
\alias{simulate.gorva}
\alias{girf}
\alias{plot.gorva}
\title{Methods of a GORVA model}
\description{
  An object of class \code{"gorva"} holds one analysis of \code{\link{gorva_search}},
  \code{\link{gorva_fit}} or \code{\link{gorva_analyse}}. The coefficients are named
  as the report names them: per regime \code{regime1.const} (c), \code{regime1.x[t-k]}
  (b_k), \code{regime1.z} (s, the constant's slope in the threshold variable z) and
  \code{regime1.x[t-k]*z} (g_k); inside regime i the coefficient of lag k is
  b_k + g_k z.
}
\usage{
\method{print}{gorva}(x, ...)
\method{summary}{gorva}(object, ...)
\method{print}{summary.gorva}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{as.list}{gorva}(x, ...)
\method{coef}{gorva}(object, ...)
\method{vcov}{gorva}(object, ...)
\method{confint}{gorva}(object, parm, level = 0.95, ...)
\method{residuals}{gorva}(object, ...)
\method{fitted}{gorva}(object, ...)
\method{logLik}{gorva}(object, ...)
\method{nobs}{gorva}(object, ...)
\method{predict}{gorva}(object, n.ahead = 12, level = c(80, 95), paths = NULL,
        seed = NULL, ...)
\method{simulate}{gorva}(object, nsim = 100, seed = NULL, ...)
girf(object, horizon = 10, histories = NULL, shocks = NULL, draws = NULL, seed = NULL)
\method{plot}{gorva}(x, ...)
}
\arguments{
  \item{x, object}{an object of class \code{"gorva"}.}
  \item{digits}{significant digits printed.}
  \item{parm}{coefficients by name or position; all when missing.}
  \item{level}{\code{confint}: the confidence level; \code{predict}: the bands, 80
    and/or 95 (per cent), the two the forecast simulates.}
  \item{n.ahead}{steps to forecast (the range of \code{forecast} of
    \code{\link{gorva_analyse}}).}
  \item{paths}{simulated paths of the forecast (\code{NULL}: the default of
    \code{forecast_paths}).}
  \item{seed}{the seed of the forecast, the simulation or the impulse responses;
    \code{NULL}: the search's seed (else the clock).}
  \item{nsim}{values to simulate (the range of \code{simulate} of
    \code{\link{gorva_analyse}}).}
  \item{horizon, histories, shocks, draws}{the impulse responses' \code{girf},
    \code{girf_histories}, \code{girf_shocks} and \code{girf_draws} (\code{NULL}: their
    defaults).}
  \item{\dots}{not used.}
}
\details{
  \code{as.list} gives the JSON object of \command{gorva-batch --json} for the same
  request and seed, parsed by \pkg{jsonlite} (\code{null} becomes \code{NA} in
  vectors and \code{NULL} elsewhere; the coefficient tables are matrices), without
  \code{files}. Its \code{model$likelihood} holds \code{nobs}, \code{df},
  \code{llf}, \code{aic}, \code{bic}, \code{hqic}.

  \code{logLik} is the Gaussian log-likelihood of the fitted rows:
  with the N one-step residuals e_t of the rows the model was fitted on and
  \eqn{\sigma^2 = \sum e_t^2 / N}{sigma^2 = sum e_t^2 / N},
  \eqn{-N/2 (\log 2\pi + \log\sigma^2 + 1)}{-N/2 (log(2 pi) + log(sigma^2) + 1)};
  its \code{df} counts the coefficients the least squares estimated (the design
  columns), the thresholds and 1 for the variance, and \code{nobs} is N. \code{AIC}
  and \code{BIC} follow from it. The model's own \code{aic} in \code{as.list(m)$model}
  is the reference's criterion, N ln(v) + 2 (non-negligible coefficients), on another
  scale.

  \code{summary} gives a coefficient table like \code{summary.lm}'s; the standard
  errors, t values and p-values are conditional on the thresholds (Student's t with
  \code{degrees_of_freedom}). Entries the constant option fixes have none (\code{NA}).

  \code{vcov} is the covariance of every pair of coefficients conditional on the
  thresholds (the analysis's \code{covariance}); rows and columns of entries the
  constant option fixes are \code{NA}.

  \code{fitted} and \code{residuals} hold one value per estimation observation,
  \code{NA} before the first fitted row, a \code{ts} when the input was one.

  \code{predict} runs the same request again with the forecast asked (the same seed,
  so the same model) and returns a data frame with one row per step: \code{mean},
  \code{median} and the bands \code{lower80}, \code{upper80}, \code{lower95},
  \code{upper95} of the simulated paths (rows named by date when the series has
  dates).

  \code{simulate} runs the same request again with the simulation asked and returns
  the simulated values (100 dropped before them), the seed in \code{attr(, "seed")};
  \code{girf} likewise returns the generalized impulse responses as a data frame, one
  row per regime of the history, shock and horizon (\code{history_regime},
  \code{shock}, \code{horizon}, \code{mean}, \code{q05}, \code{q50}, \code{q95}).

  \code{plot} draws four panels in base graphics: the series with the regime of each
  fitted row, the coefficient functions b_k + g_k z over each regime's range of z,
  the residuals and their autocorrelations.
}
\examples{
m <- gorva_search(log10(lynx), seed = 1, n_predictions = 14, min_obs = 20,
                  delay = 2, max_ar_order = 2)
coef(m)
confint(m)
logLik(m)
BIC(m)
predict(m, 12)
plot(m)
}
