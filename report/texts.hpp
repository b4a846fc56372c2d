#pragma once

// The result texts of the main window, formatted from values.

#include <span>
#include <string>

#include "numeric/arrays.hpp"

namespace gorva {

// "Threshold:1\n<r_1>\n..." with four decimals.
std::string thresholds_text(std::span<const double> thresholds);
// "Regime:1\n<count>\n...": the two-regime form has no final line break.
std::string regime_counts_text(std::span<const int> counts);
// "Regime:1\n<value>\n..." with value_format: the two-regime form has no final line break.
std::string regime_values_text(const char* value_format, std::span<const double> values);

// The coefficient text of regime i (0-based) of a model with last_regime + 1 regimes and order p
// (1..20): the regime number, the constant and one (lag coefficient; slope) pair per lag.
std::string coefficient_text(int i, int last_regime, int order, const dmatrix& coefficients);

// Coefficient texts are written for orders 1..kMaxTextOrder.
inline constexpr int kMaxTextOrder = 20;

}  // namespace gorva
