#pragma once

// One-step predictions with a fitted coefficient table: in-sample (the residuals of a model) and
// of the held-out values. The regime of a time index is found from its threshold variable by
// regime_by_threshold.

#include <algorithm>
#include <span>
#include <vector>

#include "model/regime_rules.hpp"
#include "numeric/arrays.hpp"

namespace gorva {

// The one-step prediction of x[t] with row `regime` of the coefficient table (order p):
// c_i, then (g_{i,k} z + b_{i,k}) x[t - k] added for k = 1..p in this order.
inline double one_step_prediction(const dmatrix& coefficients, int regime, int p, double z,
                                  std::span<const double> series, int t) {
    const auto row = coefficients[regime];
    double value = row[0];
    for (int k = 1; k <= p; ++k) value = (row[p + 1 + k] * z + row[k]) * series[t - k] + value;
    return value;
}

// What a coefficient table predicts, and the rule to choose its row.
struct OneStepModel {
    const dmatrix& coefficients;
    int n_regimes;                     // R
    int order;                         // p, the same for every regime
    int delay;                         // d
    std::span<const double> thresholds;  // r_1 .. r_{R-1}
    // z_t = threshold_source[t - d]; empty: the series itself.
    std::span<const double> threshold_source{};
    // The first index of the source that holds a value of z (1 for the change of the series).
    int first_source = 0;

    // The first time index with a prediction, from sample_start t0.
    int first_predicted(int t0) const { return std::max(t0, delay + first_source); }
};

// The one-step prediction of x[t] given its threshold variable z, in the regime z falls in.
inline double predict_with(const OneStepModel& model, double z, std::span<const double> series, int t) {
    const int i = regime_by_threshold(z, model.thresholds, model.n_regimes);
    return one_step_prediction(model.coefficients, i, model.order, z, series, t);
}

// The same with z_t = source[t - d] (`source` resolved: the series itself for the lag).
inline double predict_at(const OneStepModel& model, std::span<const double> series, std::span<const double> source,
                         int t) {
    return predict_with(model, source[t - model.delay], series, t);
}

struct InSample {
    std::vector<double> predictions;  // 0..n-1; the first `first` are the observations themselves
    std::vector<double> residuals;    // x[t] - prediction, 0 where there is no prediction
    double residual_variance = 0.0;   // sum of squared residuals / (n - t0)
};

// One-step predictions over x[0..n-1]: none for t < first_predicted(t0).
InSample in_sample_predictions(const OneStepModel& model, std::span<const double> series, int n, int t0);

struct HoldOut {
    std::vector<double> predictions;  // of x[n .. n+H-1], from observed values only
    std::vector<double> errors;
    double mse = 0.0;  // mean of the squared errors (not-a-number when H is 0)
};

HoldOut hold_out_predictions(const OneStepModel& model, std::span<const double> series, int n, int H);

}  // namespace gorva
