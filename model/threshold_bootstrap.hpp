#pragma once

// Bootstrap intervals of the thresholds: the profile likelihood interval of each threshold
// (threshold_profile_intervals: the other thresholds and the order held at their estimates) with
// a cut-off calibrated by a residual bootstrap instead of chi-square(1)'s 3.84.
//
// B series are simulated from the fitted model (model/bootstrap_series.hpp: its centred residuals
// drawn with replacement). On each, for threshold r_m, the profile likelihood ratio at the fitted
// value, LR* = N_eff ln(SSR*(r_m) / min_v SSR*(v)), the minimum over r_m itself and every value v of
// the simulated z strictly between the neighbouring thresholds (the other thresholds fixed, the
// outer bounds the simulated z's extremes) whose model fits. The cut-off is the order statistic
// ceil(level (B' + 1)) of the B' ratios computed (B' < B when a replication has no fit at r_m);
// the interval is the set of the data's candidates whose ratio is at most the cut-off, with its
// ends' reasons as the profile interval gives them. The draws come from a generator of the
// statistics, a stream of their own.

#include <cstdint>
#include <functional>
#include <span>

#include "base/threshold_variable.hpp"
#include "model/coefficient_inference.hpp"

namespace gorva {

inline constexpr int kDefaultThresholdBootstrapReplications = 199;
inline constexpr int kMinThresholdBootstrapReplications = 19;  // the 95 % quantile needs 19
inline constexpr int kMaxThresholdBootstrapReplications = 100000;

struct ThresholdBootstrapInput {
    std::span<const double> series;  // x[0..n-1] at least
    std::span<const double> source;  // z's source; empty: the series (the lag)
    ThresholdKind kind = ThresholdKind::Lag;
    FitInput fit;
    RegimeBounds bounds{};
    int regimes = 1;
    int order = 0;
    int replications = kDefaultThresholdBootstrapReplications;
    std::uint64_t seed = 0;
    double level = 0.95;
};

// Called after each replication with (done, total); false stops.
using ThresholdBootstrapProgress = std::function<bool(int, int)>;

// Stopped: `cancelled`, and no intervals.
ThresholdBootstrap threshold_bootstrap_intervals(const ThresholdBootstrapInput& in,
                                                 const ThresholdBootstrapProgress& progress = {});

// The profile likelihood ratio of threshold r_m (1 <= m < R) at its value in `r`: N_eff ln(SSR(r) /
// the lowest SSR over r_m and the values of the source strictly between r_{m-1} and r_{m+1}).
// None when the model at `r` does not fit.
std::optional<double> profile_likelihood_ratio(std::span<const double> series, const RegimeBounds& r, int R, int m,
                                               const FitInput& in, int p, std::span<const double> threshold_source = {});

}  // namespace gorva
