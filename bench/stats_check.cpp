// Checks of the statistics beyond the result texts, on simulated series with fixed seeds:
//
//   stats_check calibration [S]  coverage of the forecast's 80 % and 95 % intervals, steps 1..5,
//                                over S series (default 1000) of a known continuous two-regime
//                                model fitted with the true threshold
//   stats_check size [S] [B]     rejection rate at 5 % of the linearity test on S (default 300)
//                                linear AR(1) series, B (default 199) bootstrap replications
//   stats_check power [S] [B]    the same on a clear continuous two-regime model
//   stats_check time [B]         seconds of one linearity test (default B = 499) on the first 450
//                                values of ExchangeRate.txt with the opening settings
//   stats_check threshold [S] [N]  coverage of the true threshold by the Wald interval
//                                (threshold +- 1.96 s.e.) and by the profile interval, over S
//                                (default 200) continuous two-regime series of N (default 450)
//                                values, the threshold found by the exhaustive search
//   stats_check bootstrap [S] [N] [B] [first]  coverage of the true threshold by the bootstrap
//                                interval (B replications, default 199) and the profile interval on
//                                S (default 100) series of the threshold check from series `first`
//                                (default 0), N = 450, with the counts of each block of 100
//   stats_check ratio [S] [N]    quantiles of the profile likelihood ratio at the true threshold
//                                over S (default 2000) series of the threshold check, and per block
//                                of 100 the series above its 95 % quantile
//
// Series come from std::mt19937_64 with fixed seeds and Gaussian shocks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model/fit.hpp"
#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/one_step.hpp"
#include "model/coefficient_inference.hpp"
#include "model/threshold_bootstrap.hpp"
#include "run/exhaustive.hpp"
#include "run/series.hpp"

namespace {

using namespace gorva;

// x[t] = 0.2 + (0.6 - 0.9 (x[t-1])^+) x[t-1] + e[t], e ~ N(0, 1): the lag coefficient is 0.6 up to
// the threshold 0 and falls continuously above it.
std::vector<double> two_regime(int length, std::mt19937_64& rng) {
    std::normal_distribution<double> e(0.0, 1.0);
    std::vector<double> x{0.0};
    for (int t = 1; t < length + 100; ++t) {
        const double z = x.back();
        x.push_back(0.2 + (0.6 - 0.9 * std::max(z, 0.0)) * z + e(rng));
    }
    return {x.end() - length, x.end()};  // 100 values of burn-in dropped
}

// x[t] = 0.2 + 0.5 x[t-1] + e[t], e ~ N(0, 1).
std::vector<double> linear(int length, std::mt19937_64& rng) {
    std::normal_distribution<double> e(0.0, 1.0);
    std::vector<double> x{0.0};
    for (int t = 1; t < length + 100; ++t) x.push_back(0.2 + 0.5 * x.back() + e(rng));
    return {x.end() - length, x.end()};
}

FitInput input(int n, int p_max, ConstantOption option) {
    FitInput in;
    in.n = n;
    in.p_max = p_max;
    in.delay = 1;
    in.min_obs = 10;
    in.first_t = p_max;
    in.constant_option = option;
    in.criterion = Criterion::Relative;
    return in;
}

int calibration(int S) {
    const int n = 400, H = 5;
    std::vector<int> in80(H, 0), in95(H, 0);
    int fitted = 0, diverging = 0;
    for (int s = 0; s < S; ++s) {
        std::mt19937_64 rng(1000 + s);
        const std::vector<double> x = two_regime(n + H, rng);
        const std::span<const double> sample(x.data(), n);
        ModelBounds b;
        b.n_regimes = 2;
        b.bounds[0] = *std::min_element(sample.begin(), sample.end());
        b.bounds[1] = 0.0;  // the true threshold
        b.bounds[2] = *std::max_element(sample.begin(), sample.end());
        const FitInput in = input(n, 1, ConstantOption::Unique);
        const FitResult fit = fit_threshold_model(sample, b, in);
        if (!fit.fitted()) continue;
        ++fitted;
        const OneStepModel model{fit.coefficients, 2, fit.order, 1, b.thresholds()};
        const InSample insample = in_sample_predictions(model, sample, n, in.first_t);
        const std::vector<double> residuals(insample.residuals.begin() + in.first_t, insample.residuals.end());
        const Forecast f = forecast_model(model, sample, residuals, ForecastInput{H, 2000, 77u + s});
        diverging += f.diverged_paths > 0;  // a diverged path counts at +-inf: the intervals stay defined
        for (int h = 0; h < H; ++h) {
            const double truth = x[n + h];
            const ForecastStep& st = f.steps[h];
            in80[h] += st.lower80 <= truth && truth <= st.upper80;
            in95[h] += st.lower95 <= truth && truth <= st.upper95;
        }
    }
    std::printf("forecast calibration: %d series of %d values fitted (true threshold 0), 2000 paths; %d with "
                "diverged paths\n", fitted, n, diverging);
    int all80 = 0, all95 = 0;
    for (int h = 0; h < H; ++h) {
        std::printf("  step %d: 80 %% coverage %.1f %%, 95 %% coverage %.1f %%\n", h + 1, 100.0 * in80[h] / fitted,
                    100.0 * in95[h] / fitted);
        all80 += in80[h];
        all95 += in95[h];
    }
    std::printf("  steps 1-5: 80 %% coverage %.1f %%, 95 %% coverage %.1f %%\n", 100.0 * all80 / (H * fitted),
                100.0 * all95 / (H * fitted));
    return 0;
}

int rejections(bool under_null, int S, int B) {
    const int n = 200;
    int rejected = 0, done = 0;
    for (int s = 0; s < S; ++s) {
        std::mt19937_64 rng(5000 + s);
        const std::vector<double> x = under_null ? linear(n, rng) : two_regime(n, rng);
        LinearityInput in;
        in.fit = input(n, 2, ConstantOption::Unique);
        in.replications = B;
        in.seed = 9000 + s;
        const LinearityTest t = linearity_test(x, in);
        if (t.failure != LinearityFailure::None) continue;
        ++done;
        rejected += t.p_value <= 0.05;
    }
    std::printf("linearity test %s: %d series of %d values (Unique Constant, p_max 2), B = %d: rejected at 5 %% in "
                "%.1f %%\n",
                under_null ? "size (linear AR(1))" : "power (continuous two-regime)", done, n, B,
                100.0 * rejected / done);
    return 0;
}

int timing(int B) {
    std::vector<double> x(500);
    read_series(std::filesystem::path(GORVA_EXAMPLES) / "ExchangeRate.txt", "ExchangeRate.txt", x);
    LinearityInput in;
    in.fit = input(450, 4, ConstantOption::Distinct);  // opening settings: n 450, order up to 4, delay 1
    in.replications = B;
    in.seed = 1;
    const auto start = std::chrono::steady_clock::now();
    const LinearityTest t = linearity_test(std::span<const double>(x).first(450), in);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("linearity test on ExchangeRate (450 values, Distinct Constant, p_max 4): order %d, %d candidates, "
                "sup F %.4f, p-value %.4f, B = %d: %.2f s\n",
                t.order, t.candidates, t.statistic, t.p_value, B, seconds);
    return 0;
}

// x[t] = 0.1 + (0.3 - 0.6 (x[t-1] - 0.5)^+) x[t-1] + e[t], e ~ N(0, 1): threshold 0.5.
std::vector<double> hinge_at_half(int length, std::mt19937_64& rng) {
    std::normal_distribution<double> e(0.0, 1.0);
    std::vector<double> x{0.0};
    for (int t = 1; t < length + 100; ++t) {
        const double z = x.back();
        x.push_back(0.1 + (0.3 - 0.6 * std::max(z - 0.5, 0.0)) * z + e(rng));
    }
    return {x.end() - length, x.end()};
}

// The model of series `s` of the threshold checks fitted as the exhaustive search fits it (p 1, d 1,
// Unique Constant, min_obs 30); none when the search finds no threshold or the fit fails.
struct HingeFit {
    std::vector<double> x;
    FitInput fit;
    ModelBounds bounds;
    FitResult model;
};
std::optional<HingeFit> hinge_fit(int s, int n) {
    std::mt19937_64 rng(20000 + s);
    HingeFit h{hinge_at_half(n, rng), input(n, 1, ConstantOption::Unique), {}, {}};
    const std::vector<double>& x = h.x;
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
    h.fit.min_obs = 30;
    AssessInput assess;
    assess.n = n;
    assess.t0 = 1;
    assess.delay = 1;
    const std::vector<Candidate> candidates = exhaustive_candidates(order, n, 2, h.fit.min_obs, 1, 1);
    const ScoringInput in{x, x, order, n, h.fit, assess, false, true};
    const ExhaustiveScores scores = score_candidates(in, candidates, kExhaustiveWorkers);
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (scores.fitness[i] > scores.fitness[best]) best = i;
    if (candidates[best].k != 1) return std::nullopt;
    std::vector<int> genes(static_cast<std::size_t>(n));
    candidate_genes(candidates[best], genes);
    h.bounds = bounds_from_chromosome(x, genes, order, n);
    h.model = fit_threshold_model(x, h.bounds, h.fit);
    if (!h.model.fitted()) return std::nullopt;
    return h;
}

int threshold_coverage(int S, int n) {
    constexpr double truth = 0.5;
    int done = 0, wald = 0, profile = 0, no_wald = 0;
    double wald_width = 0.0, profile_width = 0.0;
    for (int s = 0; s < S; ++s) {
        const auto h = hinge_fit(s, n);
        if (!h) continue;
        const std::vector<double>& x = h->x;
        const FitInput& fit = h->fit;
        const ModelBounds& bounds = h->bounds;
        const FitResult& model = h->model;
        ++done;
        const double r = bounds.bounds[1];
        const auto se = coefficient_inference(x, bounds, model, fit).threshold_standard_errors[0];
        if (se) {
            wald += std::fabs(r - truth) <= 1.96 * *se;
            wald_width += 2 * 1.96 * *se;
        } else {
            ++no_wald;
        }
        const auto interval = threshold_profile_intervals(x, bounds.bounds, 2, fit, model.order)[0];
        if (interval) {
            profile += interval->lower <= truth && truth <= interval->upper;
            profile_width += interval->upper - interval->lower;
        }
    }
    std::printf("threshold intervals: %d series of %d values (threshold 0.5, Unique Constant, p 1, d 1, min_obs 30, "
                "exhaustive search): Wald +- 1.96 s.e. covers %.1f %% (mean width %.3f, %d without s.e.), profile "
                "95 %% covers %.1f %% (mean width %.3f)\n",
                done, n, 100.0 * wald / done, wald_width / std::max(done - no_wald, 1), no_wald,
                100.0 * profile / done, profile_width / done);
    return 0;
}

// Coverage of the true threshold by the bootstrap interval (B replications) beside the profile
// interval, on series first .. first + S - 1 of the threshold check, with the counts of each block
// of 100 series.
int bootstrap_coverage(int S, int n, int B, int first) {
    constexpr double truth = 0.5;
    int done = 0, profile = 0, bootstrap = 0, no_interval = 0;
    int block_done = 0, block_profile = 0, block_bootstrap = 0;
    double profile_width = 0.0, bootstrap_width = 0.0, cutoffs = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int s = first; s < first + S; ++s) {
        if (const auto h = hinge_fit(s, n)) {
            ++done;
            ++block_done;
            const auto interval = threshold_profile_intervals(h->x, h->bounds.bounds, 2, h->fit, h->model.order)[0];
            if (interval && interval->lower <= truth && truth <= interval->upper) {
                ++profile;
                ++block_profile;
            }
            if (interval) profile_width += interval->upper - interval->lower;
            ThresholdBootstrapInput in;
            in.series = h->x;
            in.fit = h->fit;
            in.bounds = h->bounds.bounds;
            in.regimes = 2;
            in.order = h->model.order;
            in.replications = B;
            in.seed = static_cast<std::uint64_t>(30000 + s);
            const BootstrapThresholdInterval t = threshold_bootstrap_intervals(in).thresholds[0];
            if (!t.interval) {
                ++no_interval;
            } else {
                if (t.interval->lower <= truth && truth <= t.interval->upper) {
                    ++bootstrap;
                    ++block_bootstrap;
                }
                bootstrap_width += t.interval->upper - t.interval->lower;
                cutoffs += *t.cutoff;
            }
        }
        if ((s + 1 - first) % 100 == 0 || s + 1 == first + S) {
            std::printf("series %d to %d: %d with a threshold, bootstrap covers %d, profile %d\n",
                        s + 1 - (s - first) % 100, s + 1, block_done, block_bootstrap, block_profile);
            std::fflush(stdout);
            block_done = block_profile = block_bootstrap = 0;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("threshold bootstrap: %d series of %d values (threshold 0.5, Unique Constant, p 1, d 1, min_obs 30, "
                "exhaustive search), B = %d: bootstrap 95 %% covers %d of %d (%.1f %%; mean width %.3f, mean cut-off "
                "%.3f, %d without interval), profile 95 %% covers %d (%.1f %%; mean width %.3f); %.0f s\n",
                done, n, B, bootstrap, done, 100.0 * bootstrap / done,
                bootstrap_width / std::max(done - no_interval, 1), cutoffs / std::max(done - no_interval, 1),
                no_interval, profile, 100.0 * profile / done, profile_width / done, seconds);
    return 0;
}

// The profile likelihood ratio at the true threshold over S series of the threshold check (all of
// them, whether the search finds a threshold or not): its 90, 95 and 99 % quantiles, and in each
// block of 100 series how many exceed the 95 % one, the count an exact 95 % interval misses there.
int ratio_at_truth(int S, int n) {
    std::vector<double> ratios(static_cast<std::size_t>(S), -1.0);
    for (int s = 0; s < S; ++s) {
        std::mt19937_64 rng(20000 + s);
        const std::vector<double> x = hinge_at_half(n, rng);
        FitInput fit = input(n, 1, ConstantOption::Unique);
        fit.min_obs = 30;
        const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
        const RegimeBounds r{*lo, 0.5, *hi};
        if (const auto lr = profile_likelihood_ratio(x, r, 2, 1, fit, 1)) ratios[static_cast<std::size_t>(s)] = *lr;
    }
    std::vector<double> sorted;
    for (const double v : ratios)
        if (v >= 0.0) sorted.push_back(v);
    std::sort(sorted.begin(), sorted.end());
    const auto quantile = [&](double q) { return sorted[static_cast<std::size_t>(q * sorted.size())]; };
    const double q95 = quantile(0.95);
    std::printf("ratio at the true threshold: %zu series of %d values: quantiles 90 %% %.3f, 95 %% %.3f, 99 %% %.3f "
                "(chi-square(1): 2.706, 3.841, 6.635)\nabove the 95 %% quantile, per block of 100 series:",
                sorted.size(), n, quantile(0.90), q95, quantile(0.99));
    for (int b = 0; b < S; b += 100)
        std::printf(" %d", static_cast<int>(std::count_if(ratios.begin() + b, ratios.begin() + std::min(b + 100, S),
                                                          [&](double v) { return v > q95; })));
    std::printf("\n");
    return 0;
}

int argument(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "calibration") return calibration(argument(argc, argv, 2, 1000));
    if (mode == "size") return rejections(true, argument(argc, argv, 2, 300), argument(argc, argv, 3, 199));
    if (mode == "power") return rejections(false, argument(argc, argv, 2, 300), argument(argc, argv, 3, 199));
    if (mode == "time") return timing(argument(argc, argv, 2, 499));
    if (mode == "threshold") return threshold_coverage(argument(argc, argv, 2, 200), argument(argc, argv, 3, 450));
    if (mode == "bootstrap")
        return bootstrap_coverage(argument(argc, argv, 2, 100), argument(argc, argv, 3, 450),
                                  argument(argc, argv, 4, 199), argument(argc, argv, 5, 0));
    if (mode == "ratio") return ratio_at_truth(argument(argc, argv, 2, 2000), argument(argc, argv, 3, 450));
    std::fputs("usage: stats_check calibration [S] | size [S] [B] | power [S] [B] | time [B] | threshold [S] [N] | "
               "bootstrap [S] [N] [B] [first] | ratio [S] [N]\n",
               stderr);
    return 2;
}
