#pragma once

// The AIC by which the fit chooses the order, and the value the choice starts from (above any
// AIC, so the first order that fits is taken).

#include <cmath>

namespace gorva {

inline constexpr double kAicStart = 3.37e38;

// rows ln(SSR / rows) + 2 columns; 0 for a perfect fit.
inline double order_aic(double ssr, int rows, int columns) {
    return ssr == 0.0 ? 0.0 : rows * std::log(ssr / rows) + 2.0 * columns;
}

}  // namespace gorva
