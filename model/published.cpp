#include "model/published.hpp"

#include "model/regime_rules.hpp"
#include "model/threshold_source.hpp"

namespace gorva {

PublishedModel make_published(const Settings& settings, std::span<const double> series, const ModelBounds& bounds,
                              const FitInput& in, const FitResult& fit, const Assessment& a,
                              std::span<const double> threshold_source, const ThresholdVariable& variable) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    PublishedModel out;
    const int R = fit.n_regimes;
    const int p = fit.order;
    out.bounds.assign(bounds.bounds.begin(), bounds.bounds.begin() + R + 1);
    const std::span<const double> thresholds = bounds.thresholds();
    out.thresholds.assign(thresholds.begin(), thresholds.end());
    out.order = p;
    out.n_eff = fit.n_eff;
    out.regime_counts.assign(fit.regime_counts.begin(), fit.regime_counts.begin() + R);
    for (int i = 0; i < R; ++i) {
        std::vector<double> row;
        for (int c = 0; c <= 2 * p + 1; ++c) row.push_back(fit.coefficients[i][c]);
        out.coefficients.push_back(std::move(row));
    }
    out.settings = settings;
    out.series.assign(series.begin(), series.end());
    out.threshold_source.assign(source.begin(), source.end());
    out.threshold = variable;
    out.one_step_predictions = a.in_sample.predictions;
    out.residuals = a.in_sample.residuals;
    out.holdout_predictions = a.hold_out.predictions;
    out.holdout_errors = a.hold_out.errors;
    out.residual_variance = a.in_sample.residual_variance;
    out.aic = a.aic;
    out.naic = a.naic;
    out.mse = a.mse;
    out.ljung_box = a.ljung_box;
    out.fitness = a.fitness.value_or(0.0);
    out.regime_variance = a.regime_variance;
    out.r_square = a.r_square;
    out.fit_input = in;
    out.inference = coefficient_inference(series, bounds, fit, in, source);
    return out;
}

std::optional<double> PublishedModel::fitted(int t) const {
    if (t < fit_input.first_t || t >= n()) return std::nullopt;
    return one_step_predictions[static_cast<std::size_t>(t)];
}

std::optional<double> PublishedModel::residual(int t) const {
    if (t < fit_input.first_t || t >= n()) return std::nullopt;
    return residuals[static_cast<std::size_t>(t)];
}

std::optional<int> PublishedModel::regime(int t) const {
    const std::optional<double> z = t >= fit_input.first_t && t < n() ? threshold_value(t) : std::nullopt;
    if (!z) return std::nullopt;
    return regime_by_threshold(*z, thresholds, static_cast<int>(coefficients.size())) + 1;
}

std::optional<double> PublishedModel::threshold_value(int t) const {
    const int s = t - fit_input.delay;
    if (s < threshold.look_back() || s >= static_cast<int>(threshold_source.size())) return std::nullopt;
    return threshold_source[static_cast<std::size_t>(s)];
}

}  // namespace gorva
