# Every statistic of an analysis through one mechanism: by its name (its key in the JSON object of
# gorva-batch --json), as the JSON holds it or as a data.frame. Nothing here names a particular
# statistic but the model's own keys, so a statistic the engine adds to its JSON is reachable at once.

# The keys of the analysis object that belong to the run itself; every other key is a statistic.
.run_keys <- c("settings", "seed", "texts", "series_variance", "fitness", "best_fitness", "candidates", "refine",
               "model", "statistics_seed", "messages", "files", "notes", "model_choice")
# The statistics kept in the model object, when asked for.
.model_keys <- c("threshold_intervals", "robust_standard_errors", "threshold_intervals_bootstrap")

.held <- function(v) !is.null(v) && !(is.atomic(v) && length(v) == 1 && is.na(v))

gorva_statistics <- function(object) {
  a <- object$analysis
  in_model <- .model_keys[vapply(.model_keys, function(k) .held(a$model[[k]]), TRUE)]
  own <- names(a)[vapply(names(a), function(k) !(k %in% .run_keys) && .held(a[[k]]), TRUE)]
  c(in_model, own)
}

gorva_statistic <- function(object, name, frame = TRUE) {
  if (!is.character(name) || length(name) != 1) stop("name: one statistic's name", call. = FALSE)
  if (name %in% .run_keys) stop(sprintf("%s: not a statistic", name), call. = FALSE)
  a <- object$analysis
  v <- if (name %in% .model_keys) a$model[[name]] else a[[name]]
  if (!.held(v)) stop(sprintf("%s: not asked for, or not computed (see the messages)", name), call. = FALSE)
  if (!isTRUE(frame)) return(v)
  .statistic_frame(v, a$model$coefficient_names)
}

.is_object <- function(v) is.list(v) && !is.null(names(v))
.is_array <- function(v) !.is_object(v) && (is.list(v) || is.matrix(v) || (is.atomic(v) && length(v) > 1))
.array_length <- function(v) if (is.matrix(v)) nrow(v) else length(v)
# Rows of numbers (a matrix, or rows of unequal length with nulls).
.is_table <- function(v) is.matrix(v) || (is.list(v) && length(v) && all(vapply(v, function(row)
  !.is_object(row) && (is.atomic(row) || (is.list(row) && all(vapply(row, function(x) is.null(x) || is.atomic(x),
                                                                      TRUE)))), TRUE)))

# A list of JSON objects as one row each; members that are not single values become list columns.
.object_rows <- function(items) {
  out <- data.frame(row.names = seq_along(items))
  for (key in unique(unlist(lapply(items, names)))) {
    values <- lapply(items, function(x) x[[key]])
    if (all(vapply(values, function(x) is.atomic(x) && length(x) <= 1, TRUE)))
      out[[key]] <- unlist(lapply(values, function(x) if (length(x) == 0) NA else x))
    else
      out[[key]] <- I(values)
  }
  out
}

# A table of the JSON laid out like the coefficients (one row per regime), row after row.
.by_rows <- function(table) {
  if (is.matrix(table)) return(as.vector(t(table)))
  as.numeric(unlist(lapply(table, function(row) vapply(row, function(v) if (is.null(v)) NA_real_ else v, 0))))
}

# A statistic's JSON value as a data.frame: a list of objects one row each; an object one row per
# item of its longest arrays (tables laid out like the coefficients one row per coefficient); an
# object without arrays one row. The object's other members are kept in attr(, "details").
.statistic_frame <- function(v, coefficient_names) {
  if (.is_object(v)) {
    arrays <- Filter(.is_array, v)
    if (!length(arrays)) {
      single <- Filter(function(x) is.atomic(x) && length(x) == 1, v)
      out <- as.data.frame(single, stringsAsFactors = FALSE)
      attr(out, "details") <- v[setdiff(names(v), names(single))]
      return(out)
    }
    tables <- Filter(function(x) length(.by_rows(x)) == length(coefficient_names), Filter(.is_table, arrays))
    if (length(tables)) {
      out <- as.data.frame(lapply(tables, .by_rows), row.names = coefficient_names)
    } else {
      longest <- max(vapply(arrays, .array_length, 0L))
      tables <- Filter(function(x) .array_length(x) == longest, arrays)
      if (length(tables) == 1 && is.list(tables[[1]]) && all(vapply(tables[[1]], .is_object, TRUE)))
        out <- .object_rows(tables[[1]])
      else
        out <- as.data.frame(lapply(tables, function(x) if (is.list(x)) I(x) else x))
    }
    attr(out, "details") <- v[setdiff(names(v), names(tables))]
    return(out)
  }
  if (is.list(v) && length(v) && all(vapply(v, .is_object, TRUE))) return(.object_rows(v))
  if (is.matrix(v)) return(as.data.frame(v))
  if (is.list(v)) {
    width <- max(lengths(v))
    return(as.data.frame(do.call(rbind, lapply(v, function(x) if (is.null(x)) rep(NA_real_, width) else
      as.numeric(x)))))
  }
  data.frame(value = v)
}
