#pragma once

// The three result files of a run, written from values: the residuals file, Output.xls and
// Predictions.txt. Each is tab-separated text with a header line.

#include <cstdio>
#include <filesystem>
#include <span>

namespace gorva {

// Rows "series, fitted value, residual" of the residuals file, after its header.
void write_residual_rows(std::FILE* out, std::span<const double> series, std::span<const double> residuals);

// Output.xls: series, one-step prediction, residual. Returns false when it cannot be opened.
bool write_output_xls(const std::filesystem::path& path, std::span<const double> series,
                      std::span<const double> predictions, std::span<const double> residuals);

// Predictions.txt: held-out value, prediction, error. Returns false when it cannot be opened.
bool write_predictions(const std::filesystem::path& path, std::span<const double> observations,
                       std::span<const double> predictions, std::span<const double> errors);

}  // namespace gorva
