#include "model/threshold_bootstrap.hpp"

#include <algorithm>
#include <cmath>

#include "model/bootstrap_series.hpp"
#include "model/statistics_random.hpp"
#include "model/threshold_source.hpp"

namespace gorva {

std::optional<double> profile_likelihood_ratio(std::span<const double> series, const RegimeBounds& r, int R, int m,
                                               const FitInput& in, int p, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const auto at = fixed_order_ssr(series, r, R, in, p, source);
    if (!at || !(*at > 0.0)) return std::nullopt;
    std::vector<double> values;
    for (int t = 0; t < in.n; ++t)
        if (const double v = source[static_cast<std::size_t>(t)]; r[m - 1] < v && v < r[m + 1] && v != r[m])
            values.push_back(v);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    double lowest = *at;
    RegimeBounds moved = r;
    for (const double v : values) {
        moved[m] = v;
        if (const auto ssr = fixed_order_ssr(series, moved, R, in, p, source)) lowest = std::min(lowest, *ssr);
    }
    return (in.n - in.first_t) * std::log(*at / lowest);
}

ThresholdBootstrap threshold_bootstrap_intervals(const ThresholdBootstrapInput& in,
                                                 const ThresholdBootstrapProgress& progress) {
    const int R = in.regimes, p = in.order, n = in.fit.n;
    const std::span<const double> source = source_or_series(in.source, in.series);
    ThresholdBootstrap out;
    out.level = in.level;
    out.replications = in.replications;
    out.thresholds.resize(static_cast<std::size_t>(std::max(R - 1, 0)));
    if (R < 2) return out;
    const auto fitted = fixed_order_fit(in.series, in.bounds, R, in.fit, p, source);
    if (!fitted) return out;
    const BootstrapModel model{in.series, source, in.kind, &in.fit, in.bounds, R, p, fitted->coefficients};
    const std::vector<double> shocks = centred_residuals(model);

    std::mt19937_64 rng = statistics_generator(in.seed, RandomStream::ThresholdBootstrap);
    std::vector<std::vector<double>> ratios(static_cast<std::size_t>(R - 1));
    std::vector<double> simulated, simulated_source;
    for (int b = 0; b < in.replications; ++b) {
        simulate_series(model, shocks, rng, simulated, simulated_source);
        const std::span<const double> z = in.kind == ThresholdKind::Lag      ? std::span<const double>(simulated)
                                          : in.kind == ThresholdKind::Column ? source
                                                                             : simulated_source;
        // The fitted thresholds, between the simulated z's extremes.
        RegimeBounds r = in.bounds;
        const auto [lo, hi] = std::minmax_element(z.begin(), z.begin() + n);
        r[0] = *lo;
        r[R] = *hi;
        for (int m = 1; m < R; ++m)
            if (const auto lr = profile_likelihood_ratio(simulated, r, R, m, in.fit, p, z))
                ratios[static_cast<std::size_t>(m - 1)].push_back(*lr);
        out.completed = b + 1;
        if (progress && !progress(out.completed, in.replications)) {
            out.cancelled = true;
            return out;
        }
    }
    for (int m = 1; m < R; ++m) {
        std::vector<double>& v = ratios[static_cast<std::size_t>(m - 1)];
        BootstrapThresholdInterval& t = out.thresholds[static_cast<std::size_t>(m - 1)];
        t.used = static_cast<int>(v.size());
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        // The hair keeps a whole level (B' + 1), 190 for 0.95 and 199, from rounding up to the next.
        const int k = std::clamp(static_cast<int>(std::ceil(in.level * (t.used + 1) - 1e-9)), 1, t.used);
        t.cutoff = v[static_cast<std::size_t>(k - 1)];
        t.interval = threshold_profile_intervals(in.series, in.bounds, R, in.fit, p, *t.cutoff, source)
            [static_cast<std::size_t>(m - 1)];
    }
    return out;
}

}  // namespace gorva
