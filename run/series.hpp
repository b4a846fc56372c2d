#pragma once

#include <filesystem>
#include <span>

namespace gorva {

// Reads the first T = series.size() numbers of the course file into `series`. Any failure throws
// RunError with one of: "File %s could not be opened" (the name as typed), "Element %d could not
// be read" (1-based position; also for values that are not finite), "Element of time series less
// of %d" (T). Numbers behind the T-th are not read.
void read_series(const std::filesystem::path& file, std::string_view name_as_typed, std::span<double> series);

}  // namespace gorva
