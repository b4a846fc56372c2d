#pragma once

#include <span>

namespace gorva {

// Sample autocorrelations of values[0..count-1] at lags 0..max_lag, each lag's sum divided by the
// same total sum of squares about the mean. `acf` has max_lag + 1 entries.
void autocorrelations(std::span<double> acf, int count, std::span<const double> values, int max_lag);

}  // namespace gorva
