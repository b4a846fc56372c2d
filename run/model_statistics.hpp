#pragma once

// The statistics beyond the result texts for the published model of a run, for the front ends
// to call after a run: forecasts past the end of the values read, with intervals, and the
// linearity test. (The standard errors are computed when the model is published:
// PublishedModel::inference.) They take the published model and return values; they show
// nothing, write no file and leave the search's generator alone.

#include <cstdint>
#include <optional>
#include <vector>

#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/published.hpp"
#include "model/threshold_bootstrap.hpp"

namespace gorva {

// Forecasts of x[T], ..., x[T + horizon - 1], T = n + n_predictions, with `paths` simulated
// paths drawn from `seed`. `progress` may stop it after any step.
Forecast forecast_published(const PublishedModel& model, int horizon, int paths, std::uint64_t seed,
                            const ForecastProgress& progress = {});

// The linearity test on the estimation sample, under the fit's order range, delay, first row,
// constant option and criterion; `plain` fits every candidate threshold (the same result).
// `progress` may cancel it.
LinearityTest linearity_test_published(const PublishedModel& model, int replications, std::uint64_t seed,
                                       bool plain = false, const LinearityProgress& progress = {});

// The same test with the HC3 Wald statistic and a fixed-regressor wild bootstrap
// (model/robust_tests.hpp).
LinearityTest robust_linearity_test_published(const PublishedModel& model, int replications, std::uint64_t seed,
                                              const LinearityProgress& progress = {});

// The HC3 standard errors of the model's coefficient table.
RobustStandardErrors hc3_standard_errors_published(const PublishedModel& model);

// The profile interval of each threshold of the model at its order (threshold_profile_intervals).
std::vector<std::optional<ThresholdInterval>> threshold_intervals_published(const PublishedModel& model);

// The bootstrap intervals of the model's thresholds at its order (model/threshold_bootstrap.hpp),
// with `replications` series drawn from `seed`. `progress` may stop it.
ThresholdBootstrap threshold_bootstrap_published(const PublishedModel& model, int replications, std::uint64_t seed,
                                                 const ThresholdBootstrapProgress& progress = {});

// The seed of the statistics: the search's seed when a search ran, else `fallback` (a seed the
// user gave, or a clock reading).
inline std::uint64_t statistics_seed(const std::optional<std::int64_t>& run_seed, std::int64_t fallback) {
    return static_cast<std::uint64_t>(run_seed ? *run_seed : fallback);
}

}  // namespace gorva
