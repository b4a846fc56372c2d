#include "model/forecast.hpp"

#include <algorithm>
#include <cmath>

#include "model/regime_rules.hpp"
#include "model/statistics_random.hpp"

namespace gorva {

double sorted_quantile(std::span<const double> ascending, double q) {
    const double h = (static_cast<double>(ascending.size()) - 1.0) * q;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= ascending.size()) return ascending[lo];
    return ascending[lo] + (h - static_cast<double>(lo)) * (ascending[lo + 1] - ascending[lo]);
}

Forecast forecast_model(const OneStepModel& model, std::span<const double> series,
                        std::span<const double> residuals, const ForecastInput& in) {
    const int T = static_cast<int>(series.size());
    const int H = in.horizon;
    const int M = in.paths;
    const int d = model.delay;
    const int p = model.order;
    const auto step_value = [&](std::span<const double> x, int t) {
        const double z = x[t - d];
        const int i = regime_by_threshold(z, model.thresholds, model.n_regimes);
        return one_step_prediction(model.coefficients, i, p, z, x, t);
    };

    Forecast out;
    out.origin = T;
    out.paths = M;
    out.steps.resize(static_cast<std::size_t>(H));

    // Exact conditional means while the threshold variable is observed.
    std::vector<double> extended(series.begin(), series.end());
    for (int h = 1; h <= std::min(d, H); ++h) {
        extended.push_back(step_value(extended, T + h - 1));
        out.steps[h - 1].mean = extended.back();
    }

    // Centred residuals as shocks.
    double shock_mean = 0.0;
    for (const double e : residuals) shock_mean += e;
    shock_mean /= static_cast<double>(residuals.size());
    std::vector<double> shocks(residuals.begin(), residuals.end());
    for (double& e : shocks) e -= shock_mean;

    // Paths: the last L observations, then H simulated values; values[h][path].
    const int L = std::max(p, d);
    std::mt19937_64 rng = statistics_generator(in.seed, RandomStream::Forecast);
    std::vector<std::vector<double>> values(static_cast<std::size_t>(H), std::vector<double>(static_cast<std::size_t>(M)));
    std::vector<double> path(static_cast<std::size_t>(L + H));
    for (int m = 0; m < M; ++m) {
        std::copy(series.end() - L, series.end(), path.begin());
        for (int h = 1; h <= H; ++h) {
            const int t = L + h - 1;
            path[t] = step_value(path, t) + shocks[uniform_index(rng, shocks.size())];
            values[h - 1][m] = path[t];
        }
    }

    for (int h = 1; h <= H; ++h) {
        std::vector<double>& v = values[h - 1];
        ForecastStep& s = out.steps[h - 1];
        if (h > d) {
            double sum = 0.0;
            for (const double x : v) sum += x;
            s.mean = sum / M;
        }
        std::sort(v.begin(), v.end());
        s.lower80 = sorted_quantile(v, 0.10);
        s.upper80 = sorted_quantile(v, 0.90);
        s.lower95 = sorted_quantile(v, 0.025);
        s.upper95 = sorted_quantile(v, 0.975);
    }
    return out;
}

}  // namespace gorva
