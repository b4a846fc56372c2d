#pragma once

// Sample partial autocorrelations from the autocorrelations (Durbin-Levinson recursion).

#include <span>
#include <vector>

namespace gorva {

// The partial autocorrelations at lags 1..max_lag of a series whose autocorrelations at lags
// 0..max_lag are `acf` (acf[0] = 1): phi_kk, the last coefficient of the best linear predictor
// from k lags. Entry 0 is 1, as acf[0]. Where the recursion breaks down (a prediction error
// variance that is not positive: a constant or perfectly predictable series) that lag and the
// following ones are not a number.
std::vector<double> partial_autocorrelations(std::span<const double> acf, int max_lag);

}  // namespace gorva
