# as.list() of an analysis is gorva-batch's JSON for the same request and seed, to the bit: the
# same text (the files aside) and, parsed the same way, identical lists.

lynx_settings <- list(course_file = "LynxCanadian.txt", n_observations = 100, n_predictions = 14, min_obs = 20,
                      delay = 2, max_ar_order = 2)
lynx_args <- c("--set course_file=LynxCanadian.txt", "--set n_observations=100", "--set n_predictions=14",
               "--set min_obs=20", "--set delay=2", "--set max_ar_order=2")

expect_same_as_batch <- function(m, json) {
  expect_identical(before_files(m$json), before_files(json))
  expect_identical(as.list(m), without_files(gorva:::.parse_json(json)))
}

test_that("a search, a typed fit and an analysis with standard errors and a forecast equal gorva-batch", {
  x <- lynx_values()
  search <- do.call(gorva_search, c(list(x, seed = 1), lynx_settings))
  expect_same_as_batch(search, batch_json(c("--seed 1", lynx_args), "LynxCanadian.txt"))

  threshold <- gorva:::.number_text(as.list(search)$model$thresholds)
  typed <- do.call(gorva_fit, c(list(x, as.list(search)$model$thresholds), lynx_settings))
  expect_same_as_batch(typed, batch_json(c(lynx_args, "--set select_model=0", "--set n_thresholds=1",
                                           paste0("--set user_thresholds=", threshold)), "LynxCanadian.txt"))
  expect_identical(coef(typed), coef(search))

  analysed <- do.call(gorva_analyse, c(list(x, seed = 3, standard_errors = TRUE, forecast = 12, forecast_paths = 500),
                                       lynx_settings))
  expect_same_as_batch(analysed, batch_json(c("--seed 3", "--standard-errors", "--forecast 12",
                                              "--forecast-paths 500", lynx_args), "LynxCanadian.txt"))
  a <- as.list(analysed)
  expect_length(a$forecast$steps, 12)
  expect_identical(ncol(a$model$threshold_intervals), 2L)
})

test_that("the model-choice statistics equal gorva-batch's", {
  settings <- c(lynx_settings, list(max_regimes = 2))
  m <- do.call(gorva_analyse, c(list(lynx_values(), seed = 3, robust = TRUE, model_selection = TRUE,
                                     regime_tests = 19, threshold_bootstrap = 19, evaluate = TRUE), settings))
  expect_same_as_batch(m, batch_json(c("--seed 3", "--robust", "--model-selection", "--regime-tests 19",
                                       "--threshold-bootstrap 19", "--evaluate", lynx_args, "--set max_regimes=2"),
                                     "LynxCanadian.txt"))
  a <- as.list(m)
  expect_true(length(a$regime_tests) >= 1)
  expect_false(is.null(a$forecast_evaluation))
  expect_false(is.null(a$model$threshold_intervals_bootstrap))
  expect_error(do.call(gorva_analyse, c(list(lynx_values(), select_regimes = TRUE, select_delay = 2), settings)),
               "select_regimes and select_delay cannot be combined", fixed = TRUE)
  expect_error(do.call(gorva_analyse, c(list(lynx_values(), threshold_bootstrap = 5), settings)),
               "threshold_bootstrap: 5 is outside the allowed range 19 to 100000", fixed = TRUE)
})

test_that("a path is read as gorva-batch reads its course file", {
  m <- gorva_search(examples("ExchangeRate.txt"), seed = 1000, n_iterations = 5)
  json <- batch_json(c("--seed 1000", "--set n_iterations=5"))
  a <- as.list(m)
  b <- without_files(gorva:::.parse_json(json))
  # Only the course file's name differs: a path here, the file in the working folder there.
  expect_identical(a$settings$course_file, path.expand(examples("ExchangeRate.txt")))
  a$settings$course_file <- b$settings$course_file
  expect_identical(a, b)
})
