/*
 * Turns a published model into the one-step form that the impulse responses, the simulation and
 * the skeleton share. Each call builds its own PublishedDynamics, so nothing is carried from one
 * call to the next. The residual span points into the published model, which must therefore
 * outlive the call.
 */
#include "run/model_dynamics.hpp"

#include <span>

namespace gorva {

namespace {

// The coefficient table as the one-step predictions read it, and the model around it.
struct PublishedDynamics {
    explicit PublishedDynamics(const PublishedModel& m)
        : coefficients(0, static_cast<int>(m.coefficients.size()) - 1, 0, 2 * m.order + 1),
          model{coefficients,     static_cast<int>(m.coefficients.size()), m.order, m.fit_input.delay, m.thresholds,
                m.threshold_source, m.threshold_variable().look_back()},
          residuals(std::span<const double>(m.residuals).subspan(static_cast<std::size_t>(m.fit_input.first_t))) {
        // A row has 2 * order + 2 entries, so order 2 fills columns 0 to 5.
        for (std::size_t i = 0; i < m.coefficients.size(); ++i)
            for (int c = 0; c <= 2 * m.order + 1; ++c)
                coefficients[static_cast<int>(i)][c] = m.coefficients[i][static_cast<std::size_t>(c)];
    }
    // The model in a copy would still refer to the matrix of the object it was copied from.
    PublishedDynamics(const PublishedDynamics&) = delete;
    PublishedDynamics& operator=(const PublishedDynamics&) = delete;

    // Must stay declared before `model`: members are initialised in the order of declaration, and
    // `model` is built on this matrix.
    dmatrix coefficients;
    OneStepModel model;  // refers to `coefficients`
    std::span<const double> residuals;  // of the effective sample
};

}  // namespace

ImpulseResponses impulse_responses_published(const PublishedModel& model, ResponseInput in,
                                             const ResponseProgress& progress) {
    const PublishedDynamics d(model);
    // Replaces whatever kind the caller set; `in` is a copy, so the caller's own input is
    // unchanged.
    in.threshold = model.threshold_variable().kind;
    return impulse_responses(d.model, model.series, d.residuals, in, progress);
}

Simulation simulate_published(const PublishedModel& model, int n, std::uint64_t seed, int burn_in,
                              InnovationSource innovations) {
    const PublishedDynamics d(model);
    SimulationInput in;
    in.n = n;
    in.burn_in = burn_in;
    in.seed = seed;
    in.threshold = model.threshold_variable().kind;
    in.innovations = innovations;
    return simulate_model(d.model, model.series, d.residuals, in);
}

Skeleton skeleton_published(const PublishedModel& model, int grid) {
    const PublishedDynamics d(model);
    SkeletonInput in;
    in.threshold = model.threshold_variable().kind;
    in.grid = grid;
    return model_skeleton(d.model, model.series, in);
}

}  // namespace gorva
