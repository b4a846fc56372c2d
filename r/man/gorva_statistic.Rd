\name{gorva_statistic}
\alias{gorva_statistic}
\alias{gorva_statistics}
\title{The statistics of a GORVA analysis as data frames}
\description{
  Every statistic an analysis holds, by its name: its key in the JSON object of
  \command{gorva-batch --json} (the statistics kept in the model object, such as
  \code{robust_standard_errors} and \code{threshold_intervals_bootstrap}, by their keys
  there). One mechanism serves them all, so a statistic the engine adds is reachable at once.
}
\usage{
gorva_statistics(object)
gorva_statistic(object, name, frame = TRUE)
}
\arguments{
  \item{object}{an object of class \code{"gorva"}.}
  \item{name}{the statistic's name, one of \code{gorva_statistics(object)}, e.g.
    \code{"model_selection"}, \code{"regime_tests"}, \code{"threshold_intervals_bootstrap"},
    \code{"forecast_evaluation"}, \code{"linearity"}, \code{"robust_standard_errors"},
    \code{"forecast"}, \code{"delays"}.}
  \item{frame}{\code{TRUE}: a data frame; \code{FALSE}: the value as \code{as.list} holds it.}
}
\details{
  The data frame has one row per result of a list of results (\code{regime_tests},
  \code{delays}, the bootstrap intervals), one row per item of a statistic's longest arrays
  (\code{model_selection}'s rows, the forecast's steps, the evaluation's origins), one row per
  coefficient for standard errors laid out like the coefficients (rows named as \code{coef}
  names them), and one row for a single test (\code{linearity}). The statistic's other values
  are kept in \code{attr(frame, "details")}. Members that are not single values (a row's
  thresholds, a bootstrap interval's grid) are list columns.
}
\value{
  \code{gorva_statistics}: the names of the statistics the analysis holds, in the JSON's
  order. \code{gorva_statistic}: a data frame, or the value; an error when the statistic was
  not asked for or could not be computed.
}
\examples{
\dontrun{
m <- gorva_analyse(log10(lynx), seed = 1, n_predictions = 14, min_obs = 20,
                   model_selection = TRUE, regime_tests = 49)
gorva_statistics(m)
gorva_statistic(m, "model_selection")
}
}
