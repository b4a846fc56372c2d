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
#include "model/robust_tests.hpp"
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

// The robust test of m against m + 1 regimes (run/regime_tests.hpp): sup Wald (HC3) over the
// thresholds added to H0's, p-value from a fixed-regressor wild bootstrap. False when no candidate
// gave a design (no test).
bool robust_regime_test(const ModelRun& run, const RegimeBounds& b0, int m, int p, std::span<const double> beta,
                        int replications, std::mt19937_64& rng, const RegimeTestProgress& progress,
                        RegimeTest& test) {
    const RunPlan& plan = run.plan;
    const FitInput& in = plan.fit;
    const std::span<const double> series = run.sample.series, source = run.sample.z();
    const int n = plan.n, rows = n - in.first_t;
    const int K0 = m + 1, K1 = m + 2;
    const bool distinct = in.constant_option == ConstantOption::Distinct;
    std::vector<int> used0;
    for (int c = 0; c < (p + 1) * K0; ++c)
        if (design_column_used(c, K0, in.constant_option)) used0.push_back(c);
    const int k0 = static_cast<int>(used0.size());
    const int q = p + (distinct ? 1 : 0);
    const int k = k0 + q;

    // H0's design rows, the responses and H0's residuals.
    std::vector<double> h0_rows(static_cast<std::size_t>(rows) * k0), y(static_cast<std::size_t>(rows)),
        e(static_cast<std::size_t>(rows));
    std::vector<double> full0(static_cast<std::size_t>((p + 1) * K0)), full1(static_cast<std::size_t>((p + 1) * K1));
    for (int row = 0; row < rows; ++row) {
        const int t = in.first_t + row;
        fill_design_row(full0, series, source, t, in.delay, p, b0, m, in.constant_option);
        double fitted = 0.0;
        for (int u = 0; u < k0; ++u) {
            const double x = full0[static_cast<std::size_t>(used0[u])];
            h0_rows[static_cast<std::size_t>(row) * k0 + u] = x;
            fitted += beta[static_cast<std::size_t>(u)] * x;
        }
        y[row] = series[t];
        e[row] = series[t] - fitted;
    }

    // One design per candidate with m thresholds that keeps H0's: H0's columns, then the added ones.
    const ModelParameters& mp = plan.model();
    std::vector<FixedDesignWald> designs;
    double sup = -std::numeric_limits<double>::infinity();
    for (const Candidate& c :
         exhaustive_candidates(run.sample.sort_order, n, m + 1, mp.min_obs, mp.max_ar_order, in.delay)) {
        if (c.k != m) continue;
        const RegimeBounds b1 = candidate_bounds(c, source, run.sample.sort_order, n);
        int added = 0, kept = 0;
        for (int j = 1; j <= m; ++j) {
            bool in_h0 = false;
            for (int i = 1; i < m; ++i) in_h0 = in_h0 || b1[j] == b0[i];
            if (in_h0) ++kept;
            else added = j;
        }
        if (kept != m - 1 || added == 0) continue;
        std::vector<double> X(static_cast<std::size_t>(rows) * k);
        for (int row = 0; row < rows; ++row) {
            fill_design_row(full1, series, source, in.first_t + row, in.delay, p, b1, m + 1, in.constant_option);
            double* x = &X[static_cast<std::size_t>(row) * k];
            std::copy_n(&h0_rows[static_cast<std::size_t>(row) * k0], k0, x);
            int col = k0;
            if (distinct) x[col++] = full1[static_cast<std::size_t>(1 + added)];
            for (int lag = 1; lag <= p; ++lag) x[col++] = full1[static_cast<std::size_t>(lag * K1 + 1 + added)];
        }
        FixedDesignWald design(std::move(X), rows, k, q);
        if (!design.valid()) continue;
        const auto W = design.wald(y);
        if (!W) continue;
        sup = std::max(sup, *W);
        designs.push_back(std::move(design));
    }
    if (designs.empty()) return false;
    test.statistic = sup;

    std::vector<double> w(static_cast<std::size_t>(rows)), y_star(static_cast<std::size_t>(rows));
    for (int b = 0; b < replications; ++b) {
        rademacher(rng, w);
        for (int row = 0; row < rows; ++row) y_star[row] = e[row] * w[row];
        for (const FixedDesignWald& design : designs) {
            const auto W = design.wald(y_star);
            if (W && *W >= sup) {
                ++test.exceedances;
                break;
            }
        }
        test.completed = b + 1;
        if (progress && !progress(test.regimes, test.completed, replications)) {
            test.cancelled = true;
            break;
        }
    }
    test.p_value = test.cancelled ? std::numeric_limits<double>::quiet_NaN()
                                  : (1.0 + test.exceedances) / (replications + 1.0);
    return true;
}

}  // namespace

RegimeTests regime_tests(const PublishedModel& model, int replications, std::uint64_t seed,
                         bool stop_at_first_acceptance, const RegimeTestProgress& progress, bool robust) {
    RegimeTests out;
    out.robust = robust;
    std::mt19937_64 wild = statistics_generator(seed, RandomStream::RegimeTestsWild);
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
        if (robust) {
            if (!h0 || !robust_regime_test(run, o.bounds.bounds, m, p, h0->coefficients, replications, wild, progress,
                                           test))
                break;
            out.tests.push_back(test);
            if (test.cancelled || (stop_at_first_acceptance && !(test.p_value <= 0.05))) break;
            continue;
        }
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
        // The range a path may not leave: the observed one widened by five times its width each side.
        const std::span<const double> observed = model.observations();
        const auto [lowest, highest] = std::minmax_element(observed.begin(), observed.end());
        const double width = *highest - *lowest;
        const double low = *lowest - 5.0 * width, high = *highest + 5.0 * width;
        const long long max_draws = 10LL * replications;
        std::vector<double> simulated, simulated_source;
        // One search and sort buffer for every replication; each points at its own series.
        FixedOrderSearch star{{}, {}, std::vector<int>(static_cast<std::size_t>(plan.n)), &plan, p};
        std::vector<double> sorted(static_cast<std::size_t>(plan.n));
        bool exhausted = false;
        for (int b = 0; b < replications; ++b) {
            while (!simulate_series(h0_model, shocks, rng, simulated, simulated_source, low, high)) {
                ++test.diverged;
                if (b + test.diverged >= max_draws) break;
            }
            if (b + test.diverged >= max_draws) {
                exhausted = true;
                break;
            }
            const std::span<const double> source = kind == ThresholdKind::Lag      ? std::span<const double>(simulated)
                                                   : kind == ThresholdKind::Column ? run.sample.z()
                                                                                   : simulated_source;
            star.series = simulated;
            star.source = source;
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
        test.p_value = test.cancelled || exhausted ? std::numeric_limits<double>::quiet_NaN()
                                                   : (1.0 + test.exceedances) / (replications + 1.0);
        out.tests.push_back(test);
        if (test.cancelled || exhausted || (stop_at_first_acceptance && !(test.p_value <= 0.05))) break;
    }
    out.chosen = chosen_regimes(out.tests);
    return out;
}

}  // namespace gorva
