#include "model/bounds.hpp"

#include <string>

#include "base/error.hpp"
#include "numeric/format.hpp"

namespace gorva {

namespace {

// Why `value` cannot be a threshold, with the sample values nearest to it that can be: those
// above the sample minimum (a threshold at the minimum would leave the first regime empty). The
// values are written shortest, so that one shown can be typed back.
std::string not_a_threshold(std::span<const double> sorted_series, int n, double value) {
    const double minimum = sorted_series[0];
    const double* below = nullptr;
    const double* above = nullptr;
    for (int h = 1; h < n; ++h) {
        const double& x = sorted_series[h];
        if (x <= minimum) continue;
        if (x < value) below = &x;
        if (x > value && !above) above = &x;
    }
    std::string text = "Element of series do not exist: " + shortest(value);
    text += value == minimum ? " is the smallest sample value and cannot be a threshold"
                             : " is not a sample value";
    if (below && above)
        text += "; the nearest are " + shortest(*below) + " and " + shortest(*above);
    else if (below || above)
        text += "; the nearest is " + shortest(below ? *below : *above);
    return text;
}

}  // namespace

ModelBounds bounds_from_chromosome(std::span<const double> series, std::span<const int> genes,
                                   std::span<const int> sort_order, int n) {
    ModelBounds out;
    int K = 0;
    for (int h = 0; h < n; ++h) {
        if (genes[h] < 1) continue;
        out.bounds[K] = series[sort_order[h]];
        // Bound K >= 1 ends regime K - 1 at its position; the last regime ends at n - 1 below.
        if (K >= 1) out.threshold_positions[K - 1] = h;
        ++K;
    }
    out.n_regimes = K - 1;
    if (out.n_regimes >= 1) out.threshold_positions[out.n_regimes - 1] = n - 1;
    return out;
}

ModelBounds bounds_from_user_thresholds(std::span<const double> sorted_series, int k, const RegimeBounds& bounds,
                                        int n) {
    ModelBounds out;
    out.bounds = bounds;
    for (int j = 1; j <= k; ++j) {
        int position = 0;
        for (int h = 0; h < n; ++h)
            if (sorted_series[h] == bounds[j]) position = h;
        if (position == 0) throw RunError(not_a_threshold(sorted_series, n, bounds[j]), ErrorKind::Input);
        out.threshold_positions[j - 1] = position;
    }
    out.n_regimes = k + 1;
    out.threshold_positions[out.n_regimes - 1] = n - 1;
    return out;
}

}  // namespace gorva
