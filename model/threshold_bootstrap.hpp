#pragma once

// Bootstrap intervals of the thresholds: the profile likelihood interval of each threshold
// (threshold_profile_intervals: the other thresholds and the order held at their estimates) with
// cut-offs calibrated by a residual bootstrap instead of chi-square(1)'s 3.84, the test of each
// value of the threshold inverted.
//
// At a value r of threshold m, B series are simulated from the model refitted with r_m = r
// (model/bootstrap_series.hpp: its centred residuals drawn with replacement). On each, the profile
// likelihood ratio at r, LR* = N_eff ln(SSR*(r) / min_v SSR*(v)), the minimum over r itself and every
// value v of the simulated z strictly between the neighbouring thresholds (the other thresholds
// fixed, the outer bounds the simulated z's extremes) whose model fits. The cut-off c(r) is the
// order statistic ceil(level (B' + 1)) of the B' ratios computed (B' < B when a replication has no
// fit at r), none from fewer than 19 ratios; a path that leaves the observed range widened five
// times its width each side is drawn again, as in the regime tests. It is bootstrapped at the
// estimate and at up to kThresholdBootstrapGrid values spread
// over the candidates whose ratio on the data is at most kThresholdGridRatio, and interpolated
// linearly between them (the nearest one beyond). The interval holds the data's candidates r with
// N_eff ln(SSR(r) / SSR(estimate)) <= c(r), with its ends' reasons as the profile interval gives
// them. The ratio's spread depends on how sharply the data fix the threshold; a cut-off taken only
// at the estimate inherits the estimated bend, which the search makes look sharper than it is, and
// covers the true threshold less often than asked. All values use the same draws: series b comes
// from its own stream of the statistics, fixed by the seed and b.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/threshold_variable.hpp"
#include "model/coefficient_inference.hpp"

namespace gorva {

inline constexpr int kDefaultThresholdBootstrapReplications = 199;
inline constexpr int kMinThresholdBootstrapReplications = 19;  // the 95 % quantile needs 19
inline constexpr int kMaxThresholdBootstrapReplications = 100000;
inline constexpr int kThresholdBootstrapGrid = 8;        // values of a threshold bootstrapped besides the estimate
inline constexpr double kThresholdGridRatio = 10.827566;  // their span: chi-square(1)'s 99.9 % quantile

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
    // Fit every value of a simulated series (the reference that the screened search equals to the
    // last bit).
    bool plain = false;
    int threads = 0;  // for the bootstrap series; 0: the machine's cores, at most two (any count: the same result)
};

// Called after each replication with (done, total), total = B (1 + the grid values of all
// thresholds); false stops.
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
