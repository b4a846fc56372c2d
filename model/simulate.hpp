#pragma once

// A series simulated from a fitted threshold model.
//
// The path starts from the first max(p, d + look_back) values read, runs `burn_in` steps that are
// dropped and then the n values returned. Every step is the model's one-step value, in the regime
// of its threshold variable made from the simulated values themselves (their lag or their change),
// plus an innovation: a fitted residual drawn with replacement (the residuals centred on their
// mean) or a normal variable with the residuals' standard deviation. Another column as threshold
// variable has no simulated values, so such a model is refused.
//
// A path that leaves the range of the values read widened by ten widths on each side, or is not
// finite, has run away (the forecast's rule); the simulation then starts again from the beginning
// with the draws that follow, and the restarts are counted. After kSimulationRestarts restarts it
// gives up.
//
// The draws come from a std::mt19937_64 of their own, seeded from `seed`.

#include <cstdint>
#include <span>
#include <vector>

#include "base/threshold_variable.hpp"
#include "model/one_step.hpp"
#include "model/paths.hpp"

namespace gorva {

inline constexpr int kDefaultBurnIn = 100;
inline constexpr int kSimulationRestarts = 100;

struct SimulationInput {
    int n = 0;                   // values returned, >= 1
    int burn_in = kDefaultBurnIn;  // steps dropped before them, >= 0
    std::uint64_t seed = 0;
    ThresholdKind threshold = ThresholdKind::Lag;
    InnovationSource innovations = InnovationSource::Residuals;
};

struct Simulation {
    std::vector<double> values;  // n values
    std::uint64_t seed = 0;
    int restarts = 0;            // paths that ran away and were started again
};

// `series` the values read (the start and the range), `residuals` the one-step residuals of the
// effective sample. Throws Error (Run) for another column as threshold variable and for a model
// whose paths keep running away.
Simulation simulate_model(const OneStepModel& model, std::span<const double> series, std::span<const double> residuals,
                          const SimulationInput& in);

}  // namespace gorva
