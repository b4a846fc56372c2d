/*
 * Estimates one candidate model by building a design matrix for each order, solving it by least
 * squares and keeping the best order by AIC. Each order overwrites the same matrices, so what the
 * winner needs is copied into the result as soon as it takes the lead. The kept vector is then
 * rewritten as a per-regime table. A rejected fit returns early with its reason set, so the caller
 * must test that before reading coefficients.
 */
#include "model/fit.hpp"

#include <algorithm>
#include <cmath>

#include "model/aic.hpp"
#include "model/design.hpp"
#include "model/least_squares.hpp"
#include "model/regime_rules.hpp"
#include "model/threshold_source.hpp"
#include "numeric/stats.hpp"

namespace gorva {

// FitRejection::None also reaches the default, so nullptr does not tell a successful fit from a
// silent rejection.
const char* rejection_message(FitRejection r) {
    switch (r) {
        case FitRejection::EmptySample: return "Column of xmat less of ntp";
        case FitRejection::RowCount: return "Number of effective observation its non OK";
        default: return nullptr;
    }
}

// In regime i the hinges 0..i are open, and each a (z - r_m) splits into -a r_m for the intercept
// and a for the slope. With block entries 0.5, 0.2, -0.3 and r = -1, 1, regime 1 gets intercept
// 0.5 - (-0.2 - 0.3) = 1.0 and slope -0.1; at z = 2 both forms give 0.8.
void fill_coefficient_table(dmatrix& table, std::span<const double> a, const RegimeBounds& r, int R, int p,
                            ConstantOption constant_option) {
    const int K = R + 1;
    for (int i = 0; i < R; ++i) {
        auto row = table[i];
        if (constant_option != ConstantOption::Distinct) {
            double hinge_sum = 0.0, slope = 0.0;
            for (int m = 0; m <= i; ++m) hinge_sum += a[1 + m] * r[m];
            for (int m = 0; m <= i; ++m) slope += a[1 + m];
            row[0] = a[0] - hinge_sum;
            row[p + 1] = slope;
        } else {
            row[0] = a[1 + i];
            // Zeroed so that the slope column exists under every option and the lag slopes keep
            // their place from p + 2 on.
            row[p + 1] = 0.0;
        }
        for (int k = 1; k <= p; ++k) {
            const int q = k * K;
            double hinge_sum = 0.0, slope = 0.0;
            for (int m = 0; m <= i; ++m) hinge_sum += a[q + 1 + m] * r[m];
            for (int m = 0; m <= i; ++m) slope += a[q + 1 + m];
            row[k] = a[q] - hinge_sum;
            row[p + 1 + k] = slope;
        }
    }
}

FitResult fit_threshold_model(std::span<const double> series, const ModelBounds& bounds, const FitInput& in,
                              std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const int n = in.n;
    const int p_max = in.p_max;
    const int d = in.delay;
    const int R = bounds.n_regimes;
    const int K = R + 1;
    const RegimeBounds& r = bounds.bounds;

    const int first_t = in.first_t;
    const int expected_rows = n - first_t;

    FitResult fit;
    fit.n_regimes = R;
    fit.first_t = first_t;
    if (R < 1) {
        fit.rejection = FitRejection::NoBounds;
        return fit;
    }

    // Storage sized for the largest order.
    const int u = (p_max + 1) * K;
    // Bounds are inclusive on both ends.
    dmatrix design(0, n, 0, u);
    dvector y(0, n);
    dmatrix reduced(0, n, 0, u);
    dvector beta(0, u);
    dmatrix inverse(0, u, 0, u);
    ivector column_used(0, u);

    double best_aic = kAicStart;
    int best_order = 0;
    std::vector<double> best(static_cast<std::size_t>((p_max + 1) * K), 0.0);

    for (int p = 1; p <= p_max; ++p) {
        const int columns = (p + 1) * K;
        // The rows are counted again for each order, so without this reset the counts would add up
        // across orders.
        std::fill(fit.regime_counts.begin(), fit.regime_counts.begin() + R, 0);
        int rows = 0;
        // first_t does not depend on p, so the AICs of all orders rest on the same rows. source[t
        // - d] needs first_t >= d.
        for (int t = first_t; t < n; ++t, ++rows) {
            const double z = source[t - d];
            const int regime = regime_by_value(z, r, R);
            ++fit.regime_counts[regime];
            const std::span<double> row(design[rows].data(), static_cast<std::size_t>(columns));
            fill_design_row_with_z(row, series, t, z, regime, p, r, R, in.constant_option);
            y[rows] = series[t];
        }

        if (rows <= 0) {
            fit.rejection = FitRejection::EmptySample;
            return fit;
        }
        if (rows != expected_rows) {
            fit.rejection = FitRejection::RowCount;
            return fit;
        }
        for (int i = 0; i < R; ++i)
            if (fit.regime_counts[i] < in.min_obs) {
                fit.rejection = FitRejection::RegimeTooSmall;
                return fit;
            }

        // Block 0 by constant option; every lag column is used.
        for (int c = 0; c < columns; ++c) column_used[c] = design_column_used(c, K, in.constant_option) ? 1 : 0;
        // Packs the used columns to the left. If only column 0 is dropped, design column 1 becomes
        // reduced column 0, and beta[0] later goes back to a[1].
        int n_used = 0;
        for (int c = 0; c < columns; ++c) {
            if (!column_used[c]) continue;
            for (int row = 0; row < rows; ++row) reduced[row][n_used] = design[row][c];
            ++n_used;
        }
        // A singular matrix rejects the whole candidate, even when a lower order has already been
        // solved.
        if (least_squares(reduced, y, rows, n_used, beta, inverse) == 0) {
            fit.rejection = FitRejection::Singular;
            return fit;
        }

        // Unused columns stay 0, so the fitted values can be summed over the full design.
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
        const double aic = order_aic(ssr, rows, columns);

        // Strictly lower, so a tie keeps the smaller order, and a not-a-number AIC is not chosen.
        // For AICs 10, 8, 9, 7, all below the start value, Relative stops at order 3 and keeps 2;
        // otherwise the search goes on and keeps 4.
        if (aic < best_aic) {
            best_aic = aic;
            best_order = p;
            best = a;
            fit.used_columns.clear();
            for (int c = 0; c < columns; ++c)
                if (column_used[c]) fit.used_columns.push_back(c);
            fit.cross_products_inverse.resize(static_cast<std::size_t>(n_used) * n_used);
            for (int i = 0; i < n_used; ++i)
                for (int j = 0; j < n_used; ++j)
                    fit.cross_products_inverse[static_cast<std::size_t>(i) * n_used + j] = inverse[i][j];
        } else if (in.criterion == Criterion::Relative) {
            break;
        }
    }
    if (best_order == 0) {
        fit.rejection = FitRejection::NoOrder;
        return fit;
    }

    const int p = best_order;
    fit.order = p;
    fit.aic = best_aic;
    fit.n_eff = expected_rows;
    fit.coefficients_vector = best;
    fit.coefficients = dmatrix(0, R - 1, 0, 2 * p_max + 1);
    // The slopes start at column p + 1 of the chosen order, not p_max + 1, so the table must be
    // read with fit.order.
    fill_coefficient_table(fit.coefficients, fit.coefficients_vector, r, R, p, in.constant_option);
    return fit;
}

}  // namespace gorva
