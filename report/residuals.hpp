#pragma once

#include <span>

#include "model/fit.hpp"
#include "run/context.hpp"

namespace gorva {

// One-step predictions over x[0..n-1] with the coefficient table: the first max(t0, delay)
// predictions are the observations themselves. Fills `residuals` (and `predictions` when not
// empty) over 0..n-1 and returns sum(e^2) / (n - t0). With mode -1 and printing on, writes
// Output.xls first; when it cannot be opened a line goes to standard output and the run goes on.
double model_residuals(Context& ctx, int delay, int n_regimes, int order, std::span<const double> series,
                       const RegimeBounds& bounds, const dmatrix& coefficients, std::span<double> residuals,
                       int mode, std::span<double> predictions = {});

}  // namespace gorva
