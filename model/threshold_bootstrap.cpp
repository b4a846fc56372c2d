#include "model/threshold_bootstrap.hpp"

#include <algorithm>
#include <cmath>

#include "model/bootstrap_series.hpp"
#include "model/statistics_random.hpp"
#include "model/threshold_source.hpp"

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

// Draws B series from the model fitted at `bounds` and collects, for each threshold m in `thresholds`,
// the profile likelihood ratio of the simulated series at bounds[m] into ratios[m - 1]. The
// generator starts afresh each time, so every value of a threshold sees the same draws. False when
// `step` (called after each series) says stop. No draw when the model does not fit at `bounds`.
bool bootstrap_ratios(const ThresholdBootstrapInput& in, std::span<const double> source, const RegimeBounds& bounds,
                      std::span<const int> thresholds, std::vector<std::vector<double>>& ratios,
                      const std::function<bool()>& step, ThresholdBootstrap& paths) {
    const int R = in.regimes, p = in.order, n = in.fit.n;
    const auto fitted = fixed_order_fit(in.series, bounds, R, in.fit, p, source);
    if (!fitted) return true;
    const BootstrapModel model{in.series, source, in.kind, &in.fit, bounds, R, p, fitted->coefficients};
    const std::vector<double> shocks = centred_residuals(model);
    std::mt19937_64 rng = statistics_generator(in.seed, RandomStream::ThresholdBootstrap);
    std::vector<double> simulated, simulated_source;
    // A path may not leave the observed range widened by five times its width each side; such a
    // runaway (or one not finite) is drawn again, up to 10 B draws in all.
    const auto [lowest, highest] = std::minmax_element(in.series.begin(), in.series.begin() + n);
    const double width = *highest - *lowest;
    const double low = *lowest - 5.0 * width, high = *highest + 5.0 * width;
    const long long max_draws = 10LL * in.replications;
    long long draws = 0;
    for (int b = 0; b < in.replications; ++b) {
        bool drawn = false;
        while (!drawn && draws < max_draws) {
            ++draws;
            drawn = simulate_series(model, shocks, rng, simulated, simulated_source, low, high);
            if (!drawn) ++paths.redrawn;
        }
        if (!drawn) {
            paths.exhausted = true;
            return true;
        }
        const std::span<const double> z = in.kind == ThresholdKind::Lag      ? std::span<const double>(simulated)
                                          : in.kind == ThresholdKind::Column ? source
                                                                             : simulated_source;
        // The thresholds at `bounds`, between the simulated z's extremes.
        RegimeBounds r = bounds;
        const auto [lo, hi] = std::minmax_element(z.begin(), z.begin() + n);
        r[0] = *lo;
        r[R] = *hi;
        for (const int m : thresholds)
            if (const auto lr = profile_likelihood_ratio(simulated, r, R, m, in.fit, p, z))
                ratios[static_cast<std::size_t>(m - 1)].push_back(*lr);
        if (!step()) return false;
    }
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
    int done = 0;
    const std::function<bool()> step = [&] {
        out.completed = ++done;
        return !progress || progress(done, total);
    };

    std::vector<int> all(static_cast<std::size_t>(R - 1));
    for (int m = 1; m < R; ++m) all[static_cast<std::size_t>(m - 1)] = m;
    std::vector<std::vector<double>> ratios(static_cast<std::size_t>(R - 1));
    if (!bootstrap_ratios(in, source, in.bounds, all, ratios, step, out)) {
        out.cancelled = true;
        return out;
    }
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
