# The gorva-batch of the same build (GORVA_BATCH) and the example series (GORVA_EXAMPLES), as CTest
# sets them; tests that need them are skipped without.

examples <- function(name) {
  folder <- Sys.getenv("GORVA_EXAMPLES")
  if (folder == "") skip("GORVA_EXAMPLES is not set")
  file.path(folder, name)
}

lynx_values <- function() scan(examples("LynxCanadian.txt"), quiet = TRUE)

# Runs gorva-batch --json in a folder of its own holding the course file; returns its JSON text.
batch_json <- function(args, course = "ExchangeRate.txt") {
  program <- Sys.getenv("GORVA_BATCH")
  if (program == "") skip("GORVA_BATCH is not set")
  program <- normalizePath(program)
  folder <- tempfile("batch")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  file.copy(examples(course), folder)
  out <- system2(program, c("--json", "--workdir", shQuote(folder), args), stdout = TRUE)
  expect_null(attr(out, "status"))
  paste0(paste(out, collapse = "\n"), "\n")
}

# The JSON text up to its last key, "files" (what a run wrote, which differs by design).
before_files <- function(json) sub(',\\s*"files":[\\s\\S]*$', "", json, perl = TRUE)

without_files <- function(a) {
  a$files <- NULL
  a
}
