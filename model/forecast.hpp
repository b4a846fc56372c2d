#pragma once

// Forecasts past the end of the values read, with intervals.
//
// From the origin T (the number of values x[0..T-1]), step h forecasts x[T + h - 1]. Its regime
// is found from the threshold variable z = x[T + h - 1 - d] by the rule of the hold-out
// predictions. For h <= d that variable is an observation, so the conditional mean is the
// iterated one-step prediction, computed exactly (step 1 is the one-step prediction at t = T).
// Beyond d the mean is that of M simulated paths, whose shocks are drawn with replacement from
// the model's one-step residuals, centred on their mean. The 80 % and 95 % intervals of every
// step are the paths' empirical quantiles (linear interpolation between order statistics).
// The paths come from a std::mt19937_64 of their own, seeded from `seed`.

#include <cstdint>
#include <span>
#include <vector>

#include "model/one_step.hpp"

namespace gorva {

inline constexpr int kMaxForecastHorizon = 100;
inline constexpr int kDefaultForecastPaths = 2000;

struct ForecastInput {
    int horizon = 1;                      // H, 1..kMaxForecastHorizon
    int paths = kDefaultForecastPaths;    // M >= 1
    std::uint64_t seed = 0;
};

struct ForecastStep {
    double mean = 0.0;
    double lower80 = 0.0, upper80 = 0.0;
    double lower95 = 0.0, upper95 = 0.0;
};

struct Forecast {
    int origin = 0;  // T
    int paths = 0;   // M
    std::vector<ForecastStep> steps;  // x[T] .. x[T + H - 1]
};

// `series` holds x[0..T-1]; `residuals` the one-step residuals of the effective sample.
Forecast forecast_model(const OneStepModel& model, std::span<const double> series,
                        std::span<const double> residuals, const ForecastInput& in);

// The q-quantile (0 <= q <= 1) of ascending values: the order statistics at (size - 1) q,
// linearly interpolated.
double sorted_quantile(std::span<const double> ascending, double q);

}  // namespace gorva
