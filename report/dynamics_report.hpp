#pragma once

// Generalized impulse responses, a simulated series and the skeleton of a model, as report
// sections and as JSON.

#include <string>

#include "model/impulse_response.hpp"
#include "model/simulate.hpp"
#include "model/skeleton.hpp"

namespace gorva {

// "+2", "-1", "0.5" (residual standard deviations) or "residual" for a shock drawn from the
// residuals.
std::string shock_label(const std::optional<double>& shock);

// A table per regime of the starting history and shock: horizon, mean, 5, 50 and 95 % quantiles.
std::string impulse_responses_text(const ImpulseResponses& r);
// [{history_regime, shock, horizon, mean, q05, q50, q95}, ...]; shock in residual standard
// deviations, or "residual" when drawn from the residuals.
std::string impulse_responses_json(const ImpulseResponses& r);
// {horizon, draws, residual_sd, innovations, histories, redrawn, abandoned, cancelled}:
// innovations "residuals" or "gaussian".
std::string impulse_responses_info_json(const ImpulseResponses& r);

std::string simulation_text(const Simulation& s);
// {values, seed, restarts}
std::string simulation_json(const Simulation& s);

std::string skeleton_text(const Skeleton& s);
// {kind, period, values, regimes, amplitude, steps, path, path_regimes, attractors}; kind
// "fixed_point", "cycle", "divergence" or "aperiodic"; attractors [{kind, period, values,
// regimes, amplitude, starts}] of the grid's starts (empty without a grid).
std::string skeleton_json(const Skeleton& s);

}  // namespace gorva
