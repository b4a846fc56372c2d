#pragma once

// One row of the fit's design, for the statistics that rebuild it: block 0 holds the constant
// and the hinges max(z - r_m, 0) (or one dummy per regime under Distinct Constant), block k the
// lag x[t - k] and the hinges times that lag; z = threshold_source[t - d]. The values are the
// same doubles the fit builds, and the same columns are solved for.

#include <span>

#include "base/settings.hpp"
#include "model/bounds.hpp"
#include "model/regime_rules.hpp"
#include "numeric/stats.hpp"

namespace gorva {

// Whether design column c (K columns per block) is solved for under the constant option: every
// lag column, and in block 0 the constant (Unique Constant) or the regime dummies (Distinct).
inline bool design_column_used(int c, int K, ConstantOption option) {
    if (c >= K) return true;
    return (option == ConstantOption::Unique && c == 0) || (option == ConstantOption::Distinct && c >= 1);
}

// Fills row[0 .. (p + 1) K - 1] for time t, K = R + 1, given z_t and its regime
// (regime_by_value, which the fit has counted already).
inline void fill_design_row_with_z(std::span<double> row, std::span<const double> series, int t, double z, int regime,
                                   int p, const RegimeBounds& r, int R, ConstantOption option) {
    const int K = R + 1;
    RegimeBounds hinge{};
    for (int m = 0; m < R; ++m) hinge[m] = positive_part(z, r[m]);
    if (option != ConstantOption::Distinct) {
        row[0] = 1.0;
        for (int m = 0; m < R; ++m) row[1 + m] = hinge[m];
    } else {
        row[0] = 0.0;
        for (int m = 0; m < R; ++m) row[1 + m] = m == regime ? 1.0 : 0.0;
    }
    for (int k = 1; k <= p; ++k) {
        const double lag = series[t - k];
        row[k * K] = lag;
        for (int m = 0; m < R; ++m) row[k * K + 1 + m] = hinge[m] * lag;
    }
}

// The same with z_t = threshold_source[t - d].
inline void fill_design_row(std::span<double> row, std::span<const double> series,
                            std::span<const double> threshold_source, int t, int d, int p, const RegimeBounds& r,
                            int R, ConstantOption option) {
    const double z = threshold_source[t - d];
    fill_design_row_with_z(row, series, t, z, regime_by_value(z, r, R), p, r, R, option);
}

}  // namespace gorva
