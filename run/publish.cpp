/*
 * Turns chosen regime bounds into a published model: result texts in the view, file contents
 * queued in ReportFiles, and the returned value. While a search runs, CheckedScorer wraps the real
 * scorer so that a result file that cannot be replaced stops the run at the first evaluations.
 * report_model then makes the same checks itself, scores the bounds and fills the texts stage by
 * stage. The checks and the final fitness test leave by exception, while a rejected fit returns no
 * model.
 */
#include "run/publish.hpp"

#include <system_error>

#include "base/error.hpp"
#include "report/files.hpp"

namespace gorva {

void RunView::progress(int done, int last) {
    if (unit_ == ProgressUnit::Generation) {
        texts_.iteration_text = iteration_text(done);
        refresh();
    }
    if (toolkit_) toolkit_->progress(done, last);
}

void check_residuals_file(const RunPlan& plan) {
    if (!plan.check_files) return;
    if (plan.road == ModelSelection::UserThresholds) {
        // The user road's file lives in folders of its own under the working directory.
        std::error_code ignored;  // a folder that cannot be made shows up as the open failure below
        std::filesystem::create_directories(plan.residuals_path.parent_path(), ignored);
    }
    if (!can_replace(plan.residuals_path))
        throw RunError("Gorva Directory do not exist or Residuals.txt File could not be opened\n", ErrorKind::File);
}

void check_predictions_file(const RunPlan& plan) {
    if (plan.check_files && plan.n_predictions != 0 && !can_replace(plan.predictions_path))
        throw RunError("Drumo Directory do not exist or Predictions.txt File could not be opened\n", ErrorKind::File);
}

CandidateScore CheckedScorer::score(std::span<const int> genes) {
    // The flag is set only after the check returns, so a check that throws is made again on a
    // further call.
    if (!residuals_checked_) {
        check_residuals_file(plan_);
        residuals_checked_ = true;
    }
    const CandidateScore s = inner_.score(genes);
    // A rejected candidate leaves this check pending; when every candidate is rejected, the
    // predictions file is never checked here.
    if (s.rejection == FitRejection::None && !predictions_checked_) {
        check_predictions_file(plan_);
        predictions_checked_ = true;
    }
    return s;
}

std::optional<PublishedModel> report_model(const RunPlan& plan, const Sample& sample,
                                           const std::function<ModelBounds()>& bounds_of, RunView& view,
                                           ReportFiles& files) {
    check_residuals_file(plan);
    // The residuals file of a report holds rows only when printing; a rejected fit publishes no
    // model, and then the run replaces no file.
    const std::size_t residuals_slot = files.files.size();
    // The entry is queued empty before the fit and filled later through its index. A reference
    // would not do, since later push_back calls can reallocate the vector.
    files.files.push_back({plan.residuals_path, {}});

    const ModelBounds bounds = bounds_of();
    ResultTexts& texts = view.texts();
    if (auto t = model_thresholds_text(bounds)) {
        texts.threshold_text = std::move(*t);
        view.refresh();
    }
    const Scored scored = score_bounds(plan, sample, bounds);
    // The threshold text is already on view here, so a rejected fit still leaves it there. The
    // assessment is dereferenced below only because this test passed.
    if (!scored.fitted()) {
        if (const char* text = rejection_message(scored.fit.rejection)) view.message(text);
        return std::nullopt;
    }
    const Assessment& a = *scored.assessment;
    const ModelTexts t = model_texts(bounds, scored.fit, a);

    // The texts in the window's order, a refresh after each stage.
    for (std::size_t i = 0; i < t.regimes.size(); ++i)
        if (t.regimes[i]) {
            texts.regime_text[i] = *t.regimes[i];
            view.refresh();
        }
    if (t.observations) texts.observations_text = *t.observations;
    view.refresh();

    const std::span<const double> x = sample.series;
    // The series holds the observations first and the held-out values after them: with n = 100 and
    // 10 predictions, indexes 0 to 99 go here and 100 to 109 to the predictions file.
    const std::span<const double> observations = x.first(static_cast<std::size_t>(plan.n));
    if (plan.print) {
        // Unlike the other two files, an obstacle here does not throw: it is recorded, Output.xls
        // is left out, and the residual rows are still filled in.
        if (plan.check_files) files.output_xls_obstacle = replace_obstacle(plan.output_xls_path);
        if (!files.output_xls_obstacle)
            files.files.push_back(
                {plan.output_xls_path, output_xls_text(observations, a.in_sample.predictions, a.in_sample.residuals)});
        else
            files.output_xls_unopened = true;
        files.files[residuals_slot].content = residuals_file_text(observations, a.in_sample.residuals);
    }
    if (t.regime_variance) {
        texts.regime_variance_text = *t.regime_variance;
        view.refresh();
        // r_square has no test of its own, so model_texts must set it whenever it sets
        // regime_variance.
        texts.r_square_text = *t.r_square;
        view.refresh();
    }
    if (plan.n_predictions != 0) {
        check_predictions_file(plan);
        files.files.push_back({plan.predictions_path,
                               predictions_text(x.subspan(static_cast<std::size_t>(plan.n)), a.hold_out.predictions,
                                                a.hold_out.errors)});
    }
    // This comes before the closing texts, so if it throws, the variance, AIC, NAIC, MSE and
    // Ljung-Box texts keep their former contents.
    fitness_or_throw(a.fitness);

    texts.residual_variance_text = t.residual_variance;
    texts.aic_text = t.aic;
    texts.naic_text = t.naic;
    texts.mse_text = t.mse;
    texts.ljung_box_text = t.ljung_box;
    view.refresh();
    return make_published(plan.settings, sample.series, bounds, plan.fit, scored.fit, a, sample.z(), plan.threshold);
}

}  // namespace gorva
