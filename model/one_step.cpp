/*
 * Runs a fitted coefficient table over observed data, in-sample on the first n values and held-out
 * on the H after them. Both passes resolve the threshold source first and call predict_at, which
 * reads observed values, so no prediction feeds a later one.
 */
#include "model/one_step.hpp"

#include "model/threshold_source.hpp"

namespace gorva {

InSample in_sample_predictions(const OneStepModel& model, std::span<const double> series, int n, int t0) {
    const std::span<const double> source = source_or_series(model.threshold_source, series);
    InSample out;
    out.predictions.assign(static_cast<std::size_t>(n), 0.0);
    out.residuals.assign(static_cast<std::size_t>(n), 0.0);
    const int s = model.first_predicted(t0);
    // Copying the observations makes these residuals exactly 0, so they add nothing to the sum.
    for (int t = 0; t < s && t < n; ++t) out.predictions[t] = series[t];
    for (int t = s; t < n; ++t) out.predictions[t] = predict_at(model, series, source, t);
    double sum = 0.0;
    for (int t = 0; t < n; ++t) {
        out.residuals[t] = series[t] - out.predictions[t];
        sum += out.residuals[t] * out.residuals[t];
    }
    // The divisor counts from t0 even when predictions start later: n = 100, t0 = 2, s = 4 divides
    // 96 squared residuals by 98.
    out.residual_variance = sum / (n - t0);
    return out;
}

HoldOut hold_out_predictions(const OneStepModel& model, std::span<const double> series, int n, int H) {
    const std::span<const double> source = source_or_series(model.threshold_source, series);
    HoldOut out;
    out.predictions.resize(static_cast<std::size_t>(H));
    out.errors.resize(static_cast<std::size_t>(H));
    for (int s = 0; s < H; ++s) out.predictions[s] = predict_at(model, series, source, n + s);
    double sum = 0.0;
    for (int s = 0; s < H; ++s) {
        out.errors[s] = series[n + s] - out.predictions[s];
        sum += out.errors[s] * out.errors[s];
    }
    out.mse = sum / H;
    return out;
}

}  // namespace gorva
