/*
 * Computes partial autocorrelations by growing a linear predictor one lag at a time, each order
 * built from the coefficients and error variance of the one before.
 */
#include "numeric/pacf.hpp"

#include <cmath>
#include <limits>

namespace gorva {

std::vector<double> partial_autocorrelations(std::span<const double> acf, int max_lag) {
    std::vector<double> pacf(static_cast<std::size_t>(max_lag) + 1, std::numeric_limits<double>::quiet_NaN());
    pacf[0] = 1.0;
    // phi holds the coefficients phi_{k,1..k} of the predictor from k lags; v its error variance
    // (relative to the series' variance).
    std::vector<double> phi(static_cast<std::size_t>(max_lag) + 1, 0.0), previous = phi;
    double v = 1.0;
    // Lags beyond the end of acf keep their initial not-a-number.
    for (int k = 1; k <= max_lag && k < static_cast<int>(acf.size()); ++k) {
        double num = acf[static_cast<std::size_t>(k)];
        for (int j = 1; j < k; ++j) num -= previous[static_cast<std::size_t>(j)] * acf[static_cast<std::size_t>(k - j)];
        // Written as a negation so that a not-a-number v also ends the recursion.
        if (!(v > 0.0) || !std::isfinite(num)) break;
        // For acf 1, 0.5, 0.25: lag 1 gives 0.5 and v = 0.75; lag 2 gives (0.25 - 0.5 * 0.5) /
        // 0.75 = 0.
        const double a = num / v;
        phi[static_cast<std::size_t>(k)] = a;
        for (int j = 1; j < k; ++j)
            phi[static_cast<std::size_t>(j)] =
                previous[static_cast<std::size_t>(j)] - a * previous[static_cast<std::size_t>(k - j)];
        pacf[static_cast<std::size_t>(k)] = a;
        v *= 1.0 - a * a;
        previous = phi;
    }
    return pacf;
}

}  // namespace gorva
