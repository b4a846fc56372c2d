#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace gorva {

// Reads the first T = series.size() numbers of the course file into `series`. Any failure throws
// RunError with one of: "File %s could not be opened" (the name as typed; also for a folder and
// for a read error, which is never taken for the end of the file), "Element %d could not be read"
// (1-based position; also for values that are not finite), "Element of time series less of %d"
// (T). A UTF-8 byte order mark at the start of the file is skipped. Numbers behind the T-th are
// not read.
void read_series(const std::filesystem::path& file, std::string_view name_as_typed, std::span<double> series);

// The same from a stream opened for reading, positioned at the start of the file; the stream
// stays open.
void read_series(std::FILE* in, std::string_view name_as_typed, std::span<double> series);

// Every number of the stream up to its end, read and checked as read_series reads the first T.
std::vector<double> read_all_series(std::FILE* in, std::string_view name_as_typed);

}  // namespace gorva
