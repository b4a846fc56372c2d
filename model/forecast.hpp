#pragma once

// Forecasts past the end of the values read, with intervals.
//
// From the origin T (the number of values x[0..T-1]), step h forecasts x[T + h - 1]. Its regime
// is found from the threshold variable z = x[T + h - 1 - d] by the rule of the hold-out
// predictions. For h <= d that variable is an observation, so the conditional mean is the
// iterated one-step prediction, computed exactly (step 1 is the one-step prediction at t = T).
// Beyond d the mean is that of M simulated paths, whose shocks are drawn with replacement from
// the model's one-step residuals, centred on their mean. The median and the 80 % and 95 %
// intervals of every step are the paths' empirical quantiles (linear interpolation between
// order statistics).
//
// The paths advance together, one step at a time: for step h every path 1..M in turn draws its
// shock (a diverged path too, whose draw is discarded), so step h depends on the seed and on
// steps 1..h only, never on the horizon asked for. Each path keeps only its last max(p, d)
// values; the memory grows with M, not with M times H.
//
// The coefficients are linear in z, so a path can run away. A path diverges when its value
// leaves [min - 10 w, max + 10 w], w = max - min of the values read, or is not finite; it then
// stays diverged and is no longer simulated. In the quantiles it counts as +inf or -inf on the
// side it left (a value that is not a number: the side of its last value from the middle of
// that range), so a band stays finite as long as fewer paths than its tail share diverged on
// its side, and turns infinite, honestly, beyond. From the first step with a diverged path on,
// the simulated mean is not given.
//
// With the change of the series as threshold variable, z = x[t - d] - x[t - d - 1] along each
// path. With another column, z = w[T + h - 1 - d] is observed only for h <= d: the forecast
// stops at step d (`stopped_at_delay`), since later steps need future values of w.
//
// The paths come from a std::mt19937_64 of their own, seeded from `seed`.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/threshold_variable.hpp"
#include "model/one_step.hpp"

namespace gorva {

inline constexpr int kMaxForecastHorizon = 100;
inline constexpr int kDefaultForecastPaths = 2000;

struct ForecastInput {
    int horizon = 1;                    // H, 1..kMaxForecastHorizon
    int paths = kDefaultForecastPaths;  // M >= 1
    std::uint64_t seed = 0;
    ThresholdKind threshold = ThresholdKind::Lag;  // Column: z from model.threshold_source
};

struct ForecastStep {
    std::optional<double> mean;  // none when a path has diverged by this step (beyond the exact steps)
    double median = 0.0;
    double lower80 = 0.0, upper80 = 0.0;
    double lower95 = 0.0, upper95 = 0.0;  // infinite when too many paths diverged on that side
    int diverged = 0;                     // paths diverged by this step
};

struct Forecast {
    int origin = 0;                   // T
    int paths = 0;                    // M
    int horizon = 0;                  // H asked for
    std::vector<ForecastStep> steps;  // x[T] .. x[T + H - 1], fewer when cancelled
    int diverged_paths = 0;           // paths diverged by the last step made
    bool cancelled = false;           // stopped before step H
    // The threshold variable is another column and H > d: steps beyond d need its future values.
    bool stopped_at_delay = false;
};

// Called after each step with (steps done, H); returning false stops the forecast there.
using ForecastProgress = std::function<bool(int, int)>;

// `series` holds x[0..T-1]; `residuals` the one-step residuals of the effective sample.
Forecast forecast_model(const OneStepModel& model, std::span<const double> series, std::span<const double> residuals,
                        const ForecastInput& in, const ForecastProgress& progress = {});

// The q-quantile (0 <= q <= 1) of ascending values: the order statistics at (size - 1) q,
// linearly interpolated; next to an infinite order statistic the quantile is that infinity.
double sorted_quantile(std::span<const double> ascending, double q);

// The same quantiles of values in any order, found by partial selection (the values are
// reordered): equal to sorted_quantile of the sorted values. `q` ascending.
std::vector<double> select_quantiles(std::span<double> values, std::span<const double> q);

}  // namespace gorva
