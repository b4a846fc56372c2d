#include "model/bounds.hpp"

#include "base/error.hpp"

namespace gorva {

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
        if (position == 0) throw RunError("Element of series do not exist");
        out.threshold_positions[j - 1] = position;
    }
    out.n_regimes = k + 1;
    out.threshold_positions[out.n_regimes - 1] = n - 1;
    return out;
}

}  // namespace gorva
