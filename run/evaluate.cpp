/*
 * Scores one candidate threshold model and, in report mode, turns it into result texts, file
 * contents and a PublishedModel. Chromosomes and typed thresholds share evaluate_model, which
 * checks the files, fits, assesses and publishes in that order; they differ in the callable that
 * derives the bounds and in the residuals file name. FastEvaluator is the silent counterpart, with
 * a reused workspace and a cache of fitness by genes. Both roads settle ctx.sample_start through
 * fit_input before the assessment reads it, so that order must be kept. Result files are collected
 * as contents in ReportFiles for the caller.
 */
#include "run/evaluate.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "model/assess.hpp"
#include "model/inference.hpp"
#include "numeric/format.hpp"
#include "report/files.hpp"
#include "report/texts.hpp"

namespace gorva {

namespace {

using BoundsSource = std::function<ModelBounds()>;

// Needs an accepted fit, a fitness that is present and a series of at least n + H values;
// evaluate_model calls it after its checks of the first two.
void fill_published(PublishedModel& out, std::span<const double> series, int n, int H, const ModelBounds& bounds,
                    const FitInput& in, const FitResult& fit, const Assessment& a) {
    const int R = fit.n_regimes;
    const int p = fit.order;
    // R regimes have R + 1 bounds, the outer two included: with 2 regimes, entries 0 to 2 are
    // copied and the rest of the array is left out.
    out.bounds.assign(bounds.bounds.begin(), bounds.bounds.begin() + R + 1);
    const std::span<const double> thresholds = bounds.thresholds();
    out.thresholds.assign(thresholds.begin(), thresholds.end());
    out.order = p;
    out.n_eff = fit.n_eff;
    out.regime_counts.assign(fit.regime_counts.begin(), fit.regime_counts.begin() + R);
    out.coefficients.clear();
    for (int i = 0; i < R; ++i) {
        std::vector<double> row;
        // A row has 2p + 2 columns, so order 3 copies columns 0 to 7.
        for (int c = 0; c <= 2 * p + 1; ++c) row.push_back(fit.coefficients[i][c]);
        out.coefficients.push_back(std::move(row));
    }
    out.observations.assign(series.begin(), series.begin() + n);
    out.one_step_predictions = a.in_sample.predictions;
    out.residuals = a.in_sample.residuals;
    // The held-out values follow the sample directly: n = 100 and H = 5 take positions 100 to 104,
    // and H = 0 leaves the vector empty.
    out.holdout_observations.assign(series.begin() + n, series.begin() + n + H);
    out.holdout_predictions = a.hold_out.predictions;
    out.holdout_errors = a.hold_out.errors;
    out.residual_variance = a.in_sample.residual_variance;
    out.aic = a.aic;
    out.naic = a.naic;
    out.mse = a.mse;
    out.ljung_box = a.ljung_box;
    out.fitness = *a.fitness;
    out.regime_variance = a.regime_variance;
    out.r_square = a.r_square;
    out.fit_input = in;
    out.inference = coefficient_inference(series, bounds, fit, in);
}

double evaluate_model(Context& ctx, std::span<const double> series, std::span<const int> sort_order, int n,
                      const std::filesystem::path& residuals_name, const BoundsSource& derive_bounds,
                      EvaluationMode mode, PublishedModel* published, ReportFiles* files) {
    const ModelParameters& mp = ctx.model();
    const GaParameters& ga = ctx.ga();
    const bool report = mode == EvaluationMode::Report;
    const bool print = report && ga.print_flag == 0;

    const std::filesystem::path residuals_path = ctx.path(residuals_name);
    if (residuals_name.has_parent_path()) {
        // The user road's file lives in folders of its own under the working directory.
        std::error_code ignored;  // a folder that cannot be made shows up as the open failure below
        std::filesystem::create_directories(residuals_path.parent_path(), ignored);
    }
    // Checked before the fit and in silent mode too, so a residuals file that cannot be replaced
    // ends the evaluation even for a candidate whose fit would be rejected.
    if (!can_replace(residuals_path))
        throw RunError("Gorva Directory do not exist or Residuals.txt File could not be opened\n");
    // The residuals file of a report holds rows only when printing; it is replaced even when the
    // fit is rejected, as an empty file.
    const std::size_t residuals_slot = files ? files->files.size() : 0;
    // Later push_backs can move the entries, so the slot is remembered as an index and not as a
    // reference.
    if (report && files) files->files.push_back({residuals_path, {}});

    // Fit.
    const ModelBounds bounds = derive_bounds();
    const int R = bounds.n_regimes;
    // Shown before the fit, so the thresholds of a fit that is then rejected are still visible.
    // With no threshold or more than three, the earlier text stays.
    if (report && R - 1 >= 1 && R - 1 <= 3) {
        ctx.texts.threshold_text = thresholds_text(bounds.thresholds());
        ctx.refresh();
    }
    // Has to come before assess_input below: this call may raise ctx.sample_start, and the
    // assessment takes its start from that field.
    const FitInput in = fit_input(ctx);
    const FitResult fit = fit_threshold_model(series, bounds, in);
    if (!fit.fitted()) {
        if (const char* text = rejection_message(fit.rejection)) ctx.message(text);
        // A rejected fit leaves `published` untouched, while `files` keeps the residuals entry
        // with its empty content.
        return 0.0;
    }
    if (report) {
        show_coefficients(ctx, R, fit.order, fit.coefficients);
        if (R <= 4)
            ctx.texts.observations_text =
                regime_counts_text(std::span<const int>(fit.regime_counts.data(), static_cast<std::size_t>(R)));
        ctx.refresh();
    }

    // Assess.
    const int H = mp.n_predictions;
    const Assessment a = assess_model(series, sort_order, bounds, fit, assess_input(ctx, n));

    // Publish, in the order the window shows it.
    const std::span<const double> sample = series.first(static_cast<std::size_t>(n));
    if (print && files) {
        const std::filesystem::path output_path = ctx.path("Output.xls");
        if (can_replace(output_path))
            files->files.push_back({output_path, output_xls_text(sample, a.in_sample.predictions, a.in_sample.residuals)});
        else
            files->output_xls_unopened = true;
        files->files[residuals_slot].content = residuals_file_text(sample, a.in_sample.residuals);
    }
    if (report && R <= 4) {
        ctx.texts.regime_variance_text = regime_values_text("%.2e", a.regime_variance);
        ctx.refresh();
        ctx.texts.r_square_text = regime_values_text("%.4f", a.r_square);
        ctx.refresh();
    }
    // The check runs in both modes, but only a report with `files` makes the content. Without
    // held-out values Predictions.txt is neither checked nor produced.
    if (H != 0) {
        const std::filesystem::path predictions_path = ctx.path("Predictions.txt");
        if (!can_replace(predictions_path))
            throw RunError("Drumo Directory do not exist or Predictions.txt File could not be opened\n");
        if (report && files)
            files->files.push_back({predictions_path,
                                    predictions_text(series.subspan(static_cast<std::size_t>(n), H),
                                                     a.hold_out.predictions, a.hold_out.errors)});
    }
    // Must stay ahead of fill_published and the return, which both dereference the fitness.
    if (!a.fitness) throw RunError("Number of forecast are zero");

    if (report) {
        ctx.texts.residual_variance_text = format("%.2e", a.in_sample.residual_variance);
        ctx.texts.aic_text = format("%f\n", a.aic);
        ctx.texts.naic_text = format("%.2e\n", a.naic);
        ctx.texts.mse_text = format("%.2e\n", a.mse);
        ctx.texts.ljung_box_text = format("%.4f\n", a.ljung_box);
        ctx.refresh();
    }
    if (published) fill_published(*published, series, n, H, bounds, in, fit, a);
    return *a.fitness;
}

}  // namespace

void show_coefficients(Context& ctx, int R, int p, const dmatrix& coefficients) {
    if (R < 1 || R > 4) return;
    for (int i = 0; i < R; ++i) {
        // The order is shared by the regimes, so one outside the range skips them all and no
        // refresh happens.
        if (p < 1 || p > kMaxTextOrder) continue;
        ctx.texts.regime_text[static_cast<std::size_t>(i)] = coefficient_text(i, R - 1, p, coefficients);
        ctx.refresh();
    }
}

// The values are positional and must follow the field order of AssessInput. The context is const
// here, so sample_start is taken as it stands; call fit_input first.
AssessInput assess_input(const Context& ctx, int n) {
    const ModelParameters& mp = ctx.model();
    const GaParameters& ga = ctx.ga();
    return {n, ctx.sample_start, mp.delay, mp.n_predictions, mp.n_autocorrelations, fitness_kind_of(ga),
            ga.adjusting_constant};
}

// The workspace is sized once, from the settings at construction, with room for one regime even
// when max_regimes is 0.
FastEvaluator::FastEvaluator(const Context& ctx)
    : workspace_(ctx.model().n_observations, ctx.model().max_ar_order, std::max(ctx.model().max_regimes, 1)) {}

// Looks the genes up first and fits only on a miss. An evaluation that throws stores nothing, so
// the same chromosome would be evaluated afresh the next time.
double FastEvaluator::evaluate(Context& ctx, std::span<const double> series, std::span<const int> genes,
                               std::span<const int> sort_order, int n) {
    // The key: position and value of every non-zero gene.
    key_.clear();
    for (int h = 0; h < n; ++h)
        if (genes[h] != 0) {
            // Genes 1 0 0 2 1 give the pairs (0,1), (3,2), (4,1). Pairs have a fixed size, so two
            // different chromosomes cannot run together into the same key; all-zero genes give the
            // empty key, which is a valid one.
            const int pair[2] = {h, genes[h]};
            key_.append(reinterpret_cast<const char*>(pair), sizeof pair);
        }
    if (const auto hit = cache_.find(key_); hit != cache_.end()) return hit->second;

    const ModelParameters& mp = ctx.model();
    if (!can_replace(ctx.path(kSearchResidualsFile)))
        throw RunError("Gorva Directory do not exist or Residuals.txt File could not be opened\n");
    const ModelBounds bounds = bounds_from_chromosome(series, genes, sort_order, n);
    // The result is a reference into the workspace, and workspace_.fitness below takes no fit
    // argument: it works from this one, so no other fit may come between the two calls.
    const FitResult& fit = workspace_.fit(series, bounds, fit_input(ctx));
    double fitness = 0.0;
    if (!fit.fitted()) {
        if (const char* text = rejection_message(fit.rejection)) ctx.message(text);
    } else {
        const int H = mp.n_predictions;
        if (H != 0 && !can_replace(ctx.path("Predictions.txt")))
            throw RunError("Drumo Directory do not exist or Predictions.txt File could not be opened\n");
        const AssessInput in{n,   ctx.sample_start, mp.delay, H, mp.n_autocorrelations, fitness_kind_of(ctx.ga()),
                             ctx.ga().adjusting_constant};
        const std::optional<double> f = workspace_.fitness(series, bounds, in);
        if (!f) throw RunError("Number of forecast are zero");
        fitness = *f;
    }
    // Rejected fits are stored too, with 0, so their message appears once per chromosome.
    cache_.emplace(key_, fitness);
    return fitness;
}

FitInput fit_input(Context& ctx) {
    const ModelParameters& mp = ctx.model();
    // The raised value stays in the context for the later evaluations and for the assessment.
    if (ctx.sample_start < mp.max_ar_order) ctx.sample_start = mp.max_ar_order;
    FitInput in;
    in.n = mp.n_observations;
    in.p_max = mp.max_ar_order;
    in.delay = mp.delay;
    in.min_obs = mp.min_obs;
    // The first row needs both its AR lags and its delayed value. With max_ar_order 3, delay 5 and
    // sample_start 0, sample_start becomes 3 and first_t becomes 5.
    in.first_t = std::max(ctx.sample_start, mp.delay);
    in.constant_option = constant_option_of(mp);
    in.criterion = criterion_of(ctx.ga());
    return in;
}

// The bounds are derived inside evaluate_model, after the residuals file check, so a file error
// comes first. The callable holds references and is used only during this call.
double evaluate_chromosome(Context& ctx, std::span<const double> series, std::span<const int> genes,
                           std::span<const int> sort_order, int n, EvaluationMode mode, PublishedModel* published,
                           ReportFiles* files) {
    return evaluate_model(
        ctx, series, sort_order, n, kSearchResidualsFile,
        [&] { return bounds_from_chromosome(series, genes, sort_order, n); }, mode, published, files);
}

// The bounds come from the sorted values and the typed thresholds; sort_order is still needed, for
// the assessment.
double fit_user_model(Context& ctx, std::span<const double> series, std::span<const double> sorted_series, int k,
                      const RegimeBounds& bounds, std::span<const int> sort_order, int n, EvaluationMode mode,
                      PublishedModel* published, ReportFiles* files) {
    return evaluate_model(
        ctx, series, sort_order, n, kUserResidualsFile,
        [&] { return bounds_from_user_thresholds(sorted_series, k, bounds, n); }, mode, published, files);
}

}  // namespace gorva
