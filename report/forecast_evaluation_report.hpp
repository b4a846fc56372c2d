#pragma once

// The out-of-sample comparison of the threshold model with the linear AR as text (a report
// section) and as the JSON object `forecast_evaluation`.

#include <string>

#include "model/forecast_evaluation.hpp"
#include "model/published.hpp"

namespace gorva {

// The table of forecasts per origin, MSE and MAE of both models, the Diebold-Mariano test and
// which model forecast better; what was kept and refitted at each origin.
std::string forecast_evaluation_text(const ForecastEvaluation& e, const PublishedModel& model);
std::string forecast_evaluation_json(const ForecastEvaluation& e);

// Which model forecast better: "threshold" or "linear" by the lower MSE, "equal", or nullptr
// with no MSE.
const char* better_forecaster(const ForecastEvaluation& e);

}  // namespace gorva
