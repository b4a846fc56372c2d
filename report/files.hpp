#pragma once

// The three result files of a run, made from values: the residuals file, Output.xls and
// Predictions.txt, each tab-separated text with a header line. A run never writes into a result
// file in place: it checks at the moment the file would be opened that it can be replaced, makes
// the contents in memory, and replaces each file whole at the end (temporary file in the same
// folder, written, flushed to disk, renamed over the old one). A run that fails or is killed
// before that leaves the previous files as they were.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gorva {

// The residuals file: header, then "series, fitted value, residual" per sample value; empty when
// rows are not printed.
std::string residuals_file_text(std::span<const double> series, std::span<const double> residuals);
// Output.xls: series, one-step prediction, residual.
std::string output_xls_text(std::span<const double> series, std::span<const double> predictions,
                            std::span<const double> residuals);
// Predictions.txt: held-out value, prediction, error.
std::string predictions_text(std::span<const double> observations, std::span<const double> predictions,
                             std::span<const double> errors);

// True when `path` could be replaced now: its folder exists and takes new files, and the file is
// either missing or a writable file (not a folder). Nothing is created or emptied.
bool can_replace(const std::filesystem::path& path);

struct ResultFile {
    std::filesystem::path path;
    std::string content;
};

// Replaces every file whole, all or none: each content goes to a temporary file beside its
// target; only when every one was written, flushed and closed without error are they renamed
// over the targets. On failure the temporaries are removed, the targets are untouched, and the
// reason names the file and the system's error ("Output.xls: File too large").
std::optional<std::string> replace_files(std::span<const ResultFile> files);

}  // namespace gorva
