#pragma once

#include <array>
#include <span>

#include "numeric/arrays.hpp"
#include "run/context.hpp"

namespace gorva {

inline constexpr int kBoundsCapacity = 10;
// r_0 .. r_R: sample minimum, thresholds, sample maximum.
using RegimeBounds = std::array<double, kBoundsCapacity>;

// The bounds of a candidate model and, for each regime, the sorted position where it ends.
struct ModelBounds {
    RegimeBounds bounds{};
    int n_regimes = 0;  // R; K = R + 1 bounds
    std::array<int, kBoundsCapacity> threshold_positions{};
};

// Bounds of the chromosome `genes` (one gene per sorted position 0..n-1; a gene >= 1 marks a
// bound): the sample values at the marked positions, ascending.
ModelBounds bounds_from_chromosome(std::span<const double> series, std::span<const int> genes,
                                   std::span<const int> sort_order, int n);

// Bounds {sorted_series[0], k user thresholds as typed, sorted_series[n-1]} with the position of
// each threshold: the last sorted position holding exactly that value. A threshold found nowhere,
// or only at position 0, throws RunError "Element of series do not exist".
ModelBounds bounds_from_user_thresholds(std::span<const double> sorted_series, int k, const RegimeBounds& bounds,
                                        int n);

// The fit of one candidate.
struct FitResult {
    bool fitted = false;
    ModelBounds model;
    std::array<int, kBoundsCapacity> regime_counts{};
    int order = 0;  // p, chosen by AIC
    int n_eff = 0;  // effective observations
    int first_t = 0;  // first time index of the effective sample
    double aic = 0.0;  // AIC of the chosen order
    // Coefficient vector a over (p_max + 1) * K design columns, zero behind the chosen order.
    std::vector<double> coefficients_vector;
    // One row per regime: c_i, b_{i,1..p}, s_i, g_{i,1..p} (columns 0..2 p_max + 1).
    dmatrix coefficients{0, -1, 0, -1};

    int n_regimes() const { return model.n_regimes; }
    int n_bounds() const { return model.n_regimes + 1; }
};

// Fits the threshold model with the given bounds to x[0..n-1]: effective sample from
// max(sample_start, delay) (raising ctx.sample_start to max_ar_order first), hinge design per
// order, order chosen by AIC under the criterion, coefficient table per regime. A rejected fit
// returns fitted = false; the two consistency checks show a plain message first.
FitResult fit_threshold_model(Context& ctx, std::span<const double> series, const ModelBounds& bounds);

}  // namespace gorva
