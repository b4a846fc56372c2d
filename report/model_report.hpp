#pragma once

// The whole published model as plain text, for the charts window's Report tab: the settings of
// the run, the thresholds (each the shortest text that reads back to the same value), the
// coefficient table with its standard errors, the per-regime statistics, the model's statistics,
// the residual checks and the held-out predictions.

#include <string>

#include "model/published.hpp"

namespace gorva {

std::string model_report_text(const PublishedModel& m);

}  // namespace gorva
