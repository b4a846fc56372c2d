#pragma once

// Sample autocorrelations of a series and the Ljung-Box statistic built from them.

#include <span>

namespace gorva {

// Sample autocorrelations of values[0..count-1] at lags 0..max_lag, each lag's sum divided by the
// same total sum of squares about the mean. `acf` has max_lag + 1 entries.
void autocorrelations(std::span<double> acf, int count, std::span<const double> values, int max_lag);

// Ljung-Box statistic n (n + 2) sum_{k=1..m} acf[k]^2 / (n - k), the sum taken in lag order.
double ljung_box(std::span<const double> acf, int n, int m);

}  // namespace gorva
