#include "run/regime_tests.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "ga/chromosome.hpp"
#include "model/bootstrap_series.hpp"
#include "model/coefficient_inference.hpp"
#include "model/design.hpp"
#include "model/regime_rules.hpp"
#include "model/screen.hpp"
#include "model/statistics_random.hpp"
#include "model/threshold_source.hpp"
#include "run/exhaustive.hpp"
#include "run/model_selection.hpp"

namespace gorva {

namespace {

// The bounds of a candidate: the sorted source's first and last values and its thresholds.
RegimeBounds candidate_bounds(const Candidate& c, std::span<const double> source, std::span<const int> order, int n) {
    RegimeBounds b{};
    b[0] = source[order[0]];
    for (int j = 0; j < c.k; ++j) b[j + 1] = source[order[c.positions[j]]];
    b[c.k + 1] = source[order[n - 1]];
    return b;
}

// What one sample (the data or a bootstrap series) holds for the searches at fixed order.
struct FixedOrderSearch {
    std::span<const double> series;
    std::span<const double> source;
    std::vector<int> order;  // the source sorted over the estimation sample
    const RunPlan* plan;
    int p;

    // The lowest SSR at order p over the candidates with k thresholds; none when none fits.
    // Screened: only the candidates whose lower bound reaches the lowest upper bound are fitted
    // (then, should the best fit lie above that level, those reaching it, and so on).
    std::optional<double> lowest_ssr(int k) const {
        const ModelParameters& mp = plan->model();
        const int n = plan->n, R = k + 1;
        std::vector<Candidate> candidates;
        for (const Candidate& c :
             exhaustive_candidates(order, n, R, mp.min_obs, mp.max_ar_order, plan->fit.delay))
            if (c.k == k) candidates.push_back(c);
        if (candidates.empty()) return std::nullopt;
        FitnessScreen screen(series, plan->fit, plan->assess, R, source);
        const std::size_t count = candidates.size();
        std::vector<std::optional<SsrBounds>> bounds(count);
        std::vector<RegimeBounds> regime_bounds(count);
        double level = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < count; ++i) {
            regime_bounds[i] = candidate_bounds(candidates[i], source, order, n);
            bounds[i] = screen.ssr_bounds(regime_bounds[i], R, p);
            if (bounds[i]) level = std::min(level, bounds[i]->upper);
        }
        std::vector<char> tried(count, 0);
        double best = std::numeric_limits<double>::infinity();
        for (;;) {
            for (std::size_t i = 0; i < count; ++i) {
                if (tried[i] || (bounds[i] && bounds[i]->lower > level)) continue;
                tried[i] = 1;
                if (const auto ssr = fixed_order_ssr(series, regime_bounds[i], R, plan->fit, p, source))
                    best = std::min(best, *ssr);
            }
            if (best <= level || !std::isfinite(best)) break;
            level = best;
        }
        if (!std::isfinite(best)) return std::nullopt;
        return best;
    }
};

int used_columns(const FitInput& in, int R, int p) {
    int k = 0;
    for (int c = 0; c < (p + 1) * (R + 1); ++c) k += design_column_used(c, R + 1, in.constant_option) ? 1 : 0;
    return k;
}

double f_statistic(double ssr_m, double ssr_m1, int q, int df) { return ((ssr_m - ssr_m1) / q) / (ssr_m1 / df); }

}  // namespace

RegimeTests regime_tests(const PublishedModel& model, int replications, std::uint64_t seed,
                         bool stop_at_first_acceptance, const RegimeTestProgress& progress) {
    RegimeTests out;
    const ModelRun run = model_run(model);
    const RunPlan& plan = run.plan;
    const int M = searchable_regimes(plan, model.settings.model.max_regimes);
    const std::vector<RegimeOptimum> optima = regime_optima(model, M - 1);
    const ThresholdKind kind = model.threshold_variable().kind;
    std::mt19937_64 rng = statistics_generator(seed, RandomStream::RegimeTests);
    const int rows = plan.n - plan.fit.first_t;
    for (const RegimeOptimum& o : optima) {
        const int m = o.regimes, p = o.order;
        if (p == 0) continue;
        RegimeTest test;
        test.regimes = m;
        test.against = m + 1;
        test.order = p;
        test.replications = replications;
        // The fitted m-regime model (its coefficients drive the bootstrap); both SSRs are the lowest
        // at order p, on the data as on every bootstrap series.
        const auto h0 = fixed_order_fit(run.sample.series, o.bounds.bounds, m, plan.fit, p, run.sample.z());
        const FixedOrderSearch data{run.sample.series, run.sample.z(), run.sample.sort_order, &plan, p};
        const auto ssr_m = data.lowest_ssr(m - 1);
        const auto ssr_m1 = data.lowest_ssr(m);
        if (!h0 || !ssr_m || !ssr_m1) break;
        const int q = used_columns(plan.fit, m + 1, p) - used_columns(plan.fit, m, p);
        const int df = rows - used_columns(plan.fit, m + 1, p);
        test.statistic = f_statistic(*ssr_m, *ssr_m1, q, df);

        // The fitted m-regime model drives the bootstrap with its centred residuals.
        const BootstrapModel h0_model{model.observations(), run.sample.z(), kind, &plan.fit, o.bounds.bounds, m, p,
                                      h0->coefficients};
        const std::vector<double> shocks = centred_residuals(h0_model);
        std::vector<double> simulated, simulated_source;
        for (int b = 0; b < replications; ++b) {
            simulate_series(h0_model, shocks, rng, simulated, simulated_source);
            const std::span<const double> source = kind == ThresholdKind::Lag      ? std::span<const double>(simulated)
                                                   : kind == ThresholdKind::Column ? run.sample.z()
                                                                                   : simulated_source;
            FixedOrderSearch star{simulated, source, std::vector<int>(static_cast<std::size_t>(plan.n)), &plan, p};
            std::vector<double> sorted(static_cast<std::size_t>(plan.n));
            sort_series(source, plan.n, star.order, sorted);
            const auto s0 = star.lowest_ssr(m - 1);
            const auto s1 = s0 ? star.lowest_ssr(m) : std::nullopt;
            // A replication with no fit counts as not exceeding.
            if (s0 && s1 && f_statistic(*s0, *s1, q, df) >= test.statistic) ++test.exceedances;
            test.completed = b + 1;
            if (progress && !progress(m, test.completed, replications)) {
                test.cancelled = true;
                break;
            }
        }
        test.p_value = test.cancelled ? std::numeric_limits<double>::quiet_NaN()
                                      : (1.0 + test.exceedances) / (replications + 1.0);
        out.tests.push_back(test);
        if (test.cancelled || (stop_at_first_acceptance && !(test.p_value <= 0.05))) break;
    }
    out.chosen = chosen_regimes(out.tests);
    return out;
}

}  // namespace gorva
