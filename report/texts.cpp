/*
 * Builds the main window's result texts piece by piece with format(). Blanks and line breaks
 * differ between model sizes on purpose and belong to the output, so the special cases must not be
 * evened out.
 */
#include "report/texts.hpp"

#include "numeric/format.hpp"

namespace gorva {

std::string thresholds_text(std::span<const double> thresholds) {
    std::string text;
    for (std::size_t j = 0; j < thresholds.size(); ++j) text += format("Threshold:%zu\n%.4f\n", j + 1, thresholds[j]);
    return text;
}

std::string regime_counts_text(std::span<const int> counts) {
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        text += format("Regime:%zu\n%d", i + 1, counts[i]);
        // Counts 40 and 60 end right after 60; one count or three end with a line break.
        if (!(counts.size() == 2 && i == 1)) text += '\n';
    }
    return text;
}

std::string regime_values_text(const char* value_format, std::span<const double> values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += format("Regime:%zu\n", i + 1);
        // The caller's format must hold exactly one conversion for a double.
        text += format(value_format, values[i]);
        if (!(values.size() == 2 && i == 1)) text += '\n';
    }
    return text;
}

std::string coefficient_text(int i, int last_regime, int order, const dmatrix& coefficients) {
    const int p = order;
    const auto row = coefficients[i];
    // Order 1 writes "Constant=" without blanks and order 2 writes "P(2) =(" without a blank.
    std::string text = format(p == 1 ? " Regime : %d\nConstant=%.4f\n" : " Regime : %d\nConstant = %.4f\n", i + 1,
                              row[0]);
    // A row holds the constant, p lag coefficients, one entry skipped here, then p slopes. For p =
    // 2, lag 1 pairs row[1] with row[4].
    for (int k = 1; k <= p; ++k) {
        const char* pair = (p == 2 && k == 2) ? "P(%d) =(%.4f; %.4f)\n" : "P(%d) = (%.4f; %.4f)\n";
        text += format(pair, k, row[k], row[p + 1 + k]);
    }
    // The second regime of a three-regime model of order 2 ends with one blank.
    if (p == 2 && last_regime == 2 && i == 1) text += ' ';
    return text;
}

}  // namespace gorva
