# Every statistic of an analysis by name, as a data.frame, and kept by saveRDS.

every_statistic <- function() {
  gorva_analyse(lynx_values(), seed = 6, n_observations = 100, n_predictions = 14, min_obs = 20, max_ar_order = 2,
                max_regimes = 3, n_iterations = 10, n_chromosomes = 20, standard_errors = TRUE, robust = TRUE,
                forecast = 3, forecast_paths = 50, linearity_test = 19, model_selection = TRUE, regime_tests = 9,
                evaluate = TRUE, threshold_bootstrap = 39)
}

test_that("every statistic asked is held and comes as a data.frame", {
  m <- every_statistic()
  held <- gorva_statistics(m)
  for (name in c("robust_standard_errors", "threshold_intervals_bootstrap", "threshold_intervals", "forecast",
                 "linearity", "model_selection", "regime_tests", "forecast_evaluation"))
    expect_true(name %in% held, info = name)
  for (name in held) {
    f <- gorva_statistic(m, name)
    expect_true(is.data.frame(f) && nrow(f) >= 1, info = name)
  }
  a <- as.list(m)
  selection <- gorva_statistic(m, "model_selection")
  expect_identical(names(selection)[1:2], c("regimes", "order"))
  expect_identical(nrow(selection), length(a$model_selection$rows))
  expect_identical(attr(selection, "details")$lowest, a$model_selection$lowest)
  robust <- gorva_statistic(m, "robust_standard_errors")
  expect_identical(rownames(robust), names(coef(m)))
  expect_identical(robust$p_values, as.vector(t(a$model$robust_standard_errors$p_values)))
  expect_identical(gorva_statistic(m, "regime_tests")$regimes, c(1L, 2L))
  boot <- gorva_statistic(m, "threshold_intervals_bootstrap")
  expect_identical(nrow(boot), length(a$model$thresholds))
  # Where the bootstrap gives intervals (one threshold, enough usable replications), their frame
  # has a row per threshold with its ends and cut-off.
  one <- gorva_analyse(lynx_values(), seed = 1, n_observations = 100, n_predictions = 14, min_obs = 20,
                       max_ar_order = 2, delay = 2, max_regimes = 2, n_iterations = 10, n_chromosomes = 20,
                       threshold_bootstrap = 39)
  boot <- gorva_statistic(one, "threshold_intervals_bootstrap")
  expect_identical(nrow(boot), 1L)
  expect_true(all(c("lower", "upper", "cutoff") %in% names(boot)))
  expect_identical(gorva_statistic(m, "forecast_evaluation")$origins, 100:113)
  expect_identical(gorva_statistic(m, "linearity")$statistic, a$linearity$statistic)
  expect_identical(nrow(gorva_statistic(m, "forecast")), 3L)
  expect_identical(gorva_statistic(m, "linearity", frame = FALSE), a$linearity)
})

test_that("a saved analysis keeps every statistic", {
  m <- every_statistic()
  file <- tempfile(fileext = ".rds")
  on.exit(unlink(file))
  saveRDS(m, file)
  again <- readRDS(file)
  expect_identical(gorva_statistics(again), gorva_statistics(m))
  for (name in gorva_statistics(m))
    expect_identical(gorva_statistic(again, name, frame = FALSE), gorva_statistic(m, name, frame = FALSE),
                     info = name)
})

test_that("a statistic not asked for, or no statistic, is refused", {
  m <- gorva_analyse(lynx_values(), seed = 6, n_observations = 100, n_predictions = 14, min_obs = 20,
                     max_ar_order = 2, n_iterations = 5, n_chromosomes = 10)
  expect_identical(gorva_statistics(m), character())
  expect_error(gorva_statistic(m, "model_selection"), "^model_selection: not asked for")
  expect_error(gorva_statistic(m, "settings"), "^settings: not a statistic$")
})

test_that("impulse responses, a simulation and the skeleton come by name", {
  m <- gorva_analyse(lynx_values(), seed = 6, n_observations = 100, n_predictions = 14, min_obs = 20,
                     max_ar_order = 2, max_regimes = 3, n_iterations = 10, n_chromosomes = 20, girf = 3,
                     girf_histories = 20, girf_draws = 30, girf_shocks = 1, simulate = 40, skeleton = TRUE)
  for (name in c("girf", "girf_info", "simulation", "skeleton"))
    expect_true(name %in% gorva_statistics(m), info = name)
  girf <- gorva_statistic(m, "girf")
  expect_identical(names(girf), c("history_regime", "shock", "horizon", "mean", "q05", "q50", "q95"))
  expect_setequal(unique(girf$shock), c(-1, 1))
  expect_setequal(unique(girf$horizon), 1:3)
  simulation <- gorva_statistic(m, "simulation", frame = FALSE)
  expect_length(simulation$values, 40)
  expect_equal(simulation$seed, as.list(m)$statistics_seed)
  expect_true(gorva_statistic(m, "skeleton", frame = FALSE)$kind %in%
                c("fixed_point", "cycle", "divergence", "aperiodic"))
})

test_that("simulate and girf run the model's request again with the statistic asked", {
  m <- gorva_analyse(lynx_values(), seed = 6, n_observations = 100, n_predictions = 14, min_obs = 20,
                     max_ar_order = 2, n_iterations = 10, n_chromosomes = 20, simulate = 30, forecast_seed = 4)
  x <- simulate(m, 30, seed = 4)
  expect_identical(as.vector(x), as.numeric(gorva_statistic(m, "simulation", frame = FALSE)$values))
  expect_equal(attr(x, "seed"), 4)
  g <- girf(m, horizon = 2, histories = 10, shocks = 1, draws = 20, seed = 4)
  expect_identical(names(g), c("history_regime", "shock", "horizon", "mean", "q05", "q50", "q95"))
  expect_setequal(unique(g$horizon), 1:2)
  expect_error(girf(m, horizon = 101), "girf: 101 is outside the allowed range 1 to 100")
})
