/*
 * Packs a published model's fit input, thresholds and held-out count into one evaluation request,
 * then marks on the result whether the held-out values had a part in choosing the thresholds.
 */
#include "run/forecast_evaluation.hpp"

namespace gorva {

ForecastEvaluation forecast_evaluation_published(const PublishedModel& model, const EvaluationProgress& progress) {
    EvaluationInput in;
    in.fit = model.fit_input;
    in.held_out = static_cast<int>(model.holdout_observations().size());
    in.thresholds = model.thresholds;
    in.first_source = model.threshold_variable().look_back();
    in.window_mean = model.fit_input.constant_option == ConstantOption::RemoveMean;
    in.source_is_series = model.threshold_variable().row().is_series;
    ForecastEvaluation e = evaluate_forecasts(model.series, in, model.threshold_source, progress);
    // Thresholds given by the user never count as chosen this way, whatever the fitness.
    e.held_out_chose_thresholds = fitness_kind_of(model.settings.ga) == FitnessKind::Mse &&
                                  model_selection_of(model.settings.model) != ModelSelection::UserThresholds;
    return e;
}

}  // namespace gorva
