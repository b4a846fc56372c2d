#include "model/threshold_bootstrap.hpp"

#include <algorithm>
#include <cmath>

#include <limits>
#include <optional>

#include "model/bootstrap_series.hpp"
#include "model/screen.hpp"
#include "model/statistics_random.hpp"
#include "model/threshold_source.hpp"
#include "numeric/replications.hpp"

namespace gorva {

namespace {

// The candidates of threshold m: the distinct values of z's source[0..n-1] strictly between its
// neighbouring bounds, ascending.
std::vector<double> threshold_candidates(std::span<const double> source, int n, const RegimeBounds& r, int m) {
    std::vector<double> values;
    for (int t = 0; t < n; ++t)
        if (const double v = source[static_cast<std::size_t>(t)]; r[m - 1] < v && v < r[m + 1]) values.push_back(v);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

}  // namespace

std::optional<double> profile_likelihood_ratio(std::span<const double> series, const RegimeBounds& r, int R, int m,
                                               const FitInput& in, int p, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const auto at = fixed_order_ssr(series, r, R, in, p, source);
    if (!at || !(*at > 0.0)) return std::nullopt;
    double lowest = *at;
    RegimeBounds moved = r;
    for (const double v : threshold_candidates(source, in.n, r, m)) {
        if (v == r[m]) continue;  // `at` already
        moved[m] = v;
        if (const auto ssr = fixed_order_ssr(series, moved, R, in, p, source)) lowest = std::min(lowest, *ssr);
    }
    return (in.n - in.first_t) * std::log(*at / lowest);
}

namespace {

// The quantile of the ratios at `level`: their ceil(level (B' + 1))-th smallest; none from fewer
// than 19 (B' + 1 = 20 is the least that gives the 95 % quantile a rank of its own).
std::optional<double> quantile_cutoff(std::vector<double>& ratios, double level) {
    const int used = static_cast<int>(ratios.size());
    // Below 19 ratios the 95 % rank lies beyond them: no cut-off.
    if (used < kMinThresholdBootstrapReplications) return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    // The hair keeps a whole level (B' + 1), 190 for 0.95 and 199, from rounding up to the next.
    const int k = std::clamp(static_cast<int>(std::ceil(level * (used + 1) - 1e-9)), 1, used);
    return ratios[static_cast<std::size_t>(k - 1)];
}

// Draws of one replication's series before it is given up as running away.
constexpr int kDrawsPerReplication = 10;

// One thread's scratch for bootstrap series.
struct SeriesScratch {
    std::vector<double> simulated, simulated_source;
    std::optional<FitnessScreen> screen;
    std::vector<std::pair<double, double>> bounded;  // (value, lower bound of its SSR)
};

// profile_likelihood_ratio with the lowest SSR found from sufficient statistics: `screen` (of
// `series` and `source`) bounds every value's SSR on one factorization of the other thresholds'
// columns, and only the values whose lower bound reaches the lowest upper bound are fitted (then,
// should a fit lie above that level, those reaching the best fit, and so on): the ratio fitting
// every value gives.
std::optional<double> screened_ratio(FitnessScreen& screen, std::span<const double> series, const RegimeBounds& r,
                                     int R, int m, const FitInput& in, int p, std::span<const double> source,
                                     std::vector<std::pair<double, double>>& bounded) {
    const auto at = fixed_order_ssr(series, r, R, in, p, source);
    if (!at || !(*at > 0.0)) return std::nullopt;
    const bool swept = screen.begin_sweep(r, R, p, m);
    double level = *at;
    bounded.clear();
    for (const double v : threshold_candidates(source, in.n, r, m)) {
        if (v == r[m]) continue;  // `at` already
        const auto b = swept ? screen.sweep_ssr(v) : std::nullopt;
        if (b) level = std::min(level, b->upper);
        bounded.emplace_back(v, b ? b->lower : -std::numeric_limits<double>::infinity());
    }
    double lowest = *at;
    RegimeBounds moved = r;
    const auto fit_between = [&](double above, double upto) {
        for (const auto& [v, lower] : bounded) {
            if (!(lower > above && lower <= upto)) continue;
            moved[m] = v;
            if (const auto ssr = fixed_order_ssr(series, moved, R, in, p, source)) lowest = std::min(lowest, *ssr);
        }
    };
    fit_between(-std::numeric_limits<double>::infinity(), level);
    // Each lower bound unbounded below was fitted in the first pass.
    while (lowest > level) {
        const double old = level;
        level = lowest;
        fit_between(old, level);
    }
    return (in.n - in.first_t) * std::log(*at / lowest);
}

// Draws B series from the model fitted at `bounds` and collects, for each threshold m in `thresholds`,
// the profile likelihood ratio of the simulated series at bounds[m] into ratios[m - 1], in
// replication order. Series b draws from its own stream, fixed by the seed and b, so every value of
// a threshold sees the same draws and the series run on any number of threads with the same
// result. False when `step` (called with the number of series done) says stop. No draw when the
// model does not fit at `bounds`.
bool bootstrap_ratios(const ThresholdBootstrapInput& in, std::span<const double> source, const RegimeBounds& bounds,
                      std::span<const int> thresholds, std::vector<std::vector<double>>& ratios,
                      const std::function<bool(int)>& step, ThresholdBootstrap& paths) {
    const int R = in.regimes, p = in.order, n = in.fit.n;
    const auto fitted = fixed_order_fit(in.series, bounds, R, in.fit, p, source);
    if (!fitted) return true;
    const BootstrapModel model{in.series, source, in.kind, &in.fit, bounds, R, p, fitted->coefficients};
    const std::vector<double> shocks = centred_residuals(model);
    // A path may not leave the observed range widened by five times its width each side; such a
    // runaway (or one not finite) is drawn again from the replication's own stream, up to 10 draws
    // per replication; a replication without a path gives no ratio.
    const auto [lowest, highest] = std::minmax_element(in.series.begin(), in.series.begin() + n);
    const double width = *highest - *lowest;
    const double low = *lowest - 5.0 * width, high = *highest + 5.0 * width;
    const int threads = in.threads > 0 ? in.threads : replication_threads();
    std::vector<SeriesScratch> scratch(static_cast<std::size_t>(threads));
    const std::size_t per = thresholds.size();
    const std::size_t B = static_cast<std::size_t>(std::max(in.replications, 0));
    std::vector<std::optional<double>> found(B * per);
    std::vector<long long> redrawn(B, 0);
    std::vector<char> lost(B, 0);
    const auto replicate = [&](std::size_t b, std::size_t slot) {
        SeriesScratch& s = scratch[slot];
        std::mt19937_64 rng = replication_generator(in.seed, RandomStream::ThresholdBootstrap, b);
        bool drawn = false;
        for (int k = 0; k < kDrawsPerReplication && !drawn; ++k) {
            drawn = simulate_series(model, shocks, rng, s.simulated, s.simulated_source, low, high);
            if (!drawn) ++redrawn[b];
        }
        if (!drawn) {
            lost[b] = 1;
            return;
        }
        const std::span<const double> z = in.kind == ThresholdKind::Lag      ? std::span<const double>(s.simulated)
                                          : in.kind == ThresholdKind::Column ? source
                                                                             : s.simulated_source;
        // The thresholds at `bounds`, between the simulated z's extremes.
        RegimeBounds r = bounds;
        const auto [lo, hi] = std::minmax_element(z.begin(), z.begin() + n);
        r[0] = *lo;
        r[R] = *hi;
        if (in.plain) {
            for (std::size_t j = 0; j < per; ++j)
                found[b * per + j] = profile_likelihood_ratio(s.simulated, r, R, thresholds[j], in.fit, p, z);
            return;
        }
        if (s.screen) s.screen->reset(s.simulated, z);
        else s.screen.emplace(s.simulated, in.fit, AssessInput{}, R, z);
        for (std::size_t j = 0; j < per; ++j)
            found[b * per + j] = screened_ratio(*s.screen, s.simulated, r, R, thresholds[j], in.fit, p, z, s.bounded);
    };
    const ReplicationRun run = run_replications(B, threads,
                                                replicate, [&](std::size_t done) { return step(static_cast<int>(done)); });
    if (run.stopped) return false;
    for (std::size_t b = 0; b < B; ++b) {
        paths.redrawn += redrawn[b];
        if (lost[b]) paths.exhausted = true;
    }
    for (std::size_t b = 0; b < B; ++b)
        for (std::size_t j = 0; j < per; ++j)
            if (const auto& lr = found[b * per + j]) ratios[static_cast<std::size_t>(thresholds[j] - 1)].push_back(*lr);
    return true;
}

// The values of threshold m where the cut-off is bootstrapped besides the estimate: up to
// kThresholdBootstrapGrid values spread evenly over the candidates whose profile ratio on the data
// is at most kThresholdGridRatio, each moved to the nearest candidate (the estimate and repeats left out).
std::vector<double> grid_values(const ThresholdBootstrapInput& in, std::span<const double> source, int m,
                                double ssr_at_estimate) {
    const int R = in.regimes;
    std::vector<double> near;  // the candidates within the ratio, ascending
    RegimeBounds moved = in.bounds;
    for (const double v : threshold_candidates(source, in.fit.n, in.bounds, m)) {
        moved[m] = v;
        const auto ssr = fixed_order_ssr(in.series, moved, R, in.fit, in.order, source);
        if (ssr && (in.fit.n - in.fit.first_t) * std::log(*ssr / ssr_at_estimate) <= kThresholdGridRatio)
            near.push_back(v);
    }
    std::vector<double> grid;
    if (near.empty()) return grid;
    const double low = near.front(), high = near.back();
    for (int g = 0; g < kThresholdBootstrapGrid; ++g) {
        const double target =
            kThresholdBootstrapGrid == 1 ? low : low + (high - low) * g / (kThresholdBootstrapGrid - 1);
        const auto above = std::lower_bound(near.begin(), near.end(), target);
        double v = above == near.end() ? near.back() : *above;
        if (above != near.begin() && above != near.end() && target - *(above - 1) <= *above - target) v = *(above - 1);
        if (v != in.bounds[m] && (grid.empty() || v != grid.back())) grid.push_back(v);
    }
    return grid;
}

// The cut-off at r by linear interpolation between the known ones (ascending by value), the
// nearest one beyond their ends.
double interpolated_cutoff(std::span<const std::pair<double, double>> knots, double r) {
    if (r <= knots.front().first) return knots.front().second;
    if (r >= knots.back().first) return knots.back().second;
    const auto above = std::lower_bound(knots.begin(), knots.end(), r,
                                        [](const std::pair<double, double>& k, double v) { return k.first < v; });
    const auto below = above - 1;
    const double w = (r - below->first) / (above->first - below->first);
    return below->second + w * (above->second - below->second);
}

}  // namespace

ThresholdBootstrap threshold_bootstrap_intervals(const ThresholdBootstrapInput& in,
                                                 const ThresholdBootstrapProgress& progress) {
    const int R = in.regimes;
    const std::span<const double> source = source_or_series(in.source, in.series);
    ThresholdBootstrap out;
    out.level = in.level;
    out.replications = in.replications;
    out.thresholds.resize(static_cast<std::size_t>(std::max(R - 1, 0)));
    if (R < 2) return out;
    const auto at_estimate = fixed_order_ssr(in.series, in.bounds, R, in.fit, in.order, source);
    if (!at_estimate || !(*at_estimate > 0.0)) return out;

    // Every draw is counted against the whole: the estimate's series, then each grid value's.
    std::vector<std::vector<double>> grids;
    std::size_t grid_points = 0;
    for (int m = 1; m < R; ++m) {
        grids.push_back(grid_values(in, source, m, *at_estimate));
        grid_points += grids.back().size();
    }
    const int total = in.replications * static_cast<int>(1 + grid_points);
    int done = 0;  // series of the values bootstrapped before
    const std::function<bool(int)> step = [&](int here) {
        out.completed = done + here;
        return !progress || progress(out.completed, total);
    };

    std::vector<int> all(static_cast<std::size_t>(R - 1));
    for (int m = 1; m < R; ++m) all[static_cast<std::size_t>(m - 1)] = m;
    std::vector<std::vector<double>> ratios(static_cast<std::size_t>(R - 1));
    if (!bootstrap_ratios(in, source, in.bounds, all, ratios, step, out)) {
        out.cancelled = true;
        return out;
    }
    done += in.replications;
    for (int m = 1; m < R; ++m) {
        BootstrapThresholdInterval& t = out.thresholds[static_cast<std::size_t>(m - 1)];
        t.used = static_cast<int>(ratios[static_cast<std::size_t>(m - 1)].size());
        t.cutoff = quantile_cutoff(ratios[static_cast<std::size_t>(m - 1)], in.level);
        for (const double v : grids[static_cast<std::size_t>(m - 1)]) {
            RegimeBounds moved = in.bounds;
            moved[m] = v;
            std::vector<std::vector<double>> at_v(static_cast<std::size_t>(R - 1));
            const int one[] = {m};
            if (!bootstrap_ratios(in, source, moved, one, at_v, step, out)) {
                out.cancelled = true;
                return out;
            }
            done += in.replications;
            std::vector<double>& v_ratios = at_v[static_cast<std::size_t>(m - 1)];
            const int used = static_cast<int>(v_ratios.size());
            t.grid.push_back({v, quantile_cutoff(v_ratios, in.level), used});
        }
    }

    // Each threshold's cut-offs by value; the interval holds the values within their own.
    std::vector<std::vector<std::pair<double, double>>> knots(static_cast<std::size_t>(R - 1));
    for (int m = 1; m < R; ++m) {
        const BootstrapThresholdInterval& t = out.thresholds[static_cast<std::size_t>(m - 1)];
        if (!t.cutoff) continue;
        auto& k = knots[static_cast<std::size_t>(m - 1)];
        k.emplace_back(in.bounds[m], *t.cutoff);
        for (const GridCutoff& g : t.grid)
            if (g.cutoff) k.emplace_back(g.value, *g.cutoff);
        std::sort(k.begin(), k.end());
    }
    const auto intervals = threshold_profile_intervals(
        in.series, in.bounds, R, in.fit, in.order,
        [&knots](int m, double r) {
            const auto& k = knots[static_cast<std::size_t>(m - 1)];
            return k.empty() ? -1.0 : interpolated_cutoff(k, r);
        },
        source);
    for (int m = 1; m < R; ++m)
        if (out.thresholds[static_cast<std::size_t>(m - 1)].cutoff)
            out.thresholds[static_cast<std::size_t>(m - 1)].interval = intervals[static_cast<std::size_t>(m - 1)];
    return out;
}

}  // namespace gorva
