# Many calls in one R session, refused ones among them: the process does not grow (a leak of a
# model's arrays per call would add megabytes over 200 calls).

resident_kib <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("^VmRSS:\\s*([0-9]+).*$", "\\1", grep("^VmRSS:", status, value = TRUE)))
}

test_that("200 calls leave the process as large as after the first 50", {
  skip_if_not(file.exists("/proc/self/status"))
  x <- as.numeric(log10(datasets::lynx))
  calls <- function(count) {
    for (i in seq_len(count)) {
      if (i %% 10 == 0) {
        expect_error(gorva_search(x, seed = 1, n_observations = 500))
      } else {
        gorva_search(x, seed = i, n_predictions = 14, min_obs = 20, n_iterations = 1, n_chromosomes = 4)
      }
    }
    invisible(gc())
  }
  calls(50)
  before <- resident_kib()
  calls(150)
  after <- resident_kib()
  expect_lt(after - before, 8 * 1024)
})
