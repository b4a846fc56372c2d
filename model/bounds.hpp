#pragma once

// The bounds of a candidate model: sample minimum, thresholds, sample maximum, taken either from
// the genes of a chromosome or from the thresholds typed by the user, with the sorted position at
// which each regime ends.

#include <array>
#include <span>

namespace gorva {

inline constexpr int kBoundsCapacity = 10;
// r_0 .. r_R: sample minimum, thresholds, sample maximum.
using RegimeBounds = std::array<double, kBoundsCapacity>;

struct ModelBounds {
    RegimeBounds bounds{};
    int n_regimes = 0;  // R; K = R + 1 bounds
    // Sorted position of the last sample value of each regime (the last one is n - 1).
    std::array<int, kBoundsCapacity> threshold_positions{};

    std::span<const double> thresholds() const {
        return {bounds.data() + 1, static_cast<std::size_t>(n_regimes > 1 ? n_regimes - 1 : 0)};
    }
};

// Bounds of the chromosome `genes` (one gene per sorted position 0..n-1; a gene >= 1 marks a
// bound): the sample values at the marked positions, ascending.
ModelBounds bounds_from_chromosome(std::span<const double> series, std::span<const int> genes,
                                   std::span<const int> sort_order, int n);

// Bounds {sorted_series[0], k user thresholds as typed, sorted_series[n-1]} with the position of
// each threshold: the last sorted position holding exactly that value. A threshold found nowhere,
// or only at position 0, throws RunError (Input) "Element of series do not exist: ..." naming the
// value and the sample values nearest to it that would be taken.
// A typed threshold as the sample value it stands for. A value equal to a sample value is that
// value. One that is not, but rounds to exactly one sample value above the minimum at the
// significant digits it was typed with (a printout may have left trailing zeros off: where
// several round to it, the one that still does with more digits is taken), is taken as that
// sample value (`rounded`). One that several sample values round to alike throws RunError (Input)
// naming them; one that none rounds to is returned as typed, for the reference's message.
struct TypedThreshold {
    double value = 0.0;
    bool rounded = false;
};
TypedThreshold typed_threshold(std::span<const double> sorted_series, int n, double typed);

ModelBounds bounds_from_user_thresholds(std::span<const double> sorted_series, int k, const RegimeBounds& bounds,
                                        int n);

}  // namespace gorva
