/*
 * Returns a new vector holding either a copy of one input or the series' first differences.
 */
#include "model/threshold_source.hpp"

namespace gorva {

std::vector<double> make_threshold_source(ThresholdKind kind, std::span<const double> series,
                                          std::span<const double> external) {
    switch (kind) {
        case ThresholdKind::Lag: return {series.begin(), series.end()};
        case ThresholdKind::Column: return {external.begin(), external.end()};
        case ThresholdKind::Difference: break;
    }
    std::vector<double> out(series.size(), 0.0);
    for (std::size_t s = 1; s < series.size(); ++s) out[s] = series[s] - series[s - 1];
    // Series 3, 5, 4 gives 2, 2, -1; a single value has no change to repeat and keeps 0.
    if (out.size() >= 2) out[0] = out[1];
    return out;
}

}  // namespace gorva
