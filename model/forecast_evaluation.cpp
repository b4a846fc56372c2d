/*
 * Replays one-step forecasting over the held-out values, refitting a threshold model and a linear
 * autoregression at each origin. Each step records the forecasts that succeeded; a failed fit
 * leaves its optional empty and the loop goes on. Once all origins are done, steps with both
 * forecasts supply paired errors, first for the accuracy figures and then for the test. Refusal,
 * cancellation and a missing test are reported in separate fields, so the caller should check them
 * before reading the optionals.
 */
#include "model/forecast_evaluation.hpp"

#include <algorithm>
#include <cmath>

#include "model/bounds.hpp"
#include "model/fast_fit.hpp"
#include "model/linearity.hpp"
#include "model/one_step.hpp"
#include "model/threshold_source.hpp"
#include "numeric/stats.hpp"
#include "numeric/student_t.hpp"

namespace gorva {

// Errors are paired by index, and those past the shorter span are ignored. For errors (1, 2)
// against (0, 1) the differences are 1 and 3: mean 2, g0 = 1, statistic 2 / sqrt(1/2) = 2.83,
// corrected 2.83 sqrt(1/2) = 2 on one degree of freedom.
std::optional<DieboldMariano> diebold_mariano(std::span<const double> errors_a, std::span<const double> errors_b) {
    const std::size_t K = std::min(errors_a.size(), errors_b.size());
    if (K < 2) return std::nullopt;
    std::vector<double> d(K);
    for (std::size_t t = 0; t < K; ++t) d[t] = errors_a[t] * errors_a[t] - errors_b[t] * errors_b[t];
    double sum = 0.0;
    for (const double v : d) sum += v;
    const double mean = sum / static_cast<double>(K);
    double g0 = 0.0;
    for (const double v : d) g0 += (v - mean) * (v - mean);
    g0 /= static_cast<double>(K);
    // Written as a negation so that a not-a-number variance is turned away as well as zero.
    if (!(g0 > 0.0)) return std::nullopt;
    DieboldMariano out;
    out.count = static_cast<int>(K);
    out.mean_difference = mean;
    out.statistic = mean / std::sqrt(g0 / static_cast<double>(K));
    out.corrected = out.statistic * std::sqrt((static_cast<double>(K) - 1.0) / static_cast<double>(K));
    out.degrees_of_freedom = out.count - 1;
    out.p_value = student_t_two_sided_p(out.corrected, out.degrees_of_freedom);
    return out;
}

// The switch has no default; None leaves it by break and ends at the nullptr below.
const char* evaluation_refusal_message(EvaluationRefusal r) {
    switch (r) {
        case EvaluationRefusal::NothingHeldOut:
            return "Forecast evaluation: nothing is held out (n_predictions 0), so there is nothing to forecast.";
        case EvaluationRefusal::TooFewHeldOut:
            return "Forecast evaluation: fewer than 5 held-out values (n_predictions); the comparison needs at least 5.";
        case EvaluationRefusal::None:
            break;
    }
    return nullptr;
}

namespace {

// The bounds of the window x[0..o-1]: the smallest value of z's source, the kept thresholds, the
// largest value.
ModelBounds window_bounds(std::span<const double> source, int o, std::span<const double> thresholds) {
    const auto [lo, hi] = std::minmax_element(source.begin(), source.begin() + o);
    ModelBounds b;
    b.n_regimes = static_cast<int>(thresholds.size()) + 1;
    b.bounds[0] = *lo;
    std::copy(thresholds.begin(), thresholds.end(), b.bounds.begin() + 1);
    b.bounds[static_cast<std::size_t>(b.n_regimes)] = *hi;
    return b;
}

// The threshold model refitted on x[0..o-1] and its forecast of x[o]. The workspace's fit is
// fit_threshold_model's to the last bit, without its allocations at every origin.
void threshold_forecast(std::span<const double> series, std::span<const double> source, const EvaluationInput& in,
                        int o, FitWorkspace& workspace, EvaluationStep& step) {
    FitInput window = in.fit;
    // Ends the estimation rows at o - 1, which keeps the value being forecast out of the fit.
    window.n = o;
    const ModelBounds bounds = window_bounds(source, o, in.thresholds);
    const FitResult& fit = workspace.fit(series, bounds, window, source);
    if (!fit.fitted()) {
        step.threshold_rejection = fit.rejection;
        return;
    }
    const OneStepModel model{fit.coefficients, bounds.n_regimes, fit.order, in.fit.delay, in.thresholds, source,
                             in.first_source};
    step.threshold_order = fit.order;
    step.threshold_forecast = predict_at(model, series, source, o);
}

// The linear AR(p) with a constant refitted on the same rows and its forecast of x[o].
void linear_forecast(std::span<const double> series, const EvaluationInput& in, int o, EvaluationStep& step) {
    FitInput window = in.fit;
    window.n = o;
    // The linear model has a single constant, whatever option the threshold model uses.
    window.constant_option = ConstantOption::Unique;
    const auto linear = fit_linear_model(series, window);
    if (!linear) return;
    const std::vector<double>& b = linear->fit.coefficients;  // c, b_1..b_p
    // Starts from the constant and adds one lag at a time: c = 1, b = (0.5, 0.2) and last values
    // 4, then 5 before it, give 1 + 2 + 1 = 4.
    double value = b[0];
    for (int k = 1; k <= linear->order; ++k) value = b[static_cast<std::size_t>(k)] * series[o - k] + value;
    step.linear_order = linear->order;
    step.linear_forecast = value;
}

}  // namespace

ForecastEvaluation evaluate_forecasts(std::span<const double> series, const EvaluationInput& in,
                                      std::span<const double> threshold_source, const EvaluationProgress& progress) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    ForecastEvaluation out;
    // Never past the values given.
    const int H = std::min(in.held_out, std::max(static_cast<int>(series.size()) - in.fit.n, 0));
    out.held_out = H;
    if (H <= 0) {
        out.refusal = EvaluationRefusal::NothingHeldOut;
        return out;
    }
    if (H < kMinEvaluationOrigins) {
        out.refusal = EvaluationRefusal::TooFewHeldOut;
        return out;
    }
    const int n = in.fit.n;
    // Sized for the last origin, whose window is the longest at n + H - 1 values; earlier origins
    // reuse the same storage.
    FitWorkspace workspace(n + H - 1, in.fit.p_max, static_cast<int>(in.thresholds.size()) + 1);
    // Declared outside the loop to reuse their memory; the spans set below point into them, so
    // they must not be resized while an origin is being fitted.
    std::vector<double> centred, centred_thresholds;
    for (int s = 0; s < H; ++s) {
        const int o = n + s;
        EvaluationStep step;
        step.origin = o;
        step.actual = series[o];
        if (in.window_mean) {
            // The window's own mean: x[0..o] less the mean of x[0..o-1]; the thresholds, values of
            // the series, move with it exactly as those values do.
            const double m = mean(series.first(static_cast<std::size_t>(o)));
            // One element longer than the window, but the mean leaves x[o] out and the refits stop
            // at o - 1 through window.n.
            centred.resize(static_cast<std::size_t>(o) + 1);
            for (int t = 0; t <= o; ++t) centred[static_cast<std::size_t>(t)] = series[static_cast<std::size_t>(t)] - m;
            EvaluationInput window = in;
            std::span<const double> window_source = source;
            // Any other source keeps its own values, so its thresholds must stay unshifted too.
            if (in.source_is_series) {
                centred_thresholds.assign(in.thresholds.begin(), in.thresholds.end());
                for (double& r : centred_thresholds) r -= m;
                window.thresholds = centred_thresholds;
                window_source = centred;
            }
            threshold_forecast(centred, window_source, window, o, workspace, step);
            linear_forecast(centred, window, o, step);
            // Back to the original scale, since step.actual is not centred: with m = 10, a centred
            // forecast of 1.5 becomes 11.5.
            if (step.threshold_forecast) *step.threshold_forecast += m;
            if (step.linear_forecast) *step.linear_forecast += m;
        } else {
            threshold_forecast(series, source, in, o, workspace, step);
            linear_forecast(series, in, o, step);
        }
        out.steps.push_back(step);
        if (progress && !progress(s + 1, H)) {
            // A stop requested after the last origin is not a cancellation: all steps exist, so
            // the accuracy and the test are still computed.
            out.cancelled = s + 1 < H;
            break;
        }
    }
    if (out.cancelled) {
        out.test_absence = TestAbsence::Cancelled;
        return out;
    }

    std::vector<double> threshold_errors, linear_errors;
    for (const EvaluationStep& step : out.steps) {
        // Both errors are added or neither, which keeps the two vectors aligned by origin for the
        // paired test.
        if (!step.threshold_forecast || !step.linear_forecast) continue;
        threshold_errors.push_back(step.actual - *step.threshold_forecast);
        linear_errors.push_back(step.actual - *step.linear_forecast);
    }
    out.compared = static_cast<int>(threshold_errors.size());
    // Guards the division by K; with no compared origin both accuracies stay empty.
    if (out.compared > 0) {
        const auto accuracy = [K = static_cast<double>(out.compared)](const std::vector<double>& errors) {
            Accuracy a;
            for (const double e : errors) {
                a.mse += e * e;
                a.mae += std::fabs(e);
            }
            a.mse /= K;
            a.mae /= K;
            return a;
        };
        out.threshold = accuracy(threshold_errors);
        out.linear = accuracy(linear_errors);
    }
    // Accuracy is already set here: with 8 origins and 4 failed fits, MSE and MAE cover the other
    // 4, but no test is made.
    if (out.compared < kMinEvaluationOrigins) {
        out.test_absence = TestAbsence::TooFewCompared;
        return out;
    }
    out.test = diebold_mariano(threshold_errors, linear_errors);
    // The count check has passed by now, so an empty result comes from the variance check.
    if (!out.test) out.test_absence = TestAbsence::EqualLosses;
    return out;
}

}  // namespace gorva
