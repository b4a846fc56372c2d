/*
 * Hands a published model's stored values to the forecast, interval, linearity and standard error
 * routines. Each function builds its input afresh and keeps no state, so they can be called in any
 * order. The forecast starts from the whole series, while the others work on model.observations().
 * The threshold source goes along in every case, so that regimes are told apart by the variable
 * the model was fitted with.
 */
#include "run/model_statistics.hpp"

#include <algorithm>

#include "model/robust_tests.hpp"

namespace gorva {

Forecast forecast_published(const PublishedModel& model, int horizon, int paths, std::uint64_t seed,
                            const ForecastProgress& progress) {
    const int R = static_cast<int>(model.coefficients.size());
    const int p = model.order;
    // The bounds are inclusive: R rows of 2p + 2 columns. The one-step model is built on this
    // matrix, which therefore has to live until the forecast returns.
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
    // Filled from the front; entries past the model's last bound keep their initial value. The
    // copy does not check for room, so the model may not have more bounds than this array holds.
    RegimeBounds r{};
    std::copy(model.bounds.begin(), model.bounds.end(), r.begin());
    // The bounds fence the regimes in, so four bounds mean three regimes.
    return threshold_profile_intervals(model.observations(), r, static_cast<int>(model.bounds.size()) - 1,
                                       model.fit_input, model.order, kChiSquare1Quantile95, model.threshold_source);
}

ThresholdBootstrap threshold_bootstrap_published(const PublishedModel& model, int replications, std::uint64_t seed,
                                                 const ThresholdBootstrapProgress& progress) {
    ThresholdBootstrapInput in;
    in.series = model.observations();
    in.source = model.threshold_source;
    in.kind = model.threshold_variable().kind;
    in.fit = model.fit_input;
    std::copy(model.bounds.begin(), model.bounds.end(), in.bounds.begin());
    in.regimes = static_cast<int>(model.bounds.size()) - 1;
    // The published order is passed beside the fit input, whose p_max is only the upper end of the
    // order range.
    in.order = model.order;
    in.replications = replications;
    in.seed = seed;
    return threshold_bootstrap_intervals(in, progress);
}

namespace {

// Both linearity tests take their input from here, so they share the fit settings, the threshold
// kind and the use of the seed. A setting added here reaches both.
LinearityInput linearity_input(const PublishedModel& model, int replications, std::uint64_t seed, bool plain) {
    LinearityInput in;
    in.plain = plain;
    in.fit = model.fit_input;
    in.replications = replications;
    in.seed = seed;
    in.threshold = model.threshold_variable().kind;
    return in;
}

// Puts the published bounds back into the form the fit takes, with the regime count one below the
// number of bounds.
ModelBounds model_bounds(const PublishedModel& model) {
    ModelBounds b;
    b.n_regimes = static_cast<int>(model.bounds.size()) - 1;
    std::copy(model.bounds.begin(), model.bounds.end(), b.bounds.begin());
    return b;
}

}  // namespace

LinearityTest linearity_test_published(const PublishedModel& model, int replications, std::uint64_t seed,
                                       bool plain, const LinearityProgress& progress) {
    return linearity_test(model.observations(), linearity_input(model, replications, seed, plain), progress,
                          model.threshold_source);
}

LinearityTest robust_linearity_test_published(const PublishedModel& model, int replications, std::uint64_t seed,
                                              const LinearityProgress& progress) {
    // The robust test offers its callers no plain variant, so the flag is fixed at false.
    return robust_linearity_test(model.observations(), linearity_input(model, replications, seed, false), progress,
                                 model.threshold_source);
}

RobustStandardErrors hc3_standard_errors_published(const PublishedModel& model) {
    const ModelBounds bounds = model_bounds(model);
    // The fit again at the model's bounds: its design, used columns and (X'X)^-1.
    const FitResult fit = fit_threshold_model(model.observations(), bounds, model.fit_input, model.threshold_source);
    // Sample, bounds, fit input and threshold source must be the ones given to the fit above,
    // because the errors are worked out from that fit's design.
    return hc3_standard_errors(model.observations(), bounds, fit, model.fit_input, model.threshold_source);
}

}  // namespace gorva
