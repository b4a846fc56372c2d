#pragma once

// A spreadsheet of a published model (.xlsx): the sheets Fit (date or observation, value, fitted,
// residual, regime), Held out, Coefficients (with standard errors, t values and p-values when
// computed), Summary (the settings by name, the statistics) and, when one was made, Forecast.
// Numbers are stored as numbers, every sheet has a header row of names.

#include <filesystem>
#include <optional>
#include <string>

#include "model/forecast.hpp"
#include "model/published.hpp"

namespace gorva {

// The names of the columns c_i, b_{i,1..p}, s_i, g_{i,1..p} of a coefficient row of order p:
// "c", "b1".."bp", "s", "g1".."gp".
std::string coefficient_name(int column, int p);

// Builds the spreadsheet of `m` into `bytes`, in a nameless file of its own beside `file` (nothing
// is left there whatever happens); names that are not well-formed UTF-8 or hold control
// characters are made valid XML text. Returns nothing when built, else the reason, naming the
// file.
std::optional<std::string> build_spreadsheet(const PublishedModel& m, const std::optional<Forecast>& forecast,
                                             const std::filesystem::path& file, std::string& bytes);

// Replaces `file` whole by `bytes` as the result files are replaced (replace_files: a temporary
// beside it renamed over it, under the folder's lock; a link there is replaced, not written
// through). Returns nothing when written, else the reason, naming the file.
std::optional<std::string> replace_spreadsheet(const std::filesystem::path& file, std::string bytes);

// build_spreadsheet, then replace_spreadsheet.
std::optional<std::string> write_spreadsheet(const PublishedModel& m, const std::optional<Forecast>& forecast,
                                             const std::filesystem::path& file);

}  // namespace gorva
