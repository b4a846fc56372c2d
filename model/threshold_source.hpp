#pragma once

// The values the threshold variable is read from: z_t = source[t - d]. For the series' own lag
// the source is the series; for its change, source[s] = x[s] - x[s - 1]; for another column, that
// column's values. The change before the first value is unknown: source[0] repeats source[1], so
// that every value of the source is a value z takes (the candidate thresholds are its values) and
// the sort of the source keeps one position per value. No fit, prediction or statistic reads it:
// their first row is at least d + 1 (ThresholdVariable::look_back).

#include <span>
#include <vector>

#include "base/threshold_variable.hpp"

namespace gorva {

// `series` the values as the model sees them, `external` the other column (Column only).
inline std::vector<double> make_threshold_source(ThresholdKind kind, std::span<const double> series,
                                                 std::span<const double> external = {}) {
    return threshold_source_values(kind, series, external);
}

// `source` when given, else the series itself (the lag).
inline std::span<const double> source_or_series(std::span<const double> source, std::span<const double> series) {
    return source.empty() ? series : source;
}

}  // namespace gorva
