/*
 * Evaluates a threshold autoregression on the H values held out after the first n. Each step picks
 * a regime from the delayed value and predicts with that regime's row; errors are taken, written
 * and averaged afterwards, so no prediction feeds a later one.
 */
#include "report/predictions.hpp"

#include <array>
#include <cstdio>

#include "numeric/cfile.hpp"
#include "report/one_step.hpp"
#include "run/error.hpp"

namespace gorva {

double hold_out_predictions(Context& ctx, std::span<const double> series, int n_observations, int n_regimes,
                            std::span<const double> thresholds, std::span<const int> orders,
                            const dmatrix& coefficients, int n_predictions, int delay, HoldOut* detail) {
    CFile out = open_file(ctx.path("Predictions.txt"), "w");
    if (!out) throw RunError("Drumo Directory do not exist or Predictions.txt File could not be opened\n");

    const int n = n_observations;
    const int H = n_predictions;
    const int d = delay;
    std::array<double, 100> pred{}, err{};
    for (int s = 0; s < H; ++s) {
        const int t = n + s;
        const double z = series[t - d];
        int i = 0;
        if (n_regimes != 1) {
            // The last regime is the default and upper ends are inclusive: with thresholds 1 and
            // 2, z = 1 gives regime 0, z = 1.5 gives 1, and z = 2.5 matches neither and stays in
            // 2.
            i = n_regimes - 1;
            for (int j = 0; j <= n_regimes - 2; ++j)
                if (z <= thresholds[j]) {
                    i = j;
                    break;
                }
        }
        pred[s] = one_step_prediction(coefficients, i, orders[i], z, series, t);
    }
    std::fprintf(out.get(), "%-8s\t%-8s\t%-8s\n", " Series", " Predictions", "Error");
    for (int s = 0; s < H; ++s) {
        err[s] = series[n + s] - pred[s];
        std::fprintf(out.get(), "%8.5f\t%8.5f\t%8.5f\n", series[n + s], pred[s], err[s]);
    }
    double sum = 0.0;
    for (int s = 0; s < H; ++s) sum += err[s] * err[s];
    if (detail) {
        detail->predictions.assign(pred.begin(), pred.begin() + H);
        detail->errors.assign(err.begin(), err.begin() + H);
    }
    return sum / H;
}

}  // namespace gorva
