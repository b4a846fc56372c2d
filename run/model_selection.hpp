#pragma once

// How many regimes, and which order: the exact optimum of every regime count and a table of
// criteria that count the thresholds.
//
// 1. The optimum of each regime count m = 1..M (M = max_regimes, at most 4; 3 where four
//    regimes would give more candidates than the exhaustive search holds): the exhaustive
//    search's candidates with exactly m - 1 thresholds, scored as the search scores them (the
//    fitness, the order chosen by AIC, screened where the search screens), the best of them (the
//    earliest among equals).
// 2. For each optimum and each order p = 1..p_max, the model with those thresholds refitted at
//    order p: SSR over the N = n - first_t rows of the fit, the reference's AIC
//    (N_eff ln(SSR / N_eff) + 2 nonzero coefficients, N_eff = n - sample_start) and its fitness
//    (exp(-AIC / N_eff / adjusting_constant); none under the fitness by MSE), and on the Gaussian
//    log-likelihood scale, ln L = -N/2 (ln(2 pi SSR / N) + 1) with K = columns + thresholds + 1
//    (the variance) parameters: AIC = -2 ln L + 2K, BIC = -2 ln L + K ln N,
//    HQ = -2 ln L + 2K ln ln N.
// Everything is computed on the published model's values and settings; nothing is shown.

#include <functional>
#include <optional>
#include <vector>

#include "model/bounds.hpp"
#include "model/published.hpp"
#include "model/selection_criteria.hpp"
#include "run/plan.hpp"
#include "run/score.hpp"

namespace gorva {

// The plan and sample a published model was fitted with, rebuilt from its own values (already
// less their mean under Remove Mean) and fit input.
struct ModelRun {
    RunPlan plan;
    Sample sample;
};
ModelRun model_run(const PublishedModel& model);

// The regime counts the exhaustive search can search for `max_regimes` under the plan (at most
// 4; 3 when four regimes would give more candidates than it holds).
int searchable_regimes(const RunPlan& plan, int max_regimes);

struct RegimeOptimum {
    int regimes = 0;
    ModelBounds bounds;
    double fitness = 0.0;
    int order = 0;  // the order the fit chose by AIC
};

// Step 1; a regime count with no feasible candidate is left out. `stop` (may be empty) is asked
// now and then; true ends the scoring early (the optima of the counts not done are left out).
std::vector<RegimeOptimum> regime_optima(const PublishedModel& model, int max_regimes,
                                         const std::function<bool()>& stop = {});

// Step 2 over every optimum of step 1 (a fit that fails at an order leaves that row out).
SelectionTable model_selection(const PublishedModel& model, const std::function<bool()>& stop = {});

}  // namespace gorva
