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
#include "numeric/replications.hpp"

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
    std::span<const int> order;  // the source sorted over the estimation sample
    const RunPlan* plan;
    int p;
    FitnessScreen* screen;  // of this sample, sized for the most regimes searched

    // The lowest SSR at order p over the candidates with k thresholds; none when none fits.
    // The candidates are streamed, those sharing their leading thresholds swept over the last
    // one on one factorization. Screened: only the candidates whose lower bound reaches the
    // lowest upper bound are fitted (then, should the best fit lie above that level, those
    // reaching it, and so on); a candidate the screen cannot bound is fitted. The result is the
    // one of fitting every candidate.
    std::optional<double> lowest_ssr(int k) const {
        const ModelParameters& mp = plan->model();
        const int n = plan->n, R = k + 1;
        const FitInput& fit = plan->fit;
        if (k == 0) {
            RegimeBounds b{};
            b[0] = source[order[0]];
            b[1] = source[order[n - 1]];
            return fixed_order_ssr(series, b, 1, fit, p, source);
        }
        const CandidateRules rules(order, n, R, mp.min_obs, mp.max_ar_order, fit.delay);
        struct Pending {
            RegimeBounds bounds;
            double lower;
        };
        const double unbounded = -std::numeric_limits<double>::infinity();
        // Visits every candidate with its SSR bounds (none: the screen cannot judge it).
        const auto each = [&](const auto& visit) {
            for_each_candidate_row(rules, k, [&](const Candidate& leading, std::span<const int> last) {
                RegimeBounds b{};
                b[0] = source[order[0]];
                for (int j = 0; j + 1 < k; ++j) b[j + 1] = source[order[leading.positions[j]]];
                b[k + 1] = source[order[n - 1]];
                const bool swept = screen->begin_sweep(b, R, p);
                for (const int q : last) {
                    b[k] = source[order[q]];
                    visit(b, swept ? screen->sweep_ssr(b[k]) : std::nullopt);
                }
            });
        };
        std::vector<Pending> pending;
        std::size_t prune_at = 4096;
        double level = std::numeric_limits<double>::infinity();
        bool any = false;
        each([&](const RegimeBounds& b, const std::optional<SsrBounds>& bounds) {
            any = true;
            if (bounds) level = std::min(level, bounds->upper);
            if (!bounds || bounds->lower <= level) pending.push_back({b, bounds ? bounds->lower : unbounded});
            if (pending.size() > prune_at) {
                std::erase_if(pending, [&](const Pending& v) { return v.lower > level; });
                prune_at = std::max<std::size_t>(4096, 2 * pending.size());
            }
        });
        if (!any) return std::nullopt;
        double best = std::numeric_limits<double>::infinity();
        const auto try_fit = [&](const RegimeBounds& b) {
            if (const auto ssr = fixed_order_ssr(series, b, R, fit, p, source)) best = std::min(best, *ssr);
        };
        for (const Pending& v : pending)
            if (v.lower <= level) try_fit(v.bounds);
        while (best > level && std::isfinite(best)) {
            // A bound did not hold: the candidates between the old level and the best fit found
            // again and fitted.
            const double old = level;
            level = best;
            each([&](const RegimeBounds& b, const std::optional<SsrBounds>& bounds) {
                if (bounds && bounds->lower > old && bounds->lower <= level) try_fit(b);
            });
        }
        if (!std::isfinite(best)) return std::nullopt;
        return best;
    }
};

// One thread's scratch for bootstrap series: the series, its source, its sort and its screen.
struct SeriesScratch {
    std::vector<double> simulated, simulated_source, sorted;
    std::vector<int> order;
    std::optional<FitnessScreen> screen;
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
                        int replications, std::uint64_t seed, int threads, const RegimeTestProgress& progress,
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
    // The candidates with m thresholds, streamed.
    const CandidateRules rules(run.sample.sort_order, n, m + 1, mp.min_obs, mp.max_ar_order, in.delay);
    for_each_candidate_row(rules, m, [&](const Candidate& leading, std::span<const int> last) {
        for (const int q_last : last) {
            Candidate c = leading;
            c.positions[static_cast<std::size_t>(m - 1)] = q_last;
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
    });
    if (designs.empty()) return false;
    test.statistic = sup;

    // Replication b draws its weights from its own stream.
    std::vector<std::vector<double>> w(static_cast<std::size_t>(threads), std::vector<double>(static_cast<std::size_t>(rows))),
        y_star = w;
    std::vector<char> exceeds(static_cast<std::size_t>(replications), 0);
    const auto replicate = [&](std::size_t b, std::size_t slot) {
        std::mt19937_64 rng = replication_generator(seed, RandomStream::RegimeTestsWild, b, static_cast<std::uint32_t>(m));
        rademacher(rng, w[slot]);
        for (int row = 0; row < rows; ++row) y_star[slot][row] = e[row] * w[slot][row];
        for (const FixedDesignWald& design : designs) {
            const auto W = design.wald(y_star[slot]);
            if (W && *W >= sup) {
                exceeds[b] = 1;
                break;
            }
        }
    };
    const ReplicationRun done = run_replications(exceeds.size(), threads, replicate, [&](std::size_t count) {
        return !progress || progress(test.regimes, static_cast<int>(count), replications);
    });
    test.cancelled = done.stopped;
    test.completed = static_cast<int>(done.done);
    if (!test.cancelled) {
        test.exceedances = static_cast<int>(std::count(exceeds.begin(), exceeds.end(), 1));
        if (progress) progress(test.regimes, test.completed, replications);
    }
    test.p_value = test.cancelled ? std::numeric_limits<double>::quiet_NaN()
                                  : (1.0 + test.exceedances) / (replications + 1.0);
    return true;
}

}  // namespace

RegimeTests regime_tests(const PublishedModel& model, int replications, std::uint64_t seed,
                         bool stop_at_first_acceptance, const RegimeTestProgress& progress, bool robust,
                         int threads) {
    if (threads <= 0) threads = replication_threads();
    RegimeTests out;
    out.robust = robust;
    const ModelRun run = model_run(model);
    const RunPlan& plan = run.plan;
    const int M = searchable_regimes(plan, model.settings.model.max_regimes);
    const std::vector<RegimeOptimum> optima = regime_optima(model, M - 1);
    const ThresholdKind kind = model.threshold_variable().kind;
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
            if (!h0 || !robust_regime_test(run, o.bounds.bounds, m, p, h0->coefficients, replications, seed, threads, progress,
                                           test))
                break;
            out.tests.push_back(test);
            if (test.cancelled || (stop_at_first_acceptance && !(test.p_value <= 0.05))) break;
            continue;
        }
        FitnessScreen data_screen(run.sample.series, plan.fit, plan.assess, m + 1, run.sample.z());
        const FixedOrderSearch data{run.sample.series, run.sample.z(), run.sample.sort_order, &plan, p, &data_screen};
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
        // Replication b draws its paths from its own stream until one stays in range (at most
        // max_draws); the diverged draws are then counted in replication order, as one stream
        // drawing them one after another would.
        struct Replication {
            int diverged = 0;
            bool valid = false;    // a path in range was drawn
            bool exceeds = false;  // its F* reaches the statistic (no fit: not exceeding)
        };
        std::vector<Replication> results(static_cast<std::size_t>(replications));
        std::vector<SeriesScratch> scratch(static_cast<std::size_t>(threads));
        const auto replicate = [&](std::size_t b, std::size_t slot) {
            std::mt19937_64 rng =
                replication_generator(seed, RandomStream::RegimeTests, b, static_cast<std::uint32_t>(m));
            SeriesScratch& s = scratch[slot];
            Replication& r = results[b];
            while (!(r.valid = simulate_series(h0_model, shocks, rng, s.simulated, s.simulated_source, low, high)))
                if (++r.diverged >= max_draws) return;
            const std::span<const double> source = kind == ThresholdKind::Lag      ? std::span<const double>(s.simulated)
                                                   : kind == ThresholdKind::Column ? run.sample.z()
                                                                                   : s.simulated_source;
            s.order.resize(static_cast<std::size_t>(plan.n));
            s.sorted.resize(static_cast<std::size_t>(plan.n));
            sort_series(source, plan.n, s.order, s.sorted);
            if (s.screen) s.screen->reset(s.simulated, source);
            else s.screen.emplace(s.simulated, plan.fit, plan.assess, m + 1, source);
            const FixedOrderSearch star{s.simulated, source, s.order, &plan, p, &*s.screen};
            const auto s0 = star.lowest_ssr(m - 1);
            const auto s1 = s0 ? star.lowest_ssr(m) : std::nullopt;
            r.exceeds = s0 && s1 && f_statistic(*s0, *s1, q, df) >= test.statistic;
        };
        const ReplicationRun done = run_replications(
            results.size(), threads, replicate,
            [&](std::size_t count) { return !progress || progress(m, static_cast<int>(count), replications); });
        test.cancelled = done.stopped;
        bool exhausted = false;
        if (!test.cancelled) {
            for (int b = 0; b < replications; ++b) {
                const Replication& r = results[static_cast<std::size_t>(b)];
                test.diverged += r.diverged;
                if (!r.valid || b + test.diverged >= max_draws) {
                    exhausted = true;
                    break;
                }
                if (r.exceeds) ++test.exceedances;
                test.completed = b + 1;
            }
            if (!exhausted && progress) progress(m, test.completed, replications);
        } else {
            test.completed = static_cast<int>(done.done);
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
