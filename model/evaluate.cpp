/*
 * Scores one threshold model: the bounds give the regimes, a least-squares fit gives the
 * coefficients, and the residuals or the held-out errors give a single number where larger is
 * better. The two public entry points share one routine and differ in the residuals file they name
 * and in the callback that derives the bounds. Report mode also pushes texts into the context
 * while the work proceeds, so a late failure leaves the earlier texts on show. The series must
 * hold the n fitted values followed by the hold-out values.
 */
#include "model/evaluate.hpp"

#include <cmath>
#include <functional>
#include <system_error>
#include <vector>

#include "numeric/cfile.hpp"
#include "numeric/stats.hpp"
#include "report/acf.hpp"
#include "report/predictions.hpp"
#include "report/residuals.hpp"
#include "report/texts.hpp"
#include "run/error.hpp"

namespace gorva {

namespace {

using BoundsSource = std::function<ModelBounds()>;

// The residuals file is opened before derive_bounds runs, so an unusable folder raises RunError
// before any fitting. Filling `published` depends on the pointer alone and not on report mode; a
// rejected fit returns before it is touched, so the caller's old contents remain.
double evaluate_model(Context& ctx, std::span<const double> series, std::span<const int> sort_order, int n,
                      const std::filesystem::path& residuals_name, const BoundsSource& derive_bounds,
                      int generation, PublishedModel* published) {
    const ModelParameters& mp = ctx.model();
    const GaParameters& ga = ctx.ga();
    const bool report = generation == kReportMode;
    const int d = mp.delay;

    const std::filesystem::path residuals_path = ctx.path(residuals_name);
    if (residuals_name.has_parent_path()) {
        // The user road's file lives in folders of its own under the working directory.
        std::error_code ignored;  // a folder that cannot be made shows up as the open failure below
        std::filesystem::create_directories(residuals_path.parent_path(), ignored);
    }
    // Mode "w" empties the file on every evaluation, while rows are written in report mode alone;
    // a search evaluation therefore leaves it empty.
    CFile residuals_file = open_file(residuals_path, "w");
    if (!residuals_file)
        throw RunError("Gorva Directory do not exist or Residuals.txt File could not be opened\n");

    const ModelBounds bounds = derive_bounds();
    const int R = bounds.n_regimes;
    // Entry 0 is the lower end of the sample, so the R - 1 thresholds start at entry 1: R = 3
    // gives entries 1 and 2. The max keeps the length at 0 when no bounds were found. The view
    // points into `bounds`, which must outlive it.
    const std::span<const double> thresholds(bounds.bounds.data() + 1, static_cast<std::size_t>(std::max(R - 1, 0)));
    if (report && R - 1 >= 1 && R - 1 <= 3) {
        ctx.texts.threshold_text = thresholds_text(thresholds);
        ctx.refresh();
    }

    const FitResult fit = fit_threshold_model(ctx, series, bounds);
    // The exponentials below cannot be negative, so 0 ranks a rejected model no higher than a
    // fitted one.
    if (!fit.fitted) return 0.0;
    const int p = fit.order;
    const int K = R + 1;
    const std::span<const int> counts(fit.regime_counts.data(), static_cast<std::size_t>(R));

    if (report) {
        show_coefficients(ctx, R - 1, p, fit.coefficients);
        if (R <= 4) ctx.texts.observations_text = regime_counts_text(counts);
        ctx.refresh();
    }

    std::vector<double> e(static_cast<std::size_t>(n)), predictions;
    if (published) predictions.resize(static_cast<std::size_t>(n));
    const double v = model_residuals(ctx, d, R, p, series, bounds.bounds, fit.coefficients, e,
                                     report ? kReportMode : 0, predictions);

    if (report && ga.print_flag == 0) {
        std::fputs(" Series\t         Fit\t         Residuals\n", residuals_file.get());
        // The fitted value is recovered as observation minus residual: 1.2 with residual 0.2
        // prints a fit of 1.0.
        for (int t = 0; t < n; ++t)
            std::fprintf(residuals_file.get(), "%8.5f\t%8.5f\t%8.5f\n", series[t], series[t] - e[t], e[t]);
    }
    residuals_file.reset();

    // Entries past (p + 1) K belong to orders above the chosen one and must stay out of the count;
    // p = 2 with R = 2 counts over 9 entries.
    const int n_nonzero =
        count_nonzero(std::span<const double>(fit.coefficients_vector).first(static_cast<std::size_t>((p + 1) * K)));

    // Per-regime statistics split by sorted position of the threshold variable.
    std::vector<double> regime_variance(static_cast<std::size_t>(R)), r_square(static_cast<std::size_t>(R));
    const int t0 = ctx.sample_start;
    int start = 0;
    for (int i = 0; i < R; ++i) {
        // The stored position is the last one of regime i, inclusive, so the next regime starts at
        // end + 1.
        const int end = bounds.threshold_positions[i];
        std::vector<double> xs, es;
        for (int h = start; h <= end; ++h) {
            // sort_order gives the time of the threshold value, which governs the observation d
            // steps later: index 5 with d = 2 selects x[7]. Times before the sample start or past
            // n - 1 have no residual to count and are skipped.
            const int tau = sort_order[h] + d;
            if (tau < t0 || tau > n - 1) continue;
            xs.push_back(series[tau]);
            es.push_back(e[tau]);
        }
        start = end + 1;
        const double y_bar = mean(xs);
        double sst = 0.0, sse = 0.0;
        for (double x : xs) sst += (x - y_bar) * (x - y_bar);
        for (double r : es) sse += r * r;
        regime_variance[i] = sse / static_cast<double>(xs.size());
        // The total is taken about the regime's own mean, not the sample's: sse = 2.5 and sst = 10
        // give 0.75.
        r_square[i] = 1.0 - sse / sst;
    }
    if (report && R <= 4) {
        ctx.texts.regime_variance_text = regime_values_text("%.2e", regime_variance);
        ctx.refresh();
        ctx.texts.r_square_text = regime_values_text("%.4f", r_square);
        ctx.refresh();
    }

    // With n_eff = 100, v = 0.5 and 6 nonzero coefficients this is -69.3 + 12 = -57.3, and the
    // normalised value is -0.573.
    const double aic = fit.n_eff * std::log(v) + 2 * n_nonzero;
    const double naic = aic / fit.n_eff;

    const int H = mp.n_predictions;
    double mse = 0.0;
    HoldOut hold_out;
    if (H != 0) {
        // The hold-out routine takes one order per regime, while this fit shares p among them.
        const std::vector<int> orders(static_cast<std::size_t>(R), p);
        mse = hold_out_predictions(ctx, series, n, R, thresholds, orders, fit.coefficients, H, d,
                                   published ? &hold_out : nullptr);
    }

    double fitness = 0.0;
    if (ga.fitness_kind == 0) {
        // A lower normalised AIC gives a higher fitness, and a larger adjusting constant flattens
        // the differences: -0.573 scores 1.77 with constant 1 and 1.33 with constant 2.
        fitness = std::exp(-naic / ga.adjusting_constant);
    } else {
        // Without held-out values mse would stay 0 and all models would tie at exp(-1).
        if (H == 0) throw RunError("Number of forecast are zero");
        fitness = std::exp(-(1.0 + mse));
    }

    const int m = mp.n_autocorrelations;
    std::vector<double> acf(static_cast<std::size_t>(m) + 1);
    autocorrelations(acf, n, e, m);
    double lb_sum = 0.0;
    // Lag 0 is left out because it is 1 by definition; the vector has m + 1 entries so that acf[k]
    // is lag k.
    for (int k = 1; k <= m; ++k) lb_sum += acf[k] * acf[k] / (n - k);
    const double ljung_box = n * (n + 2) * lb_sum;

    if (report) {
        ctx.texts.residual_variance_text = format("%.2e", v);
        ctx.texts.aic_text = format("%f\n", aic);
        ctx.texts.naic_text = format("%.2e\n", naic);
        ctx.texts.mse_text = format("%.2e\n", mse);
        ctx.texts.ljung_box_text = format("%.4f\n", ljung_box);
        ctx.refresh();
    }

    if (published) {
        PublishedModel& out = *published;
        out.bounds.assign(bounds.bounds.begin(), bounds.bounds.begin() + K);
        out.thresholds.assign(thresholds.begin(), thresholds.end());
        out.order = p;
        out.n_eff = fit.n_eff;
        out.regime_counts.assign(counts.begin(), counts.end());
        out.coefficients.clear();
        for (int i = 0; i < R; ++i) {
            std::vector<double> row;
            // Each regime's row has 2p + 2 entries, so p = 2 copies columns 0 to 5.
            for (int c = 0; c <= 2 * p + 1; ++c) row.push_back(fit.coefficients[i][c]);
            out.coefficients.push_back(std::move(row));
        }
        out.observations.assign(series.begin(), series.begin() + n);
        out.one_step_predictions = predictions;
        out.residuals = e;
        // Reads up to series[n + H - 1], so the span must reach past the fitted sample.
        out.holdout_observations.assign(series.begin() + n, series.begin() + n + H);
        out.holdout_predictions = hold_out.predictions;
        out.holdout_errors = hold_out.errors;
        out.residual_variance = v;
        out.aic = aic;
        out.naic = naic;
        out.mse = mse;
        out.ljung_box = ljung_box;
        out.fitness = fitness;
        out.regime_variance = regime_variance;
        out.r_square = r_square;
    }
    return fitness;
}

}  // namespace

// Columns that are not solved for are stored as zero and so add nothing to the AIC penalty. A NaN
// fails the comparison and is not counted.
int count_nonzero(std::span<const double> a) {
    int count = 0;
    for (const double v : a)
        if (std::fabs(v) > 1e-6) ++count;
    return count;
}

double evaluate_chromosome(Context& ctx, std::span<const double> series, std::span<const int> genes,
                           std::span<const int> sort_order, int n, int /*p_max*/, int generation,
                           PublishedModel* published) {
    // The lambda captures by reference, which holds because evaluate_model calls it before
    // returning.
    return evaluate_model(
        ctx, series, sort_order, n, kSearchResidualsFile,
        [&] { return bounds_from_chromosome(series, genes, sort_order, n); }, generation, published);
}

double fit_user_model(Context& ctx, std::span<const double> series, std::span<const double> sorted_series, int k,
                      const RegimeBounds& bounds, std::span<const int> sort_order, int n, int /*p_max*/,
                      int generation, PublishedModel* published) {
    // The typed thresholds are placed against the sorted series, whereas the chromosome road reads
    // genes through sort_order.
    return evaluate_model(
        ctx, series, sort_order, n, kUserResidualsFile,
        [&] { return bounds_from_user_thresholds(sorted_series, k, bounds, n); }, generation, published);
}

}  // namespace gorva
