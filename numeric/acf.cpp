/*
 * Computes autocorrelations and a statistic summed from them; ljung_box reads acf[1..m], so
 * max_lag must have reached m.
 */
#include "numeric/acf.hpp"

namespace gorva {

void autocorrelations(std::span<double> acf, int count, std::span<const double> values, int max_lag) {
    const int n = count;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += values[i];
    const double mean = sum / n;
    double total = 0.0;
    for (int i = 0; i < n; ++i) total += (values[i] - mean) * (values[i] - mean);
    for (int k = 0; k <= max_lag; ++k) {
        double s = 0.0;
        for (int i = k; i < n; ++i) s += (values[i] - mean) * (values[i - k] - mean);
        // Lag 0 gives 1, since s then repeats total's sum; a zero total gives NaN.
        acf[k] = s / total;
    }
}

}  // namespace gorva

namespace gorva {

double ljung_box(std::span<const double> acf, int n, int m) {
    double sum = 0.0;
    // Needs m < n, or the divisor n - k reaches zero.
    for (int k = 1; k <= m; ++k) sum += acf[k] * acf[k] / (n - k);
    return n * (n + 2) * sum;
}

}  // namespace gorva
