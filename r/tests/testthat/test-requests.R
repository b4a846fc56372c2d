# The refusals every face shares (tests/data/request_refusals.txt, gorva-batch's texts), and the
# arguments checked as R checks them: a flag is one TRUE or FALSE, a count one whole number.

refusal_cases <- function() {
  folder <- Sys.getenv("GORVA_EXAMPLES")
  if (folder == "") skip("GORVA_EXAMPLES is not set")
  lines <- readLines(file.path(dirname(normalizePath(folder)), "tests", "data", "request_refusals.txt"))
  lines[nzchar(lines) & !startsWith(lines, "#")]
}

named <- function(text) {
  out <- list()
  for (item in trimws(strsplit(text, ";", fixed = TRUE)[[1]])) {
    if (!nzchar(item)) next
    parts <- strsplit(item, "=", fixed = TRUE)[[1]]
    value <- if (length(parts) == 1) TRUE else {
      numbers <- suppressWarnings(as.numeric(strsplit(parts[2], ",", fixed = TRUE)[[1]]))
      if (anyNA(numbers)) parts[2] else numbers
    }
    out[[parts[1]]] <- value
  }
  out
}

test_that("the refusals of every face have gorva-batch's texts", {
  for (line in refusal_cases()) {
    fields <- strsplit(line, "|", fixed = TRUE)[[1]]
    args <- c(list(lynx_values(), n_predictions = 14), named(fields[2]), named(fields[1]))
    expect_error(do.call(gorva_analyse, args), trimws(fields[3]), fixed = TRUE)
  }
})

test_that("a flag is one TRUE or FALSE and a count one whole number, else an error naming it", {
  x <- lynx_values()
  cases <- list(
    list(function() gorva_analyse(x, robust = "yes"), 'robust: "yes" is not TRUE or FALSE'),
    list(function() gorva_analyse(x, robust = NA), 'robust: "NA" is not TRUE or FALSE'),
    list(function() gorva_analyse(x, evaluate = c(TRUE, TRUE)), 'evaluate: "TRUE,TRUE" is not TRUE or FALSE'),
    list(function() gorva_analyse(x, forecast = "3"), 'forecast: "3" is not an integer'),
    list(function() gorva_analyse(x, linearity_test = 2.5), 'linearity_test: "2.5" is not an integer'),
    list(function() gorva_analyse(x, regime_tests = c(9, 9)), 'regime_tests: "9,9" is not an integer'),
    list(function() gorva_fit(x, "a"), 'thresholds: "a" are not numbers'))
  for (case in cases) expect_error(case[[1]](), case[[2]], fixed = TRUE)
  # A whole number may be numeric or integer: the same analysis.
  settings <- list(n_predictions = 14, min_obs = 20, max_ar_order = 1, delay = 2, select_model = 0,
                   n_thresholds = 1, user_thresholds = 2.8668778143375002)
  a <- do.call(gorva_analyse, c(list(x, forecast = 3L, forecast_paths = 50, seed = 1), settings))
  b <- do.call(gorva_analyse, c(list(x, forecast = 3, forecast_paths = 50L, seed = 1), settings))
  expect_identical(a$json, b$json)
  expect_error(predict(a, n.ahead = 0), "forecast: 0 is outside the allowed range 1 to 100", fixed = TRUE)
  expect_error(predict(a, n.ahead = "2"), 'n.ahead: "2" is not an integer', fixed = TRUE)
})
