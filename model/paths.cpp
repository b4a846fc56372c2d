/*
 * Supplies the bounds and the random shocks for simulated paths. Residuals are centred once at
 * construction, and each draw then advances the caller's generator, so results depend on the order
 * of draws.
 */
#include "model/paths.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/statistics_random.hpp"

namespace gorva {

// Needs at least one value, as both iterators are dereferenced. Values from 2 to 4 give low -18,
// high 24 and middle 3.
PathRange path_range(std::span<const double> values) {
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    const double width = *highest - *lowest;
    return {*lowest - kPathDivergenceWidths * width, *highest + kPathDivergenceWidths * width, *lowest + 0.5 * width};
}

Innovations::Innovations(std::span<const double> residuals, InnovationSource source)
    : centred_(residuals.begin(), residuals.end()), source_(source) {
    // A single zero keeps the divisions below and the index in draw valid, and makes either source
    // return 0.
    if (centred_.empty()) centred_.push_back(0.0);
    double mean = 0.0;
    for (const double e : centred_) mean += e;
    mean /= static_cast<double>(centred_.size());
    double squares = 0.0;
    for (double& e : centred_) {
        e -= mean;
        squares += e * e;
    }
    sd_ = std::sqrt(squares / static_cast<double>(centred_.size()));
}

double Innovations::draw(std::mt19937_64& rng) {
    if (source_ == InnovationSource::Gaussian) return sd_ * standard_normal(rng);
    return centred_[uniform_index(rng, centred_.size())];
}

double standard_normal(std::mt19937_64& rng) {
    // Uniforms on (0, 1] and [0, 1) from the top 53 bits of a draw each.
    constexpr double unit = 1.0 / 9007199254740992.0;  // 2^-53
    // Adding 1 before scaling keeps u1 above 0, so the logarithm stays finite.
    const double u1 = (static_cast<double>(rng() >> 11) + 1.0) * unit;
    const double u2 = static_cast<double>(rng() >> 11) * unit;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

}  // namespace gorva
