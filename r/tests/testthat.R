library(testthat)
library(gorva)

test_check("gorva")
