#pragma once

// Generalized impulse responses of a fitted threshold model (Koop, Pesaran and Potter 1996).
//
// For a history w (the values before the impact time t) and a shock v, the response at horizon h
// is E[x[t + h] | e[t] = v, w] - E[x[t + h] | w]: the mean path after the shock less the mean path
// without it. Both means are taken over `draws` Monte Carlo draws of the innovations e[t + 1 ..
// t + H]; the path without the shock draws e[t] as well. The two paths of one draw share their
// innovations (common random numbers), so at the impact their difference is v - e[t] and after it
// only the model's response to the shock. For a linear AR the response is the ordinary impulse
// response times v.
//
// Histories: every history of the values read (from the first with p and the threshold variable's
// lags), or only those whose impact falls in one regime, or a random subset of them, or histories
// given by the caller. A history's regime is the regime of the threshold variable at the impact,
// z[t]. Shocks: sizes in residual standard deviations (the root mean square of the centred
// residuals), and optionally one shock per history drawn from the centred residuals.
//
// Per regime of the starting history and per shock, every horizon gives the mean of the
// histories' responses and their 5, 50 and 95 % quantiles (linear interpolation between order
// statistics).
//
// A path that leaves the range of the values read widened by ten widths on each side, or is not
// finite, has run away (the forecast's rule). The draw, both paths and every shock, is then
// redrawn and counted; a history whose draws keep running away (ten times `draws` redraws) is
// left out and counted.
//
// With another column as threshold variable, its values after the impact are taken as observed
// (the shock does not move them): only histories of the data whose horizon H stays inside the
// column are used, and given histories are refused.
//
// The draws come from a std::mt19937_64 of their own, seeded from `seed`.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/threshold_variable.hpp"
#include "model/one_step.hpp"
#include "model/paths.hpp"

namespace gorva {

inline constexpr int kMaxResponseHorizon = 100;
inline constexpr int kDefaultResponseDraws = 500;
// A history is left out after this many redrawn draws per draw asked for.
inline constexpr int kResponseRedrawsPerDraw = 10;

struct ResponseHistories {
    int regime = 0;  // 0: every regime; 1..R: only histories whose impact falls in that regime
    int count = 0;   // 0: all of them; else that many drawn at random without replacement (all when fewer)
    // When not empty: these histories instead of the data's, each its values oldest first (at least
    // max(p, d + look_back) of them; the last ones are used).
    std::vector<std::vector<double>> given;
};

struct ResponseInput {
    int horizon = 10;                     // H, 1..kMaxResponseHorizon
    int draws = kDefaultResponseDraws;    // Monte Carlo draws per history, >= 1
    std::uint64_t seed = 0;
    ThresholdKind threshold = ThresholdKind::Lag;  // Column: z from model.threshold_source
    InnovationSource innovations = InnovationSource::Residuals;
    ResponseHistories histories;
    std::vector<double> shocks = {-2.0, -1.0, 1.0, 2.0};  // sizes in residual standard deviations
    bool drawn_shock = false;  // also one shock per history drawn from the centred residuals
};

struct ResponseStep {
    int horizon = 0;  // 1..H
    double mean = 0.0;
    double q05 = 0.0, q50 = 0.0, q95 = 0.0;
};

struct ResponseGroup {
    int history_regime = 0;      // 1..R
    std::optional<double> shock;  // size in residual standard deviations; none: drawn from the residuals
    int histories = 0;           // responses the step figures are taken over
    std::vector<ResponseStep> steps;  // horizons 1..H
};

struct ImpulseResponses {
    int horizon = 0;
    int draws = 0;
    double residual_sd = 0.0;  // the size of a shock of one standard deviation
    InnovationSource innovations = InnovationSource::Residuals;
    int histories = 0;         // histories whose responses were computed
    long long redrawn = 0;     // draws redrawn because a path ran away
    int abandoned = 0;         // histories left out because their paths kept running away
    // By regime of the history (ascending), then shock in the order asked (the drawn one last);
    // a regime without histories has no group.
    std::vector<ResponseGroup> groups;
    bool cancelled = false;    // stopped before the last history
};

// Called after each history with (histories done, total); returning false stops there.
using ResponseProgress = std::function<bool(int, int)>;

// `series` the values read x[0..T-1], `residuals` the one-step residuals of the effective sample.
// Throws Error (BadSetting) for a given history that is too short or given histories with another
// column as threshold variable.
ImpulseResponses impulse_responses(const OneStepModel& model, std::span<const double> series,
                                   std::span<const double> residuals, const ResponseInput& in,
                                   const ResponseProgress& progress = {});

}  // namespace gorva
