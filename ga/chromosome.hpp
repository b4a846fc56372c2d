#pragma once

#include <span>

namespace gorva {

// Stable ascending sort of series[0..n-1]: sort_order[h] is the time index of the h-th smallest
// value (the earlier index first among equals) and sorted_series[h] its value.
void sort_series(std::span<const double> series, int n, std::span<int> sort_order, std::span<double> sorted_series);

// Outcome of check_chromosome, with the reason codes of the original encoding as values.
enum class ChromosomeCheck { Feasible = 0, SampleTooShort = -1, RegimeTooSmall = -2, TooManyRegimes = -3 };

// Feasibility of one chromosome (genes 0..n-1; the boundary genes are not looked at): the sample
// must be long enough for the delay, the inner ones may describe at most max_regimes regimes, and
// every regime must span min_obs positions and hold min_obs observations t with
// max_ar_order - 1 <= t <= n - 1 whose threshold variable lies in it.
ChromosomeCheck check_chromosome(std::span<const int> genes, std::span<const int> sort_order, int n, int max_regimes,
                                 int min_obs, int max_ar_order, int delay);

}  // namespace gorva
