#pragma once

// Out-of-sample comparison of the threshold model with a linear autoregression.
//
// 1. Origins o = n, n + 1, ..., n + H - 1 (H held-out values after the n fitted ones). At each
//    origin both models are estimated again on the values before it, x[0..o-1] (an expanding
//    window), and give the one-step forecast of x[o]:
//    - the threshold model keeps its thresholds r_1..r_{R-1}, delay and constant option; the
//      bounds r_0 and r_R become the smallest and largest value of z's source in the window (as a
//      fit at typed thresholds takes them), and the fit (model/fit.hpp) chooses the order by AIC
//      and solves the coefficients by the same least squares, on rows first_t..o-1. The
//      forecast is the one-step prediction of the held-out values (model/one_step.hpp);
//    - the linear AR(p) with a constant, x[t] = c + sum_k b_k x[t - k], p chosen by AIC over
//      1..p_max with the fit's criterion on the same rows (model/linearity.hpp).
//    A fit that fails at an origin gives no forecast there; the comparison then leaves the
//    origin out and says so.
// 2. Over the K origins where both models forecast: MSE and MAE of each, and the Diebold-Mariano
//    test of equal squared-error loss at horizon one: d_t = e_threshold,t^2 - e_linear,t^2,
//    DM = mean(d) / sqrt(g0 / K), g0 = sum (d_t - mean(d))^2 / K (no autocovariances at horizon
//    one), and the Harvey-Leybourne-Newbold correction DM* = DM sqrt((K + 1 - 2h + h(h - 1) / K) / K)
//    = DM sqrt((K - 1) / K) for h = 1, referred to Student's t with K - 1 degrees of freedom,
//    two-sided. A negative statistic means the threshold model forecast better.
// Nothing is drawn at random; the same values give the same doubles.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "model/fit.hpp"

namespace gorva {

// Fewer held-out values than this: no evaluation.
inline constexpr int kMinEvaluationOrigins = 5;

// Why no evaluation was made.
enum class EvaluationRefusal {
    None,
    NothingHeldOut,  // n_predictions 0
    TooFewHeldOut,   // fewer than kMinEvaluationOrigins
};

// Why the Diebold-Mariano test has no value.
enum class TestAbsence {
    None,
    Cancelled,       // stopped before the last origin
    TooFewCompared,  // fewer than kMinEvaluationOrigins origins where both models forecast
    EqualLosses,     // every loss difference the same: no variance to scale by
};

struct DieboldMariano {
    int count = 0;                  // K
    double mean_difference = 0.0;   // mean of d_t
    double statistic = 0.0;         // DM
    double corrected = 0.0;         // DM*, Harvey-Leybourne-Newbold
    int degrees_of_freedom = 0;     // K - 1
    double p_value = 0.0;           // two-sided, Student's t on DM*
};

// The test on the paired forecast errors of two models (a minus b in d_t); none with fewer than
// two pairs or with every d_t equal.
std::optional<DieboldMariano> diebold_mariano(std::span<const double> errors_a, std::span<const double> errors_b);

struct Accuracy {
    double mse = 0.0;
    double mae = 0.0;
};

struct EvaluationStep {
    int origin = 0;       // o: the index of the value forecast, the count of values it is forecast from
    double actual = 0.0;  // x[o]
    std::optional<double> threshold_forecast, linear_forecast;
    int threshold_order = 0, linear_order = 0;  // 0 where the fit failed
    FitRejection threshold_rejection = FitRejection::None;
};

struct ForecastEvaluation {
    EvaluationRefusal refusal = EvaluationRefusal::None;
    int held_out = 0;   // H
    bool cancelled = false;
    std::vector<EvaluationStep> steps;  // the origins done, in order
    int compared = 0;                   // K
    std::optional<Accuracy> threshold, linear;  // over the K compared origins; none when K is 0 or cancelled
    std::optional<DieboldMariano> test;
    TestAbsence test_absence = TestAbsence::None;
    // The thresholds were searched by the MSE of the held-out predictions: the held-out values
    // chose the model, so the comparison is not out of sample for the threshold model.
    bool held_out_chose_thresholds = false;
};

struct EvaluationInput {
    FitInput fit;            // of the published model: n, p_max, delay, min_obs, first_t, options
    int held_out = 0;        // H: x[n..n+H-1] are forecast
    std::span<const double> thresholds;  // r_1..r_{R-1}, kept at every origin
    int first_source = 0;    // the first index of z's source holding a value (1 for the change)
    // Remove Mean: at each origin the series is centred on the mean of its window x[0..o-1] (and
    // z with it when z is read from the series), so that no refit sees a value past its origin.
    bool window_mean = false;
    bool source_is_series = true;
};

// Called after each origin with (done, total); false stops the evaluation there.
using EvaluationProgress = std::function<bool(int, int)>;

// The evaluation on x[0..n+H-1] (H cut to the values given), z read from `threshold_source`
// (empty: the series itself; as long as the series).
ForecastEvaluation evaluate_forecasts(std::span<const double> series, const EvaluationInput& in,
                                      std::span<const double> threshold_source = {},
                                      const EvaluationProgress& progress = {});

// The plain message of an evaluation that was not made, or nullptr.
const char* evaluation_refusal_message(EvaluationRefusal r);

}  // namespace gorva
