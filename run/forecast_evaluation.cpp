#include "run/forecast_evaluation.hpp"

namespace gorva {

ForecastEvaluation forecast_evaluation_published(const PublishedModel& model, const EvaluationProgress& progress) {
    EvaluationInput in;
    in.fit = model.fit_input;
    in.held_out = static_cast<int>(model.holdout_observations().size());
    in.thresholds = model.thresholds;
    in.first_source = model.threshold_variable().look_back();
    return evaluate_forecasts(model.series, in, model.threshold_source, progress);
}

}  // namespace gorva
