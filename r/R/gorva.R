# The R face of GORVA: arguments to a request, the analysis of the engine (gorva-batch's JSON,
# parsed) to an S3 object of class "gorva".

# A setting's value as gorva-batch takes it after --set NAME=: the shortest text that reads back
# to the same double, integral values as integers.
.number_text <- function(v) {
  if (is.finite(v) && v == trunc(v) && abs(v) < 2^63) return(sprintf("%.0f", v))
  for (digits in 15:17) {
    text <- formatC(v, digits = digits, format = "g")
    if (identical(as.numeric(text), v)) return(text)
  }
  formatC(v, digits = 17, format = "g")
}

.setting_text <- function(name, value) {
  if (is.logical(value) || is.null(value) || is.list(value))
    stop(sprintf('%s: "%s" is not a number', name, paste(format(value), collapse = ",")), call. = FALSE)
  if (name == "user_thresholds")
    return(paste(vapply(value, function(v) .setting_text("user_thresholds[]", v), ""), collapse = ","))
  if (length(value) != 1) stop(sprintf("%s: one value, not %d", name, length(value)), call. = FALSE)
  if (is.numeric(value)) .number_text(as.numeric(value)) else as.character(value)
}

# The settings given by name; `fixed` names those the call sets itself, refused here.
.given <- function(settings, fixed = list()) {
  given <- names(settings)
  if (length(settings) && (is.null(given) || any(given == "")))
    stop("settings are given by name, as gorva-batch --set NAME=VALUE", call. = FALSE)
  for (name in given)
    if (!is.null(fixed[[name]])) stop(sprintf("%s: %s", name, fixed[[name]]), call. = FALSE)
  settings
}

# The settings as (names, texts), as gorva-batch's --set takes them.
.settings <- function(settings) {
  given <- names(settings)
  list(names = as.character(given),
       texts = vapply(seq_along(settings), function(i) .setting_text(given[i], settings[[i]]), ""))
}

.seed_text <- function(seed, name = "seed") {
  if (is.null(seed)) return(NULL)
  if (is.character(seed) && length(seed) == 1) return(seed)
  if (!is.numeric(seed) || length(seed) != 1 || !is.finite(seed) || seed != trunc(seed))
    stop(sprintf('%s: "%s" is not an integer', name, paste(format(seed), collapse = ",")), call. = FALSE)
  sprintf("%.0f", seed)
}

# A count: one whole number, numeric or integer.
.count <- function(name, value) {
  if (!is.numeric(value) || length(value) != 1 || !is.finite(value) || value != trunc(value))
    stop(sprintf('%s: "%s" is not an integer', name, paste(format(value), collapse = ",")), call. = FALSE)
  value
}

# A flag: one TRUE or FALSE.
.flag <- function(name, value) {
  if (!is.logical(value) || length(value) != 1 || is.na(value))
    stop(sprintf('%s: "%s" is not TRUE or FALSE', name, paste(format(value), collapse = ",")), call. = FALSE)
  value
}

# The options of a request as (names, texts) for the engine, which checks every range and
# conflict; their kinds come from the engine's catalogue: a flag when TRUE, a count when not 0
# (those named in `given` always), any other value when not NULL.
.options <- function(options, given = character()) {
  kinds <- .gorva_options()
  names <- character()
  texts <- character()
  for (name in names(options)) {
    value <- options[[name]]
    text <- switch(kinds[[name]],
                   flag = if (.flag(name, value)) "" else NULL,
                   count = if (.count(name, value) != 0 || name %in% given) .number_text(value) else NULL,
                   count_or_none = if (!is.null(value)) .number_text(.count(name, value)) else NULL,
                   integer = .seed_text(value, name),
                   path = if (!is.null(value)) path.expand(value) else NULL)
    if (!is.null(text)) {
      names <- c(names, name)
      texts <- c(texts, text)
    }
  }
  list(names = names, texts = texts)
}

# The dates of a monthly, quarterly or yearly ts as a table's date column writes them.
.ts_dates <- function(x) {
  if (!is.ts(x)) return(character())
  year <- floor(as.numeric(time(x)) + 1e-8)
  period <- as.integer(cycle(x))
  switch(as.character(frequency(x)),
         "12" = sprintf("%04d-%02d", year, period),
         "4" = sprintf("%04d-Q%d", year, period),
         "1" = sprintf("%04d", year),
         character())
}

# What the engine is given for x: the path of a course file, or values with their dates. Values
# without n_observations are used whole (n_observations = length(x) - n_predictions).
.input <- function(x, settings) {
  if (is.character(x)) {
    if (length(x) != 1) stop("x: one path, or numeric values", call. = FALSE)
    if (!is.null(settings$course_file)) stop("course_file: given by x", call. = FALSE)
    return(list(values = NULL, dates = character(), whole_series = FALSE, course_file = path.expand(x), tsp = NULL))
  }
  if (!is.numeric(x) || !is.null(dim(x)) && !(length(dim(x)) == 2 && ncol(x) == 1))
    stop("the series must be a numeric vector, a univariate ts or a path", call. = FALSE)
  list(values = as.numeric(x), dates = .ts_dates(x), whole_series = is.null(settings$n_observations),
       course_file = NULL, tsp = if (is.ts(x)) tsp(x) else NULL)
}

.parse_json <- function(json) {
  jsonlite::fromJSON(json, simplifyVector = TRUE, simplifyDataFrame = FALSE, simplifyMatrix = TRUE,
                     bigint_as_char = TRUE)
}

# Runs a request (a list of the arguments of gorva_analyse) and makes the "gorva" object; the
# options named in `given` are passed even when 0.
.run <- function(request, given = character()) {
  options <- .options(request$options, given)
  s <- .settings(request$settings)
  input <- .input(request$x, request$settings)
  if (!is.null(input$course_file)) {
    s$names <- c(s$names, "course_file")
    s$texts <- c(s$texts, input$course_file)
  }
  w <- request$threshold_values
  if (!is.null(w)) w <- as.numeric(w)
  native <- .gorva_analyse(input$values, s$names, s$texts, options$names, options$texts, w, input$dates,
                           input$whole_series)
  structure(list(analysis = .parse_json(native$json), json = native$json, text = native$text,
                 series = native$series, regime = native$regime, threshold_value = native$threshold_value,
                 request = request,
                 tsp = input$tsp),
            class = "gorva")
}

# A request: the series, the settings, the options by name, the other variable's values.
.request <- function(x, settings, options = list(), threshold_values = NULL) {
  list(x = x, settings = settings, options = options, threshold_values = threshold_values)
}

gorva_analyse <- function(x, ..., threshold_values = NULL) {
  given <- list(...)
  if (length(given) && (is.null(names(given)) || any(names(given) == "")))
    stop("settings and options are given by name, as gorva-batch --set NAME=VALUE", call. = FALSE)
  option <- names(given) %in% names(.gorva_options())
  .run(.request(x, .given(given[!option]), given[option], threshold_values))
}

gorva_search <- function(x, ..., method = c("genetic", "exhaustive"), seed = NULL, threshold_values = NULL) {
  method <- match.arg(method)
  settings <- c(.given(list(...), list(select_model = "given by method")),
                list(select_model = if (method == "genetic") 1 else 2))
  .run(.request(x, settings, list(seed = seed), threshold_values))
}

gorva_fit <- function(x, thresholds, ..., threshold_values = NULL) {
  if (!is.numeric(thresholds) || !length(thresholds) || anyNA(thresholds))
    stop(sprintf('thresholds: "%s" are not numbers', paste(format(thresholds), collapse = ",")), call. = FALSE)
  thresholds <- as.numeric(thresholds)
  fixed <- list(select_model = "given by thresholds", n_thresholds = "given by thresholds",
                user_thresholds = "given by thresholds")
  settings <- c(.given(list(...), fixed),
                list(select_model = 0, n_thresholds = length(thresholds), user_thresholds = thresholds))
  .run(.request(x, settings, list(), threshold_values))
}
