#include "run/model_statistics.hpp"

#include <algorithm>

namespace gorva {

Forecast forecast_published(const PublishedModel& model, int horizon, int paths, std::uint64_t seed,
                            const ForecastProgress& progress) {
    const int R = static_cast<int>(model.coefficients.size());
    const int p = model.order;
    dmatrix coefficients(0, R - 1, 0, 2 * p + 1);
    for (int i = 0; i < R; ++i)
        for (int c = 0; c <= 2 * p + 1; ++c) coefficients[i][c] = model.coefficients[i][c];
    const ThresholdVariable& z = model.threshold_variable();
    const OneStepModel one_step{coefficients,           R, p, model.fit_input.delay, model.thresholds,
                                model.threshold_source, z.look_back()};
    // The one-step residuals of the effective sample, the rows of the fit.
    const std::span<const double> residuals =
        std::span<const double>(model.residuals).subspan(static_cast<std::size_t>(model.fit_input.first_t));
    return forecast_model(one_step, model.series, residuals, ForecastInput{horizon, paths, seed, z.kind}, progress);
}

std::vector<std::optional<ThresholdInterval>> threshold_intervals_published(const PublishedModel& model) {
    RegimeBounds r{};
    std::copy(model.bounds.begin(), model.bounds.end(), r.begin());
    return threshold_profile_intervals(model.observations(), r, static_cast<int>(model.bounds.size()) - 1,
                                       model.fit_input, model.order, kChiSquare1Quantile95, model.threshold_source);
}

LinearityTest linearity_test_published(const PublishedModel& model, int replications, std::uint64_t seed,
                                       bool plain, const LinearityProgress& progress) {
    LinearityInput in;
    in.plain = plain;
    in.fit = model.fit_input;
    in.replications = replications;
    in.seed = seed;
    in.threshold = model.threshold_variable().kind;
    return linearity_test(model.observations(), in, progress, model.threshold_source);
}

}  // namespace gorva
