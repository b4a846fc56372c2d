#pragma once

// Everything a fitted candidate is judged and reported by, computed from values: one-step
// residuals, per-regime variance and R square, AIC and NAIC, hold-out predictions and their MSE,
// the fitness, residual autocorrelations and the Ljung-Box statistic.

#include <optional>
#include <span>
#include <vector>

#include "base/settings.hpp"
#include "model/bounds.hpp"
#include "model/fit.hpp"
#include "model/one_step.hpp"

namespace gorva {

struct AssessInput {
    int n = 0;            // estimation sample x[0..n-1]
    int t0 = 0;           // sample_start; N_eff = n - t0 divides the residual variance and AIC
    int delay = 0;        // d
    int n_predictions = 0;  // H held-out values x[n..n+H-1]
    int n_autocorrelations = 0;
    FitnessKind fitness_kind = FitnessKind::Aic;
    int adjusting_constant = 100;
    int first_source = 0;  // the first index of the threshold source holding a value of z
};

struct Assessment {
    InSample in_sample;
    std::vector<double> regime_variance;  // split by sorted position (regime_positions)
    std::vector<double> r_square;
    int n_nonzero = 0;  // coefficients of the chosen order above 1e-6 in absolute value
    double aic = 0.0;   // N_eff ln(v) + 2 n_nonzero
    double naic = 0.0;  // aic / N_eff
    HoldOut hold_out;   // empty when H is 0
    double mse = 0.0;   // 0 when H is 0
    // None when the fitness asks for the MSE of no held-out value.
    std::optional<double> fitness;
    std::vector<double> acf;  // lags 0..n_autocorrelations
    double ljung_box = 0.0;
};

// `sort_order` sorts the threshold source (`threshold_source`, empty: the series itself).
Assessment assess_model(std::span<const double> series, std::span<const int> sort_order, const ModelBounds& bounds,
                        const FitResult& fit, const AssessInput& in, std::span<const double> threshold_source = {});

// Number of coefficients whose absolute value is strictly above 1e-6.
int count_nonzero(std::span<const double> a);

}  // namespace gorva
