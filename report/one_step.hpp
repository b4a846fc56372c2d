#pragma once

#include <span>

#include "numeric/arrays.hpp"

namespace gorva {

// The one-step prediction of x[t] with row `regime` of the coefficient table (order p):
// c_i, then (g_{i,k} z + b_{i,k}) x[t - k] added for k = 1..p in this order.
inline double one_step_prediction(const dmatrix& coefficients, int regime, int p, double z,
                                  std::span<const double> series, int t) {
    const auto row = coefficients[regime];
    double value = row[0];
    for (int k = 1; k <= p; ++k) value = (row[p + 1 + k] * z + row[k]) * series[t - k] + value;
    return value;
}

}  // namespace gorva
