# A walk through the R package gorva: a search on the yearly lynx series, its summary, the
# likelihood criteria, a forecast with bands and the plots (written to a PDF, no display needed).
#   R_LIBS=build/r-library Rscript docs/r_example.R [OUT.pdf]
library(gorva)

x <- log10(lynx)  # a yearly ts, 1821-1934: the model's dates are "1821" .. "1920"
settings <- list(n_predictions = 14, min_obs = 20, delay = 2, max_ar_order = 2)

# The genetic search, repeatable with its seed (the settings are gorva-batch's --set names).
m <- do.call(gorva_search, c(list(x, seed = 1), settings))
print(m)
summary(m)  # a coefficient table like summary.lm's, standard errors conditional on the thresholds

# The usual criteria, from the Gaussian log-likelihood of the fitted rows.
logLik(m)
c(AIC = AIC(m), BIC = BIC(m), nobs = nobs(m))
confint(m, c("regime1.x[t-1]", "regime1.x[t-1]*z"))

# The same thresholds typed: the user-threshold road gives the same coefficients.
f <- do.call(gorva_fit, c(list(x, as.list(m)$model$thresholds), settings))
stopifnot(identical(coef(f), coef(m)))

# The exhaustive search finds the best threshold of the candidates.
e <- do.call(gorva_search, c(list(x, method = "exhaustive"), settings))
as.list(e)$model$thresholds

# Twelve years ahead, 80 % and 95 % bands of the simulated paths.
p <- predict(m, 12)
print(p)

# The whole analysis as gorva-batch --json gives it, as a list: standard errors with the
# thresholds' profile intervals, and the forecast.
a <- do.call(gorva_analyse, c(list(x, seed = 1, standard_errors = TRUE, forecast = 12), settings))
str(as.list(a)$model$likelihood)
as.list(a)$model$threshold_intervals

args <- commandArgs(trailingOnly = TRUE)
pdf(if (length(args)) args[1] else tempfile("gorva", fileext = ".pdf"))
plot(m)  # series and regimes, coefficient functions, residuals, their autocorrelations
dev.off()
