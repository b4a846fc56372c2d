#pragma once

// The three rules that place an observation in a regime. They agree for ordinary values inside
// the sample range, and differ at the edges, so each part of the program uses its own:
//
// - regime_by_value: the fit. The first regime i with r_i <= z <= r_{i+1}; a value equal to a
//   threshold goes to the lower regime; a value inside no interval goes to the last regime.
//   Used to count the observations per regime and to build the dummies of Distinct Constant.
// - regime_by_threshold: one-step predictions (in-sample residuals, Output.xls, hold-out
//   predictions). The first regime whose upper threshold r_{i+1} is >= z, else the last one;
//   only thresholds are compared, so a value below the sample minimum goes to the first regime.
// - regime_positions: the per-regime variance and R square. The observations of regime i are
//   those whose threshold variable sits at sorted positions from the end of regime i - 1 (plus
//   one) to threshold_positions[i], so among equal values the sort order decides, and with
//   thresholds typed out of order the ranges may overlap or be empty.

#include <span>

#include "model/bounds.hpp"

namespace gorva {

inline int regime_by_value(double z, const RegimeBounds& r, int R) {
    for (int i = 0; i < R; ++i)
        if (r[i] <= z && z <= r[i + 1]) return i;
    return R - 1;
}

// `thresholds` holds r_1 .. r_{R-1}.
inline int regime_by_threshold(double z, std::span<const double> thresholds, int R) {
    if (R == 1) return 0;
    for (int j = 0; j <= R - 2; ++j)
        if (z <= thresholds[j]) return j;
    return R - 1;
}

struct PositionRange {
    int first, last;  // sorted positions, inclusive; empty when last < first
};

inline PositionRange regime_positions(const ModelBounds& b, int i) {
    return {i == 0 ? 0 : b.threshold_positions[static_cast<std::size_t>(i - 1)] + 1,
            b.threshold_positions[static_cast<std::size_t>(i)]};
}

}  // namespace gorva
