/*
 * Names a coefficient by its place in the row: the constant, p lags, z, then the p lags times z.
 */
#include "report/coefficient_labels.hpp"

namespace gorva {

std::string coefficient_label(int regime, int column, int p) {
    const std::string prefix = "regime" + std::to_string(regime + 1) + ".";
    if (column == 0) return prefix + "const";
    if (column <= p) return prefix + "x[t-" + std::to_string(column) + "]";
    if (column == p + 1) return prefix + "z";
    // With p = 2, column 4 gives 4 - 2 - 1 = 1, so "x[t-1]*z".
    return prefix + "x[t-" + std::to_string(column - p - 1) + "]*z";
}

std::vector<std::string> coefficient_labels(int regimes, int p) {
    std::vector<std::string> out;
    for (int i = 0; i < regimes; ++i)
        for (int c = 0; c <= 2 * p + 1; ++c) out.push_back(coefficient_label(i, c, p));
    return out;
}

}  // namespace gorva
