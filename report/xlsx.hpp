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

// Writes the spreadsheet to `file`, replacing it whole (built beside it, then renamed). Returns
// nothing when written, else the reason, naming the file.
std::optional<std::string> write_spreadsheet(const PublishedModel& m, const std::optional<Forecast>& forecast,
                                             const std::filesystem::path& file);

}  // namespace gorva
