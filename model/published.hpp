#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "base/threshold_variable.hpp"
#include "model/assess.hpp"
#include "model/bounds.hpp"
#include "model/coefficient_inference.hpp"
#include "model/fit.hpp"

namespace gorva {

// The model a report-mode fit publishes, as values, so that front ends can show, export or plot
// it without parsing the result texts. It carries what it was fitted with (the settings of the
// run, the values read, the fit's input with its first row), so that nothing after the run has to
// reconstruct them.
struct PublishedModel {
    std::vector<double> bounds;      // r_0 .. r_R: sample minimum, thresholds, sample maximum
    std::vector<double> thresholds;  // r_1 .. r_{R-1}
    int order = 0;                   // p, the same for every regime
    int n_eff = 0;                   // effective observations of the fit
    std::vector<int> regime_counts;  // effective observations per regime
    // One row per regime: c_i, b_{i,1..p}, s_i, g_{i,1..p}.
    std::vector<std::vector<double>> coefficients;
    // The settings of the run and the T values it read (less their mean under Remove Mean).
    Settings settings;
    std::vector<double> series;
    // The values the threshold variable is read from, z_t = threshold_source[t - d], T of them:
    // the series itself for "lag", its change for "difference" (the first value repeats the
    // second: the change before the first value is unknown and never used), another column for
    // "column:NAME".
    std::vector<double> threshold_source;
    // The dates of the series' values when the course file is a table with a date column, else
    // empty.
    std::vector<std::string> dates;
    // Over the estimation sample t = 0..n-1.
    std::vector<double> one_step_predictions;
    std::vector<double> residuals;
    // Over the held-out values.
    std::vector<double> holdout_predictions;
    std::vector<double> holdout_errors;

    double residual_variance = 0.0;
    double aic = 0.0;
    double naic = 0.0;
    double mse = 0.0;
    double ljung_box = 0.0;
    double fitness = 0.0;
    std::vector<double> regime_variance;
    std::vector<double> r_square;

    // What the statistics beyond the result texts use: the settings of the fit (delay, first row
    // t0 = first_t of the effective sample, orders, constant option, criterion) and the standard
    // errors of the coefficient table, conditional on the thresholds and joint with them.
    FitInput fit_input;
    CoefficientInference inference;

    int n() const { return fit_input.n; }
    // x[0..n-1] and the held-out x[n..T-1].
    std::span<const double> observations() const { return std::span<const double>(series).first(static_cast<std::size_t>(n())); }
    // The fitted value, the residual and the 1-based regime of observation t (0 <= t < n), none
    // before the first row of the fit.
    std::optional<double> fitted(int t) const;
    std::optional<double> residual(int t) const;
    std::optional<int> regime(int t) const;
    // z_t, none where the variable has no value: before d (before d + 1 for the change) or past
    // the values read.
    std::optional<double> threshold_value(int t) const;
    // The threshold variable of the run (its setting's text is settings.model.threshold_variable).
    ThresholdVariable threshold;
    const ThresholdVariable& threshold_variable() const { return threshold; }
    std::span<const double> holdout_observations() const {
        return std::span<const double>(series).subspan(static_cast<std::size_t>(n()));
    }
};

// The published model of a fitted and assessed candidate.
// `threshold_source` empty: the series itself; `variable` what it is.
PublishedModel make_published(const Settings& settings, std::span<const double> series, const ModelBounds& bounds,
                              const FitInput& in, const FitResult& fit, const Assessment& a,
                              std::span<const double> threshold_source = {}, const ThresholdVariable& variable = {});

}  // namespace gorva
