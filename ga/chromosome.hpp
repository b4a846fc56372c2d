#pragma once

#include <span>

namespace gorva {

// Stable ascending sort of series[0..n-1]: sort_order[h] is the time index of the h-th smallest
// value (the earlier index first among equals) and sorted_series[h] its value.
void sort_series(std::span<const double> series, int n, std::span<int> sort_order, std::span<double> sorted_series);

// Reason codes of check_chromosome.
inline constexpr int kFeasible = 0;
inline constexpr int kSampleTooShort = -1;
inline constexpr int kRegimeTooSmall = -2;
inline constexpr int kTooManyRegimes = -3;

// Feasibility of one chromosome (genes 0..n-1; the boundary genes are not looked at): the sample
// must be long enough for the delay, the inner ones may describe at most max_regimes regimes, and
// every regime must span min_obs positions and hold min_obs observations t with
// max_ar_order - 1 <= t <= n - 1 whose threshold variable lies in it.
int check_chromosome(std::span<const int> genes, std::span<const int> sort_order, int n, int max_regimes,
                     int min_obs, int max_ar_order, int delay);

}  // namespace gorva
