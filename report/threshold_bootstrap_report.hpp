#pragma once

// The thresholds' bootstrap intervals (model/threshold_bootstrap.hpp) as text and as JSON.

#include <string>

#include "model/published.hpp"

namespace gorva {

// One row per threshold: its value, the interval and the cut-off; empty when the model has none.
std::string threshold_bootstrap_text(const PublishedModel& m);

// [{lower, upper, level, replications, replications_used, cutoff, lower_limited_by,
// upper_limited_by}, ...] per threshold (null where there is no interval); the limits are null
// where the likelihood ratio set the end, else "min_obs" or "neighbouring bound".
std::string threshold_bootstrap_json(const ThresholdBootstrap& b);

// {redrawn, draws_exhausted, cutoff_missing}: the runaway paths drawn again, whether some value ran
// out of draws, and per threshold why its cut-off is missing (null where it is given).
std::string threshold_bootstrap_paths_json(const ThresholdBootstrap& b);

}  // namespace gorva
