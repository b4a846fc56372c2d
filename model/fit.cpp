#include "model/fit.hpp"

#include <algorithm>
#include <cmath>

#include "model/least_squares.hpp"
#include "numeric/stats.hpp"
#include "run/error.hpp"

namespace gorva {

ModelBounds bounds_from_chromosome(std::span<const double> series, std::span<const int> genes,
                                   std::span<const int> sort_order, int n) {
    ModelBounds out;
    int K = 0;
    for (int h = 0; h < n; ++h) {
        if (genes[h] < 1) continue;
        out.bounds[K] = series[sort_order[h]];
        // Bound K >= 1 ends regime K - 1 at its position; the last regime ends at n - 1 below.
        if (K >= 1) out.threshold_positions[K - 1] = h;
        ++K;
    }
    out.n_regimes = K - 1;
    if (out.n_regimes >= 1) out.threshold_positions[out.n_regimes - 1] = n - 1;
    return out;
}

ModelBounds bounds_from_user_thresholds(std::span<const double> sorted_series, int k, const RegimeBounds& bounds,
                                        int n) {
    ModelBounds out;
    out.bounds = bounds;
    for (int j = 1; j <= k; ++j) {
        int position = 0;
        for (int h = 0; h < n; ++h)
            if (sorted_series[h] == bounds[j]) position = h;
        if (position == 0) throw RunError("Element of series do not exist");
        out.threshold_positions[j - 1] = position;
    }
    out.n_regimes = k + 1;
    out.threshold_positions[out.n_regimes - 1] = n - 1;
    return out;
}

namespace {

// The first regime i with r_i <= z <= r_{i+1}; a value equal to a threshold goes to the lower
// regime. Bounds that hold the whole sample always give one.
int regime_of(double z, const RegimeBounds& r, int R) {
    for (int i = 0; i < R; ++i)
        if (r[i] <= z && z <= r[i + 1]) return i;
    return R - 1;
}

}  // namespace

FitResult fit_threshold_model(Context& ctx, std::span<const double> series, const ModelBounds& bounds) {
    const ModelParameters& mp = ctx.model();
    const int n = mp.n_observations;
    const int p_max = mp.max_ar_order;
    const int d = mp.delay;
    const int R = bounds.n_regimes;
    const int K = R + 1;
    const RegimeBounds& r = bounds.bounds;

    if (ctx.sample_start < p_max) ctx.sample_start = p_max;
    const int first_t = std::max(ctx.sample_start, d);
    const int expected_rows = n - first_t;

    // Storage sized for the largest order; the user road may bring more regimes than max_regimes.
    const int u = (p_max + 1) * (std::max(mp.max_regimes, R) + 1);
    dmatrix design(0, n, 0, u);
    dvector y(0, n);
    dmatrix reduced(0, n, 0, u);
    dvector beta(0, u);
    dmatrix inverse(0, u, 0, u);
    ivector column_used(0, u);
    RegimeBounds hinge{};  // max(z - r_m, 0) of the current row

    FitResult fit;
    fit.model = bounds;
    fit.first_t = first_t;
    if (R < 1) return fit;  // no bounds at all: nothing to fit

    double best_aic = 3.37e38;
    int best_order = 0;
    std::vector<double> best(static_cast<std::size_t>((p_max + 1) * K), 0.0);

    for (int p = 1; p <= p_max; ++p) {
        const int columns = (p + 1) * K;
        std::fill(fit.regime_counts.begin(), fit.regime_counts.begin() + R, 0);
        int rows = 0;
        for (int t = first_t; t < n; ++t, ++rows) {
            const double z = series[t - d];
            const int regime = regime_of(z, r, R);
            ++fit.regime_counts[regime];
            for (int m = 0; m < R; ++m) hinge[m] = positive_part(z, r[m]);
            auto row = design[rows];
            if (mp.constant_option <= 1) {
                row[0] = 1.0;
                for (int m = 0; m < R; ++m) row[1 + m] = hinge[m];
            } else {
                row[0] = 0.0;
                for (int m = 0; m < R; ++m) row[1 + m] = m == regime ? 1.0 : 0.0;
            }
            for (int k = 1; k <= p; ++k) {
                const double lag = series[t - k];
                row[k * K] = lag;
                for (int m = 0; m < R; ++m) row[k * K + 1 + m] = hinge[m] * lag;
            }
            y[rows] = series[t];
        }

        const int built_columns = rows > 0 ? columns : 0;
        if (built_columns != columns) {
            ctx.message("Column of xmat less of ntp");
            return fit;
        }
        if (rows != expected_rows) {
            ctx.message("Number of effective observation its non OK");
            return fit;
        }
        for (int i = 0; i < R; ++i)
            if (fit.regime_counts[i] < mp.min_obs) return fit;

        // Block 0 by constant option; every lag column is used.
        for (int c = 0; c < columns; ++c) {
            const bool block0 = c < K;
            const bool used = !block0 || (mp.constant_option == 1 && c == 0) || (mp.constant_option == 2 && c >= 1);
            column_used[c] = used ? 1 : 0;
        }
        int n_used = 0;
        for (int c = 0; c < columns; ++c) {
            if (!column_used[c]) continue;
            for (int row = 0; row < rows; ++row) reduced[row][n_used] = design[row][c];
            ++n_used;
        }
        if (least_squares(reduced, y, rows, n_used, beta, inverse) == 0) return fit;

        std::vector<double> a(static_cast<std::size_t>((p_max + 1) * K), 0.0);
        for (int c = 0, next = 0; c < columns; ++c)
            if (column_used[c]) a[c] = beta[next++];

        double ssr = 0.0;
        for (int row = 0; row < rows; ++row) {
            double fitted = 0.0;
            for (int c = 0; c < columns; ++c) fitted += a[c] * design[row][c];
            const double e = y[row] - fitted;
            ssr += e * e;
        }
        const double aic = ssr == 0.0 ? 0.0 : rows * std::log(ssr / rows) + 2.0 * columns;

        if (aic < best_aic) {
            best_aic = aic;
            best_order = p;
            best = a;
        } else if (ctx.ga().criterion == 1) {
            break;
        }
    }
    if (best_order == 0) return fit;  // no order gave a finite criterion

    const int p = best_order;
    fit.order = p;
    fit.aic = best_aic;
    fit.n_eff = expected_rows;
    fit.coefficients_vector = best;
    fit.coefficients = dmatrix(0, R - 1, 0, 2 * p_max + 1);
    const std::vector<double>& a = fit.coefficients_vector;
    for (int i = 0; i < R; ++i) {
        auto row = fit.coefficients[i];
        if (mp.constant_option <= 1) {
            double hinge = 0.0, slope = 0.0;
            for (int m = 0; m <= i; ++m) hinge += a[1 + m] * r[m];
            for (int m = 0; m <= i; ++m) slope += a[1 + m];
            row[0] = a[0] - hinge;
            row[p + 1] = slope;
        } else {
            row[0] = a[1 + i];
            row[p + 1] = 0.0;
        }
        for (int k = 1; k <= p; ++k) {
            const int q = k * K;
            double hinge = 0.0, slope = 0.0;
            for (int m = 0; m <= i; ++m) hinge += a[q + 1 + m] * r[m];
            for (int m = 0; m <= i; ++m) slope += a[q + 1 + m];
            row[k] = a[q] - hinge;
            row[p + 1 + k] = slope;
        }
    }
    fit.fitted = true;
    return fit;
}

}  // namespace gorva
