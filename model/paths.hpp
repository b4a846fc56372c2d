#pragma once

// What the statistics that run a fitted model forward share (forecasts, impulse responses,
// simulation, the skeleton): the range a path may not leave, the innovations it is driven by, and
// one step of a path whose threshold variable is made from its own values.

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "base/threshold_variable.hpp"
#include "model/one_step.hpp"

namespace gorva {

// A path diverges beyond the range of the values read widened by this many times its width.
inline constexpr double kPathDivergenceWidths = 10.0;

// The range a path may not leave: [min - 10 w, max + 10 w] of the values read, w = max - min.
struct PathRange {
    double low = 0.0, high = 0.0;
    double middle = 0.0;  // of the values read

    bool holds(double v) const { return low <= v && v <= high; }
    // The side a value outside the range left on: +1 above, -1 below; a value that is not a
    // number takes the side of `last` (the path's value before it) from the middle.
    int side(double v, double last) const { return v > high ? 1 : v < low ? -1 : last >= middle ? 1 : -1; }
};

PathRange path_range(std::span<const double> values);

// Where a simulated innovation comes from: a fitted residual drawn with replacement (the residuals
// centred on their mean), or a normal variable with the residuals' standard deviation.
enum class InnovationSource { Residuals, Gaussian };

class Innovations {
public:
    // `residuals` the one-step residuals of the effective sample (none: every innovation is 0).
    Innovations(std::span<const double> residuals, InnovationSource source);

    double draw(std::mt19937_64& rng);
    // The root mean square of the centred residuals: the size of a shock of one standard deviation.
    double sd() const { return sd_; }
    std::span<const double> centred() const { return centred_; }
    InnovationSource source() const { return source_; }

private:
    std::vector<double> centred_;
    InnovationSource source_;
    double sd_ = 0.0;
};

// A standard normal variable from two uniform draws (Box and Muller's cosine form), the same on
// every standard library.
double standard_normal(std::mt19937_64& rng);

// The model's value at index t of the path x (x[t - L .. t - 1] known), its threshold variable made
// from the path by the kind's rule (lag or change; never another column).
inline double path_prediction(const OneStepModel& model, const ThresholdKindRow& kind, std::span<const double> x,
                              int t) {
    return predict_with(model, kind.from_series(x, static_cast<std::size_t>(t - model.delay)), x, t);
}

// The regime (0-based) of index t of the path x, by the rule of the one-step predictions.
inline int path_regime(const OneStepModel& model, const ThresholdKindRow& kind, std::span<const double> x, int t) {
    return regime_by_threshold(kind.from_series(x, static_cast<std::size_t>(t - model.delay)), model.thresholds,
                               model.n_regimes);
}

// The values a path keeps to take its next step: max(p, d + look_back).
inline int path_memory(const OneStepModel& model, const ThresholdKindRow& kind) {
    return std::max(model.order, model.delay + kind.look_back);
}

}  // namespace gorva
