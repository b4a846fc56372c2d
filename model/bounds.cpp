#include "model/bounds.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "numeric/format.hpp"

namespace gorva {

namespace {

// Why `value` cannot be a threshold, with the sample values nearest to it that can be: those
// above the sample minimum (a threshold at the minimum would leave the first regime empty). The
// values are written shortest, so that one shown can be typed back.
std::string not_a_threshold(std::span<const double> sorted_series, int n, double value) {
    const double minimum = sorted_series[0];
    const double* below = nullptr;
    const double* above = nullptr;
    for (int h = 1; h < n; ++h) {
        const double& x = sorted_series[h];
        if (x <= minimum) continue;
        if (x < value) below = &x;
        if (x > value && !above) above = &x;
    }
    std::string text = "Element of series do not exist: " + shortest(value);
    text += value == minimum ? " is the smallest sample value and cannot be a threshold"
                             : " is not a sample value";
    if (below && above)
        text += "; the nearest are " + shortest(*below) + " and " + shortest(*above);
    else if (below || above)
        text += "; the nearest is " + shortest(below ? *below : *above);
    return text;
}

// x rounded to `digits` significant digits, read back.
double rounded(double x, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, x);
    return std::strtod(text, nullptr);
}

// The fewest significant digits that give `value` back: the digits it was typed with.
int typed_digits(double value) {
    for (int digits = 1; digits < 17; ++digits)
        if (rounded(value, digits) == value) return digits;
    return 17;
}

}  // namespace

TypedThreshold typed_threshold(std::span<const double> sorted_series, int n, double typed) {
    const double minimum = sorted_series[0];
    for (int h = 1; h < n; ++h)
        if (sorted_series[h] == typed) return {typed, false};
    if (!std::isfinite(typed)) return {typed, false};
    // The sample values above the minimum that round to the typed value at its digits, and at
    // each further digit (zeros a printout left off); the first count of one decides.
    std::vector<double> matches;
    for (int h = 1; h < n; ++h) {
        const double x = sorted_series[h];
        if (x > minimum && (matches.empty() || matches.back() != x) && rounded(x, typed_digits(typed)) == typed)
            matches.push_back(x);
    }
    if (matches.empty()) return {typed, false};
    for (int digits = typed_digits(typed); digits <= 17; ++digits) {
        std::vector<double> finer;
        for (const double x : matches)
            if (rounded(x, digits) == typed) finer.push_back(x);
        if (finer.size() == 1) return {finer.front(), true};
        if (finer.empty()) break;
    }
    std::string text = "Element of series do not exist: " + shortest(typed) + " is not a sample value and rounds to " +
                       std::to_string(matches.size()) + " of them: ";
    for (std::size_t i = 0; i < matches.size() && i < 4; ++i) text += (i ? ", " : "") + shortest(matches[i]);
    if (matches.size() > 4) text += ", ...";
    throw RunError(text + "; type more digits", ErrorKind::Input);
}

ModelBounds bounds_from_chromosome(std::span<const double> series, std::span<const int> genes,
                                   std::span<const int> sort_order, int n) {
    ModelBounds out;
    int K = 0;
    for (int h = 0; h < n; ++h) {
        if (genes[h] < 1) continue;
        out.bounds[K] = series[sort_order[h]];
        // Bound K >= 1 ends regime K - 1 at its position; the last regime ends at n - 1 below.
        if (K >= 1) out.threshold_positions[K - 1] = h;
        ++K;
    }
    out.n_regimes = K - 1;
    if (out.n_regimes >= 1) out.threshold_positions[out.n_regimes - 1] = n - 1;
    return out;
}

ModelBounds bounds_from_user_thresholds(std::span<const double> sorted_series, int k, const RegimeBounds& bounds,
                                        int n) {
    ModelBounds out;
    out.bounds = bounds;
    for (int j = 1; j <= k; ++j) {
        int position = 0;
        for (int h = 0; h < n; ++h)
            if (sorted_series[h] == bounds[j]) position = h;
        if (position == 0) throw RunError(not_a_threshold(sorted_series, n, bounds[j]), ErrorKind::Input);
        out.threshold_positions[j - 1] = position;
    }
    out.n_regimes = k + 1;
    out.threshold_positions[out.n_regimes - 1] = n - 1;
    return out;
}

}  // namespace gorva
