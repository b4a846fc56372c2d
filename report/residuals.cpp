/*
 * Runs the fitted model over the observed series, turns its one-step predictions into residuals,
 * optionally lists both in a tab-separated file, and returns the residual variance.
 */
#include "report/residuals.hpp"

#include <algorithm>
#include <cstdio>

#include "numeric/cfile.hpp"
#include "report/one_step.hpp"

namespace gorva {

double model_residuals(Context& ctx, int delay, int n_regimes, int order, std::span<const double> series,
                       const RegimeBounds& bounds, const dmatrix& coefficients, std::span<double> residuals,
                       int mode, std::span<double> predictions) {
    const int n = ctx.model().n_observations;
    const int t0 = ctx.sample_start;
    const int d = delay;
    const int p = order;

    CFile out;
    if (mode == -1 && ctx.ga().print_flag == 0) {
        out = open_file(ctx.path("Output.xls"), "w");
        if (!out) {
            std::fputs("File could not be opened\n", stdout);
            std::fflush(stdout);
        }
    }

    dvector pred(0, n), kept(0, n);
    // Starting no earlier than d keeps series[t - d] inside the series; with t0 = 2 and d = 3,
    // times 0 to 2 are copied and get residual 0.
    const int s = std::max(t0, d);
    for (int t = 0; t < s && t < n; ++t) pred[t] = series[t];
    for (int t = s; t < n; ++t) {
        const double z = series[t - d];
        int i = 0;
        if (n_regimes != 1) {
            while (i < n_regimes - 1 && !(z <= bounds[i + 1])) ++i;
        }
        pred[t] = one_step_prediction(coefficients, i, p, z, series, t);
    }
    for (int t = 0; t < n; ++t) {
        // The prediction must be saved before pred is overwritten; from here on pred holds
        // residuals.
        kept[t] = pred[t];
        pred[t] = series[t] - pred[t];
    }
    if (out) {
        std::fputs("Time Series\tOne Step Predict\tResidual\n", out.get());
        for (int t = 0; t < n; ++t) std::fprintf(out.get(), "%.4f\t%.4f\t%.4f\n", series[t], kept[t], pred[t]);
        out.reset();
    }
    // The copied start contributes zero, so in effect the sum covers t >= s.
    double sum = 0.0;
    for (int t = 0; t < n; ++t) {
        residuals[t] = pred[t];
        if (!predictions.empty()) predictions[t] = kept[t];
        sum += pred[t] * pred[t];
    }
    return sum / (n - t0);
}

}  // namespace gorva
