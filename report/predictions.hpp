#pragma once

#include <span>
#include <vector>

#include "numeric/arrays.hpp"
#include "run/context.hpp"

namespace gorva {

// What hold_out_predictions produced, for the published model.
struct HoldOut {
    std::vector<double> predictions;
    std::vector<double> errors;
};

// One-step predictions of the H held-out values x[n..n+H-1] from observed values only, written
// to Predictions.txt. Returns the mean squared prediction error. A file that cannot be opened
// throws RunError. `orders` holds the order of each regime.
double hold_out_predictions(Context& ctx, std::span<const double> series, int n_observations, int n_regimes,
                            std::span<const double> thresholds, std::span<const int> orders,
                            const dmatrix& coefficients, int n_predictions, int delay, HoldOut* detail = nullptr);

}  // namespace gorva
