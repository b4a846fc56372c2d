/*
 * Turns a fitted threshold model into the figures it is judged by. The in-sample predictions come
 * first, because their residuals feed the regime statistics and the autocorrelations, and their
 * variance feeds the AIC. Hold-out predictions are made only when some are asked for, and must
 * precede the fitness, which may use their MSE.
 */
#include "model/assess.hpp"

#include <cmath>

#include "model/regime_rules.hpp"
#include "numeric/acf.hpp"
#include "numeric/stats.hpp"

namespace gorva {

int count_nonzero(std::span<const double> a) {
    int count = 0;
    for (const double v : a)
        if (std::fabs(v) > 1e-6) ++count;
    return count;
}

Assessment assess_model(std::span<const double> series, std::span<const int> sort_order, const ModelBounds& bounds,
                        const FitResult& fit, const AssessInput& in, std::span<const double> threshold_source) {
    const int n = in.n;
    const int t0 = in.t0;
    const int d = in.delay;
    const int R = fit.n_regimes;
    const int p = fit.order;
    const OneStepModel model{fit.coefficients, R, p, d, bounds.thresholds(), threshold_source, in.first_source};
    // Time indices before it have no prediction (for the lag that is t < t0 already).
    const int first_predicted = model.first_predicted(t0);

    Assessment out;
    out.in_sample = in_sample_predictions(model, series, n, t0);
    const std::vector<double>& e = out.in_sample.residuals;
    const double v = out.in_sample.residual_variance;

    // Counts only the leading block that belongs to the chosen order: p = 2 with three bounds
    // looks at the first 9 entries.
    out.n_nonzero = count_nonzero(
        std::span<const double>(fit.coefficients_vector).first(static_cast<std::size_t>((p + 1) * fit.n_bounds())));

    out.regime_variance.resize(static_cast<std::size_t>(R));
    out.r_square.resize(static_cast<std::size_t>(R));
    for (int i = 0; i < R; ++i) {
        const PositionRange range = regime_positions(bounds, i);
        std::vector<double> xs, es;
        for (int h = range.first; h <= range.last; ++h) {
            // Sorted position h refers to a threshold value, which decides the regime of the
            // observation d steps later. With n = 100 and d = 2, time index 99 maps to 101 and is
            // dropped.
            const int tau = sort_order[h] + d;
            if (tau < first_predicted || tau > n - 1) continue;
            xs.push_back(series[tau]);
            es.push_back(e[tau]);
        }
        const double y_bar = mean(xs);
        double sst = 0.0, sse = 0.0;
        for (double x : xs) sst += (x - y_bar) * (x - y_bar);
        for (double r : es) sse += r * r;
        out.regime_variance[i] = sse / static_cast<double>(xs.size());
        // Measured against the regime's own mean, not that of the whole series: sse = 2 and sst =
        // 8 give 0.75.
        out.r_square[i] = 1.0 - sse / sst;
    }

    const int n_eff = n - t0;
    out.aic = n_eff * std::log(v) + 2 * out.n_nonzero;
    out.naic = out.aic / n_eff;

    const int H = in.n_predictions;
    if (H != 0) {
        out.hold_out = hold_out_predictions(model, series, n, H);
        out.mse = out.hold_out.mse;
    }
    // Both forms grow as the model improves. A NAIC of -2 with a constant of 100 gives exp(0.02),
    // about 1.02; the MSE form cannot exceed exp(-1), about 0.37.
    if (in.fitness_kind == FitnessKind::Aic)
        out.fitness = std::exp(-out.naic / in.adjusting_constant);
    else if (H != 0)
        out.fitness = std::exp(-(1.0 + out.mse));

    const int m = in.n_autocorrelations;
    // One entry more than m, since lag 0 is stored as well.
    out.acf.assign(static_cast<std::size_t>(m) + 1, 0.0);
    autocorrelations(out.acf, n, e, m);
    out.ljung_box = ljung_box(out.acf, n, m);
    return out;
}

}  // namespace gorva
