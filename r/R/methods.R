# The methods of class "gorva": the published model as R's model functions show it.

.model <- function(object) object$analysis$model

# The coefficient table's entries row after row (regime 1: c, b_1..b_p, s, g_1..g_p; regime 2 ...).
.by_row <- function(table) {
  if (is.matrix(table)) return(as.vector(t(table)))
  as.numeric(unlist(lapply(table, function(row) vapply(row, function(v) if (is.null(v)) NA_real_ else v, 0))))
}

# One value per estimation observation, NA before the first fitted row; a ts like the input's.
.on_input_time <- function(object, values) {
  values <- as.numeric(values)
  if (is.null(object$tsp)) return(values)
  ts(values, start = object$tsp[1], frequency = object$tsp[3])
}

as.list.gorva <- function(x, ...) {
  a <- x$analysis
  a$files <- NULL
  a
}

print.gorva <- function(x, ...) {
  m <- .model(x)
  cat("GORVA threshold autoregression:", length(m$thresholds) + 1, "regime(s), order", m$order, "\n")
  if (length(m$thresholds)) cat("Thresholds:", format(m$thresholds, digits = 8), "\n")
  cat("\nCoefficients:\n")
  print(coef(x), digits = 5)
  l <- m$likelihood
  cat(sprintf("\nlog-likelihood %.6g (df %d, nobs %d)   AIC %.6g   BIC %.6g   HQIC %.6g\n", l$llf, l$df, l$nobs,
              l$aic, l$bic, l$hqic))
  cat(sprintf("Reference criteria: AIC %.6g   NAIC %.6g   MSE %.6g   fitness %.9g\n", m$aic, m$naic, m$mse,
              m$fitness))
  invisible(x)
}

coef.gorva <- function(object, ...) {
  m <- .model(object)
  stats::setNames(.by_row(m$coefficients), m$coefficient_names)
}

.standard_errors <- function(object) stats::setNames(.by_row(.model(object)$standard_errors), names(coef(object)))

# The covariance conditional on the thresholds, every entry against every entry (NA where an
# entry is not estimated).
vcov.gorva <- function(object, ...) {
  covariance <- .model(object)$covariance
  names <- names(coef(object))
  n <- length(names)
  rows <- if (is.matrix(covariance)) lapply(seq_len(nrow(covariance)), function(i) covariance[i, ]) else covariance
  v <- matrix(NA_real_, n, n, dimnames = list(names, names))
  for (i in seq_len(n)) v[i, ] <- vapply(rows[[i]], function(x) if (is.null(x)) NA_real_ else as.numeric(x), 0)
  v
}

confint.gorva <- function(object, parm, level = 0.95, ...) {
  est <- coef(object)
  se <- .standard_errors(object)
  if (missing(parm)) parm <- names(est)
  if (is.numeric(parm)) parm <- names(est)[parm]
  q <- qt(1 - (1 - level) / 2, .model(object)$degrees_of_freedom)
  percent <- paste(format(100 * c((1 - level) / 2, 1 - (1 - level) / 2), trim = TRUE, scientific = FALSE,
                          digits = 3), "%")
  ci <- cbind(est[parm] - q * se[parm], est[parm] + q * se[parm])
  dimnames(ci) <- list(parm, percent)
  ci
}

residuals.gorva <- function(object, ...) .on_input_time(object, .model(object)$residuals)
fitted.gorva <- function(object, ...) .on_input_time(object, .model(object)$fitted)

logLik.gorva <- function(object, ...) {
  l <- .model(object)$likelihood
  structure(l$llf, df = l$df, nobs = l$nobs, class = "logLik")
}

nobs.gorva <- function(object, ...) .model(object)$likelihood$nobs

summary.gorva <- function(object, ...) {
  m <- .model(object)
  est <- coef(object)
  se <- .standard_errors(object)
  table <- cbind(Estimate = est, "Std. Error" = se, "t value" = .by_row(m$t_values),
                 "Pr(>|t|)" = .by_row(m$p_values))
  structure(list(coefficients = table, thresholds = m$thresholds,
                 threshold_standard_errors = as.numeric(unlist(lapply(m$threshold_standard_errors,
                                                                      function(v) if (is.null(v)) NA else v))),
                 order = m$order, degrees_of_freedom = m$degrees_of_freedom, likelihood = m$likelihood,
                 sigma = sqrt(m$residual_variance), regime_counts = m$regime_counts, r_square = m$r_square),
            class = "summary.gorva")
}

print.summary.gorva <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("GORVA threshold autoregression:", length(x$thresholds) + 1, "regime(s), order", x$order, "\n\n")
  if (length(x$thresholds)) {
    cat("Thresholds:\n")
    print(cbind(Estimate = x$thresholds, "Std. Error" = x$threshold_standard_errors), digits = digits)
    cat("\n")
  }
  cat("Coefficients (standard errors conditional on the thresholds; z is the threshold variable):\n")
  printCoefmat(x$coefficients, digits = digits, na.print = "-")
  cat(sprintf("\nResidual standard deviation %s on %d degrees of freedom\n", format(x$sigma, digits = digits),
              x$degrees_of_freedom))
  cat("Observations per regime:", x$regime_counts, "  R square per regime:", format(x$r_square, digits = digits), "\n")
  l <- x$likelihood
  cat(sprintf("Log-likelihood %s (df %d, nobs %d), AIC %s, BIC %s, HQIC %s\n", format(l$llf, digits = digits),
              l$df, l$nobs, format(l$aic, digits = digits), format(l$bic, digits = digits),
              format(l$hqic, digits = digits)))
  invisible(x)
}

# A forecast from the same request with the forecast asked: the same seed gives the same model,
# and the bands are the simulated 80 % and 95 % ones.
predict.gorva <- function(object, n.ahead = 12, level = c(80, 95), paths = NULL, seed = NULL, ...) {
  if (!all(level %in% c(80, 95))) stop("level: the simulated bands are 80 and 95", call. = FALSE)
  request <- object$request
  # A search without a seed took the clock: its seed is the one reported.
  if (is.null(request$options$seed) && !is.null(object$analysis$seed)) request$options$seed <- object$analysis$seed
  request$options$forecast <- .count("n.ahead", n.ahead)
  request$options$forecast_paths <- paths
  if (!is.null(seed)) request$options$forecast_seed <- seed
  f <- .run(request, given = c("forecast", "forecast_paths"))$analysis$forecast
  column <- function(name) vapply(f$steps, function(s) if (is.null(s[[name]])) NA_real_ else s[[name]], 0)
  out <- data.frame(mean = column("mean"), median = column("median"))
  for (l in sort(level)) {
    out[[paste0("lower", l)]] <- column(paste0("lower", l))
    out[[paste0("upper", l)]] <- column(paste0("upper", l))
  }
  dates <- vapply(f$steps, function(s) if (is.null(s$date)) NA_character_ else s$date, "")
  rownames(out) <- if (!anyNA(dates)) dates else seq(f$origin + 1, length.out = nrow(out))
  out
}

# The same request again (the same seed, so the same model) with one statistic more, drawn from
# `seed` when given; its analysis.
.again <- function(object, options, seed) {
  request <- object$request
  if (is.null(request$options$seed) && !is.null(object$analysis$seed)) request$options$seed <- object$analysis$seed
  for (name in names(options)) request$options[[name]] <- options[[name]]
  if (!is.null(seed)) request$options$forecast_seed <- seed
  .run(request, given = names(options))
}

# nsim values simulated from the model after 100 dropped ones, as gorva-batch --simulate.
simulate.gorva <- function(object, nsim = 100, seed = NULL, ...) {
  m <- .again(object, list(simulate = .count("nsim", nsim)), seed)
  s <- m$analysis$simulation
  if (is.null(s)) stop(paste(m$analysis$messages, collapse = "\n"), call. = FALSE)
  out <- as.numeric(s$values)
  attr(out, "seed") <- s$seed
  out
}

# The generalized impulse responses as gorva-batch --girf gives them, one row per regime of the
# history, shock and horizon.
girf <- function(object, horizon = 10, histories = NULL, shocks = NULL, draws = NULL, seed = NULL) {
  if (!inherits(object, "gorva")) stop("object: a gorva model", call. = FALSE)
  m <- .again(object, list(girf = .count("horizon", horizon), girf_histories = histories, girf_shocks = shocks,
                           girf_draws = draws), seed)
  gorva_statistic(m, "girf")
}

# Four panels: the series with the regime of each fitted row, the coefficient functions
# b_k + g_k z of each lag over each regime's range of z, the residuals, their autocorrelations.
plot.gorva <- function(x, ...) {
  m <- .model(x)
  regimes <- length(m$thresholds) + 1
  colours <- palette.colors(max(regimes, 2) + 1)[-1]
  old <- par(mfrow = c(2, 2), mar = c(4, 4, 3, 1))
  on.exit(par(old))

  series <- .on_input_time(x, x$series)
  plot(series, type = "l", col = "grey50", xlab = "time", ylab = "x", main = "Series and regimes")
  at <- if (is.ts(series)) as.numeric(time(series)) else seq_along(series)
  fitted_rows <- !is.na(x$regime)
  points(at[fitted_rows], as.numeric(series)[fitted_rows], pch = 20, cex = 0.6, col = colours[x$regime[fitted_rows]])
  legend("topleft", legend = paste("regime", seq_len(regimes)), col = colours[seq_len(regimes)], pch = 20,
         bty = "n", cex = 0.8)

  p <- m$order
  table <- if (is.matrix(m$coefficients)) m$coefficients else do.call(rbind, m$coefficients)
  bounds <- m$bounds
  curves <- lapply(seq_len(p), function(k) lapply(seq_len(regimes), function(i) {
    z <- seq(bounds[i], bounds[i + 1], length.out = 50)
    list(z = z, y = table[i, 1 + k] + table[i, p + 2 + k] * z)
  }))
  ys <- unlist(lapply(curves, function(c) lapply(c, `[[`, "y")))
  plot(range(bounds), range(ys), type = "n", xlab = "z (threshold variable)", ylab = "coefficient",
       main = "Coefficient functions b_k + g_k z")
  for (k in seq_len(p))
    for (i in seq_len(regimes)) lines(curves[[k]][[i]]$z, curves[[k]][[i]]$y, lty = k, col = colours[i], lwd = 2)
  if (length(m$thresholds)) abline(v = m$thresholds, lty = 3)
  legend("topleft", legend = paste0("x[t-", seq_len(p), "]"), lty = seq_len(p), bty = "n", cex = 0.8)

  e <- residuals(x)
  plot(e, type = "h", xlab = "time", ylab = "residual", main = "One-step residuals")
  abline(h = 0, col = "grey50")
  acf(as.numeric(na.omit(as.numeric(e))), main = "Residual autocorrelations")
  invisible(x)
}
