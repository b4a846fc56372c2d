# The methods of class "gorva" on a lynx model: what R's model functions give. The series is R's
# own log10(lynx), so that these tests also run in R CMD check.

lynx_series <- function() as.numeric(log10(datasets::lynx))

lynx_model <- function(...) {
  gorva_search(ts(lynx_series(), start = 1821), seed = 1, n_predictions = 14, min_obs = 20, delay = 2,
               max_ar_order = 2, ...)
}

test_that("logLik, AIC, BIC and nobs agree with each other and with the residuals of the fitted rows", {
  m <- lynx_model()
  a <- as.list(m)$model
  e <- as.numeric(na.omit(as.numeric(residuals(m))))
  n <- length(e)
  # df: the design columns the least squares solved (N_eff less their degrees of freedom), the
  # threshold and the variance.
  df <- (n - a$degrees_of_freedom) + length(a$thresholds) + 1
  llf <- -n / 2 * (log(2 * pi) + log(sum(e^2) / n) + 1)
  ll <- logLik(m)
  expect_equal(as.numeric(ll), llf, tolerance = 1e-12)
  expect_identical(attr(ll, "df"), as.integer(df))
  expect_identical(nobs(m), n)
  expect_identical(AIC(m), a$likelihood$aic)
  expect_identical(BIC(m), a$likelihood$bic)
  expect_identical(AIC(m), -2 * as.numeric(ll) + 2 * df)
  expect_equal(a$likelihood$hqic, -2 * llf + 2 * log(log(n)) * df, tolerance = 1e-12)
})

test_that("coefficients, standard errors and intervals are named and laid out like the report", {
  m <- lynx_model()
  a <- as.list(m)$model
  b <- coef(m)
  expect_identical(names(b), c(paste0("regime1.", c("const", "x[t-1]", "x[t-2]", "z", "x[t-1]*z", "x[t-2]*z")),
                               paste0("regime2.", c("const", "x[t-1]", "x[t-2]", "z", "x[t-1]*z", "x[t-2]*z"))))
  expect_identical(unname(b[8]), a$coefficients[2, 2])
  expect_identical(names(b), a$coefficient_names)
  se <- sqrt(diag(vcov(m)))
  expect_identical(unname(se), as.vector(t(a$standard_errors)))
  ci <- confint(m, level = 0.9)
  expect_identical(rownames(ci), names(b))
  q <- qt(0.95, a$degrees_of_freedom)
  expect_equal(unname(ci[, 2] - b), unname(q * se))
  # The constant's slope is fixed at 0 under Distinct Constant: no standard error, no interval.
  expect_true(all(is.na(ci["regime1.z", ])))
  s <- summary(m)$coefficients
  expect_identical(colnames(s), c("Estimate", "Std. Error", "t value", "Pr(>|t|)"))
  expect_output(print(summary(m)), "regime2.x\\[t-2\\]\\*z")
  # The covariance of b_k with g_k is the analysis's level-slope covariance.
  expect_identical(vcov(m)["regime2.x[t-1]", "regime2.x[t-1]*z"], a$level_slope_covariance[2, 2])
  # Every pair of estimated entries has its covariance: symmetric, positive semi-definite.
  v <- vcov(m)
  estimated <- !is.na(se)
  expect_true(isSymmetric(v))
  expect_false(anyNA(v[estimated, estimated]))
  expect_true(all(is.na(v[!estimated, ])))
  expect_gt(min(eigen(v[estimated, estimated], only.values = TRUE)$values), -1e-12)
})

test_that("fitted and residuals are a ts like the input, NA before the first fitted row", {
  m <- lynx_model()
  f <- fitted(m)
  expect_true(is.ts(f))
  expect_identical(tsp(f), c(1821, 1920, 1))
  expect_identical(is.na(f)[1:3], c(TRUE, TRUE, FALSE))
  expect_equal(as.numeric(f + residuals(m))[-(1:2)], lynx_series()[3:100])
  plain <- gorva_search(lynx_series(), seed = 1, n_predictions = 14, min_obs = 20, delay = 2, max_ar_order = 2)
  expect_false(is.ts(fitted(plain)))
  expect_identical(as.numeric(fitted(plain)), as.numeric(f))
})

test_that("predict gives the simulated bands of a forecast of the same model", {
  m <- lynx_model()
  p <- predict(m, 12)
  expect_identical(dim(p), c(12L, 6L))
  expect_identical(rownames(p)[1], "1935")
  expect_true(all(p$lower95 <= p$lower80 & p$lower80 <= p$median & p$median <= p$upper80 & p$upper80 <= p$upper95))
  again <- gorva_analyse(ts(lynx_series(), start = 1821), seed = 1, forecast = 12, n_predictions = 14, min_obs = 20,
                         delay = 2, max_ar_order = 2)
  expect_identical(p$upper95, vapply(as.list(again)$forecast$steps, `[[`, 0, "upper95"))
  expect_identical(names(predict(m, 3, level = 95)), c("mean", "median", "lower95", "upper95"))
  expect_error(predict(m, 3, level = 90), "level: the simulated bands are 80 and 95")
})

test_that("a ts gives the model its dates: months, quarters, years", {
  x <- lynx_series()[1:100]
  cases <- list(list(ts(x, start = c(2001, 11), frequency = 12), "2001-11", "2010-02"),
                list(ts(x, start = c(1990, 3), frequency = 4), "1990-Q3", "2015-Q2"),
                list(ts(x, start = 1821), "1821", "1920"))
  for (case in cases) {
    m <- gorva_search(case[[1]], seed = 2, n_predictions = 10, min_obs = 20, n_iterations = 3)
    dates <- as.list(m)$model$dates
    expect_identical(c(dates[1], dates[length(dates)]), c(case[[2]], case[[3]]))
  }
})

test_that("refusals carry gorva-batch's texts", {
  x <- lynx_series()
  cases <- list(
    list(function() gorva_search(x, no_such = 1), 'unknown setting "no_such"'),
    list(function() gorva_search(x, delay = 0), "^delay: 0 is outside the allowed range"),
    list(function() gorva_search(x, n_observations = 200, n_predictions = 14), "^Element of time series less of 214$"),
    list(function() gorva_search(x, select_model = 1), "^select_model: given by method$"),
    list(function() gorva_fit(x, 2.5, n_thresholds = 2), "^n_thresholds: given by thresholds$"),
    list(function() gorva_search(c(x[1:50], NA, x[52:114])), "^Element 51 could not be read$"),
    list(function() gorva_analyse(x, forecast = 101), "^forecast: 101 is outside the allowed range 1 to 100$"),
    list(function() gorva_search(x, seed = 1.5), '^seed: "1.5" is not an integer$'),
    list(function() gorva_search(file.path(tempdir(), "none.txt")), "could not be opened"))
  for (case in cases) expect_error(case[[1]](), case[[2]])
})

test_that("plot draws the four panels without a device of its own", {
  m <- lynx_model()
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_silent(plot(m))
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
})

test_that("a stop request ends the analysis with R's interrupt, and the session goes on", {
  x <- scan(examples("ExchangeRate.txt"), quiet = TRUE)[1:500]
  # An elapsed-time limit is seen where an interrupt is: the engine's stop request.
  outcome <- tryCatch({
    setTimeLimit(elapsed = 1, transient = TRUE)
    gorva_search(x, method = "exhaustive", max_regimes = 4, n_observations = 450)
  }, interrupt = function(e) "interrupted", error = function(e) conditionMessage(e), finally = setTimeLimit())
  expect_identical(outcome, "interrupted")
  expect_s3_class(lynx_model(n_iterations = 3), "gorva")
})
