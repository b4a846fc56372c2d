#pragma once

// The out-of-sample comparison (model/forecast_evaluation.hpp) for the published model of a run:
// its held-out values forecast one step ahead from expanding windows, the model's thresholds
// kept, against the linear AR chosen by AIC on the same windows. It shows nothing and writes no
// file.

#include "model/forecast_evaluation.hpp"
#include "model/published.hpp"

namespace gorva {

// Over the model's n_predictions held-out values; `progress` may stop it after any origin.
ForecastEvaluation forecast_evaluation_published(const PublishedModel& model, const EvaluationProgress& progress = {});

}  // namespace gorva
