#include "model/forecast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "model/paths.hpp"
#include "model/statistics_random.hpp"

namespace gorva {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The value a fraction f of the way from order statistic a to b (a <= b); an infinite neighbour
// makes the quantile infinite, as interpolating towards it would.
double interpolate(double a, double b, double f) {
    if (f == 0.0 || std::isinf(a)) return a;
    if (std::isinf(b)) return b;
    return a + f * (b - a);
}

// The order-statistic position of quantile q among `size` values and the fraction past it.
struct QuantilePosition {
    std::size_t lo;
    double fraction;
};
QuantilePosition quantile_position(std::size_t size, double q) {
    const double h = (static_cast<double>(size) - 1.0) * q;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    return {lo, h - static_cast<double>(lo)};
}

// Median, 80 % and 95 % bounds, ascending.
constexpr std::array<double, 5> kStepQuantiles = {0.025, 0.10, 0.50, 0.90, 0.975};

}  // namespace

double sorted_quantile(std::span<const double> ascending, double q) {
    const QuantilePosition at = quantile_position(ascending.size(), q);
    if (at.lo + 1 >= ascending.size()) return ascending[at.lo];
    return interpolate(ascending[at.lo], ascending[at.lo + 1], at.fraction);
}

std::vector<double> select_quantiles(std::span<double> values, std::span<const double> q) {
    const std::size_t n = values.size();
    // Every order statistic needed, ascending; each selection then works on what lies above the last.
    std::vector<std::size_t> needed;
    for (const double p : q) {
        const QuantilePosition at = quantile_position(n, p);
        needed.push_back(at.lo);
        if (at.lo + 1 < n) needed.push_back(at.lo + 1);
    }
    std::sort(needed.begin(), needed.end());
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
    auto first = values.begin();
    for (const std::size_t k : needed) {
        const auto kth = values.begin() + static_cast<std::ptrdiff_t>(k);
        if (kth >= first) std::nth_element(first, kth, values.end());
        first = kth + 1;
    }
    std::vector<double> out;
    for (const double p : q) {
        const QuantilePosition at = quantile_position(n, p);
        out.push_back(at.lo + 1 >= n ? values[at.lo] : interpolate(values[at.lo], values[at.lo + 1], at.fraction));
    }
    return out;
}

Forecast forecast_model(const OneStepModel& model, std::span<const double> series, std::span<const double> residuals,
                        const ForecastInput& in, const ForecastProgress& progress) {
    const int T = static_cast<int>(series.size());
    const ThresholdKindRow& z_kind = threshold_kind_row(in.threshold);
    // Another column is observed only: no step past the delay has a value of it.
    const bool external = !z_kind.from_series;
    const int H = external ? std::min(in.horizon, model.delay) : in.horizon;
    const auto M = static_cast<std::size_t>(in.paths);
    const int d = model.delay;
    const int p = model.order;
    // x[t] of a local window x whose index t is time `global`.
    const auto step_value = [&](std::span<const double> x, int t, int global) {
        const double z = external ? model.threshold_source[static_cast<std::size_t>(global - d)]
                                  : z_kind.from_series(x, static_cast<std::size_t>(t - d));
        return predict_with(model, z, x, t);
    };

    Forecast out;
    out.origin = T;
    out.paths = in.paths;
    out.horizon = in.horizon;
    out.stopped_at_delay = H < in.horizon;
    out.steps.reserve(static_cast<std::size_t>(H));

    // Exact conditional means while the threshold variable is observed.
    std::vector<double> exact_means;
    {
        std::vector<double> extended(series.begin(), series.end());
        for (int h = 1; h <= std::min(d, H); ++h) {
            extended.push_back(step_value(extended, T + h - 1, T + h - 1));
            exact_means.push_back(extended.back());
        }
    }

    // Centred residuals as shocks (a single 0 when there are none).
    std::vector<double> shocks(residuals.begin(), residuals.end());
    if (shocks.empty()) shocks.push_back(0.0);
    double shock_mean = 0.0;
    for (const double e : shocks) shock_mean += e;
    shock_mean /= static_cast<double>(shocks.size());
    for (double& e : shocks) e -= shock_mean;

    // Where a path diverges.
    const PathRange range = path_range(series);

    // Each path's last L values in a ring: path m's value of local time u (u = 0 .. L - 1 the
    // last L observations, u = L + h - 1 step h) sits at ring[m L + u mod L].
    const int L = std::max(p, d + z_kind.look_back);
    const auto Ls = static_cast<std::size_t>(L);
    std::vector<double> ring(M * Ls);
    for (std::size_t m = 0; m < M; ++m) std::copy(series.end() - L, series.end(), ring.begin() + m * Ls);
    std::vector<signed char> side(M, 0);  // 0 while a path runs, +1 / -1 once it left above / below
    std::vector<double> values(M);        // step h's value of every path
    std::vector<double> lags(Ls);
    int diverged = 0;

    std::mt19937_64 rng = statistics_generator(in.seed, RandomStream::Forecast);
    for (int h = 1; h <= H; ++h) {
        const std::size_t oldest = static_cast<std::size_t>(h - 1) % Ls;  // slot of local time h - 1
        for (std::size_t m = 0; m < M; ++m) {
            const double shock = shocks[uniform_index(rng, shocks.size())];
            if (side[m] != 0) {
                values[m] = side[m] * kInf;
                continue;
            }
            const auto path = ring.begin() + static_cast<std::ptrdiff_t>(m * Ls);
            std::rotate_copy(path, path + static_cast<std::ptrdiff_t>(oldest), path + L, lags.begin());
            const double v = step_value(lags, L, T + h - 1) + shock;  // from x[t - L .. t - 1]
            if (range.holds(v)) {
                path[static_cast<std::ptrdiff_t>(oldest)] = v;  // local time L + h - 1 takes the oldest lag's slot
                values[m] = v;
            } else {
                side[m] = static_cast<signed char>(range.side(v, lags.back()));
                values[m] = side[m] * kInf;
                ++diverged;
            }
        }

        ForecastStep s;
        s.diverged = diverged;
        if (h <= d) {
            s.mean = exact_means[static_cast<std::size_t>(h - 1)];
        } else if (diverged == 0) {
            double sum = 0.0;
            for (const double x : values) sum += x;
            s.mean = sum / static_cast<double>(M);
        }
        const std::vector<double> q = select_quantiles(values, kStepQuantiles);
        s.lower95 = q[0];
        s.lower80 = q[1];
        s.median = q[2];
        s.upper80 = q[3];
        s.upper95 = q[4];
        out.steps.push_back(s);
        out.diverged_paths = diverged;
        if (progress && !progress(h, H) && h < H) {
            out.cancelled = true;
            break;
        }
    }
    return out;
}

}  // namespace gorva
