/*
 * Rebuilds the plan and sample of a published model, finds the best thresholds for each regime
 * count, and refits them at each order to tabulate the criteria. Both steps start from model_run,
 * so they work on the same values and fit input. The search hands over one winner per regime
 * count, and each winner gives at most p_max rows. A stop request keeps the counts already
 * finished, and these are still tabulated.
 */
#include "run/model_selection.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ga/chromosome.hpp"
#include "model/coefficient_inference.hpp"
#include "model/assess.hpp"
#include "run/exhaustive.hpp"
#include "run/plan.hpp"
#include "run/score.hpp"

namespace gorva {

ModelRun model_run(const PublishedModel& model) {
    ModelRun r;
    r.plan = resolve(model.settings);
    // The settings alone give a freshly resolved fit input; the published one takes its place so
    // that refits use what the model was fitted with.
    r.plan.fit = model.fit_input;
    const int n = model.n();
    r.sample.series = model.series;
    if (model.threshold_variable().kind != ThresholdKind::Lag) r.sample.threshold_source = model.threshold_source;
    r.sample.sort_order.assign(static_cast<std::size_t>(n), 0);
    r.sample.sorted_series.assign(static_cast<std::size_t>(n), 0.0);
    // Sorts by z(), so the series and the threshold source must be in place first.
    sort_series(r.sample.z(), n, r.sample.sort_order, r.sample.sorted_series);
    return r;
}

int searchable_regimes(const RunPlan& plan, int max_regimes) {
    // Regimes are one more than thresholds, and a request for 0 becomes 1.
    max_regimes = std::clamp(max_regimes, 1, kExhaustiveMaxThresholds + 1);
    // Only four regimes are held against the candidate limit, through a bound found from n and
    // min_obs before any candidate is drawn.
    if (max_regimes == 4 && three_threshold_bound(plan.n, plan.model().min_obs) > kExhaustiveMaxCandidates) return 3;
    return max_regimes;
}

std::vector<RegimeOptimum> regime_optima(const PublishedModel& model, int max_regimes,
                                         const std::function<bool()>& stop) {
    const ModelRun run = model_run(model);
    const RunPlan& plan = run.plan;
    const ModelParameters& mp = plan.model();
    const int N = plan.n;
    max_regimes = searchable_regimes(plan, max_regimes);
    // Streamed: no list of the candidates is kept.
    const CandidateRules rules(run.sample.order(), N, max_regimes, mp.min_obs, mp.max_ar_order, plan.fit.delay);
    ExhaustiveStream all(rules);
    const ScoringInput in{run.sample.series, run.sample.z(), run.sample.order(), N, plan.fit, plan.assess, false, true};
    std::vector<RegimeOptimum> out;
    // Here k counts thresholds: max_regimes = 3 runs k = 0, 1 and 2, where k = 0 is the
    // single-regime model.
    for (int k = 0; k + 1 <= max_regimes; ++k) {
        ThresholdCountStream subset(all, k);
        const StreamBest scores = best_of_stream(in, subset, kExhaustiveWorkers, [&](std::size_t) {
            // True means go on, the reverse of `stop`; an empty `stop` lets the scoring run to its
            // end.
            return !(stop && stop());
        });
        if (scores.error) std::rethrow_exception(scores.error);
        // The best of a half-scored count need not be its optimum, so it is dropped along with the
        // counts after it.
        if (scores.stopped) break;
        if (!scores.found) continue;
        std::vector<int> genes(static_cast<std::size_t>(N));
        candidate_genes(scores.best, genes);
        RegimeOptimum o;
        o.regimes = k + 1;
        o.bounds = chromosome_bounds(plan, run.sample, genes);
        o.fitness = scores.best_fitness;
        // The winner is fitted again to read its order. A failed fit leaves 0, which matches no
        // table row because orders start at 1.
        const FitResult fit = fit_threshold_model(run.sample.series, o.bounds, plan.fit, run.sample.z());
        o.order = fit.fitted() ? fit.order : 0;
        out.push_back(o);
    }
    return out;
}

SelectionTable model_selection(const PublishedModel& model, const std::function<bool()>& stop) {
    SelectionTable out;
    const ModelRun run = model_run(model);
    const RunPlan& plan = run.plan;
    const int asked = std::clamp(model.settings.model.max_regimes, 1, kExhaustiveMaxThresholds + 1);
    out.cut_to_two_thresholds = searchable_regimes(plan, asked) < asked;
    const std::vector<RegimeOptimum> optima = regime_optima(model, asked, stop);
    out.stopped = stop && stop();
    const FitInput& in = plan.fit;
    const int rows = in.n - in.first_t;
    // The two sample sizes can differ: with n = 100, first_t = 5 and sample_start = 2, rows is 95
    // and n_eff is 98.
    const int n_eff = plan.n - plan.sample_start;
    for (const RegimeOptimum& o : optima) {
        const int R = o.regimes;
        for (int p = 1; p <= in.p_max; ++p) {
            const auto fit = fixed_order_fit(run.sample.series, o.bounds.bounds, R, in, p, run.sample.z());
            if (!fit) continue;
            ModelSelectionRow row;
            row.regimes = R;
            row.order = p;
            const std::span<const double> thresholds = o.bounds.thresholds();
            row.thresholds.assign(thresholds.begin(), thresholds.end());
            row.chosen_order = p == o.order;
            row.rows = rows;
            row.columns = static_cast<int>(fit->coefficients.size());
            // Three regimes with 8 columns give 8 + 2 + 1 = 11 parameters.
            row.parameters = row.columns + (R - 1) + 1;
            row.ssr = fit->ssr;
            // Counts only nonzero coefficients, with nothing for the thresholds or the variance,
            // so it is not comparable with row.aic below.
            row.reference_aic = n_eff * std::log(fit->ssr / n_eff) + 2 * count_nonzero(fit->coefficients);
            if (plan.assess.fitness_kind == FitnessKind::Aic)
                row.reference_fitness = std::exp(-(row.reference_aic / n_eff) / plan.assess.adjusting_constant);
            // The variance is taken at its maximum likelihood value SSR / rows; the squared
            // residuals divided by it then sum to rows, which leaves the + 1.
            row.log_likelihood = -0.5 * rows * (std::log(2.0 * std::numbers::pi * fit->ssr / rows) + 1.0);
            const double K = row.parameters;
            // At 100 rows one more parameter costs 2 under AIC, about 4.61 under BIC and about
            // 3.05 under HQ.
            row.aic = -2.0 * row.log_likelihood + 2.0 * K;
            row.bic = -2.0 * row.log_likelihood + K * std::log(static_cast<double>(rows));
            row.hq = -2.0 * row.log_likelihood + 2.0 * K * std::log(std::log(static_cast<double>(rows)));
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

}  // namespace gorva
