#pragma once

// Generalized impulse responses, simulation and the skeleton of the published model of a run
// (model/impulse_response.hpp, model/simulate.hpp, model/skeleton.hpp), for the front ends to
// call after a run. They take the published model and return values; they leave the search's
// generator alone.

#include <cstdint>

#include "model/impulse_response.hpp"
#include "model/published.hpp"
#include "model/simulate.hpp"
#include "model/skeleton.hpp"

namespace gorva {

// The histories are taken from all the values read; `in.threshold` is the model's.
ImpulseResponses impulse_responses_published(const PublishedModel& model, ResponseInput in,
                                             const ResponseProgress& progress = {});

// `n` values after `burn_in` dropped ones, drawn from `seed`.
Simulation simulate_published(const PublishedModel& model, int n, std::uint64_t seed, int burn_in = kDefaultBurnIn,
                              InnovationSource innovations = InnovationSource::Residuals);

// From the last values read and from `grid` constant starts.
Skeleton skeleton_published(const PublishedModel& model, int grid = 0);

}  // namespace gorva
