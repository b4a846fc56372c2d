/*
 * Chooses the lag order of a threshold regression by AIC and turns the winner into a search
 * fitness. A fit prepares regimes, hinges and observations once, then for each order appends a
 * block of columns, extends the cross-products, inverts a copy and measures the residuals. An
 * ill-conditioned matrix sends that order to a QR solve on the rows instead. All steps share the
 * workspace buffers, so a workspace serves one fit at a time. The fitness call reads the stored
 * result and must follow a successful fit with the same series, bounds and threshold source.
 */
#include "model/fast_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model/aic.hpp"
#include "model/design.hpp"
#include "model/least_squares.hpp"
#include "model/one_step.hpp"
#include "model/regime_rules.hpp"
#include "model/threshold_source.hpp"
#include "numeric/stats.hpp"

namespace gorva {

// Returns 1 with the inverse in place of `a`, or 0 with `a` partly reduced and no longer usable.
// Each step takes the largest entry among unused rows and columns as pivot, moves it to the
// diagonal by a row swap and records the move, which the last loop undoes on the columns.
int gauss_jordan_invert_flat(double* a, int n, int* scratch) {
    int* pivot_row = scratch;
    int* pivot_col = scratch + n;
    int* used = scratch + 2 * n;
    std::fill(used, used + n, 0);
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int prow = -1, pcol = -1;
        for (int j = 0; j < n; ++j) {
            if (used[j] == 1) continue;
            const double* row = a + static_cast<std::size_t>(j) * n;
            for (int k = 0; k < n; ++k) {
                if (used[k] != 0) continue;
                // The comparison accepts equality, so among equal entries the last one scanned
                // wins; changing it to a strict test could pick other pivots and alter the last
                // bits. An all-zero remainder still selects a pivot, which the zero test below
                // rejects.
                if (std::fabs(row[k]) >= big) {
                    big = std::fabs(row[k]);
                    prow = j;
                    pcol = k;
                }
            }
        }
        // NaN entries fail every comparison, so a remainder made up of them ends here.
        if (pcol < 0) return 0;
        ++used[pcol];
        double* pivot = a + static_cast<std::size_t>(pcol) * n;
        if (prow != pcol) {
            double* other = a + static_cast<std::size_t>(prow) * n;
            for (int l = 0; l < n; ++l) std::swap(other[l], pivot[l]);
        }
        pivot_row[i] = prow;
        pivot_col[i] = pcol;
        if (pivot[pcol] == 0.0) return 0;
        const double pinv = 1.0 / pivot[pcol];
        // Writing 1 before scaling lets the slot receive its entry of the inverse, without a
        // second matrix: a pivot of 4 becomes 1, then 0.25.
        pivot[pcol] = 1.0;
        for (int l = 0; l < n; ++l) pivot[l] *= pinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == pcol) continue;
            double* row = a + static_cast<std::size_t>(ll) * n;
            // The factor is saved before its slot is cleared; the subtraction then leaves -d times
            // the scaled pivot there, which belongs to the inverse.
            const double d = row[pcol];
            row[pcol] = 0.0;
            for (int l = 0; l < n; ++l) row[l] = row[l] - d * pivot[l];
        }
    }
    // The swaps are undone last to first, because later ones were made on top of earlier ones.
    for (int l = n - 1; l >= 0; --l) {
        if (pivot_row[l] == pivot_col[l]) continue;
        for (int k = 0; k < n; ++k) {
            double* row = a + static_cast<std::size_t>(k) * n;
            std::swap(row[pivot_row[l]], row[pivot_col[l]]);
        }
    }
    return 1;
}

namespace {

// acc[i] += xrow[i] * xj for i = 0..count-1: separate sums, each in its own order, so wider
// vectors give the same doubles. Built for AVX2 too where the processor has it.
__attribute__((target_clones("avx2", "default"))) void accumulate(double* acc, const double* xrow, double xj,
                                                                     int count) {
    for (int i = 0; i < count; ++i) acc[i] += xrow[i] * xj;
}

}  // namespace

// Each size builds on the ones before it, so the members must stay declared in this order. Four
// regimes and order 3 give k_max_ = 5 and u_max_ = 20. The clamps to 1 keep the buffers from being
// empty for zero or negative arguments.
FitWorkspace::FitWorkspace(int n, int p_max, int max_regimes)
    : n_max_(std::max(n, 1)),
      p_max_(std::max(p_max, 1)),
      k_max_(std::max(max_regimes, 1) + 1),
      u_max_((p_max_ + 1) * k_max_),
      xr_(static_cast<std::size_t>(n_max_) * u_max_),
      border_(static_cast<std::size_t>(2 * k_max_) * (u_max_ + 1)),  // block 0 and block 1 at order 1
      y_(static_cast<std::size_t>(n_max_)),
      xtx_(static_cast<std::size_t>(u_max_) * u_max_),
      xty_(static_cast<std::size_t>(u_max_)),
      inverse_(static_cast<std::size_t>(u_max_) * u_max_),
      pivot_scratch_(static_cast<std::size_t>(3 * u_max_)),
      beta_(static_cast<std::size_t>(u_max_)),
      used_(static_cast<std::size_t>(u_max_)),
      regime_(static_cast<std::size_t>(n_max_)),
      hinge_(static_cast<std::size_t>(n_max_) * k_max_) {
    // Index bounds are inclusive: rows 0 to max_regimes - 1, and 2p + 2 columns for the largest
    // order.
    result_.coefficients = dmatrix(0, k_max_ - 2, 0, 2 * p_max_ + 1);
    // Reserving the largest sizes here lets the assignments in fit reuse the memory.
    result_.coefficients_vector.reserve(static_cast<std::size_t>(u_max_));
    result_.used_columns.reserve(static_cast<std::size_t>(u_max_));
    result_.cross_products_inverse.reserve(static_cast<std::size_t>(u_max_) * u_max_);
}

// Needs n, p_max and the regime count within the constructor's limits, since no buffer grows here.
// first_t must be at least both p_max and the delay, or the lags would be read before the start of
// the series. On rejection the order stays 0 and the coefficient table may still hold an earlier
// fit.
const FitResult& FitWorkspace::fit(std::span<const double> series, const ModelBounds& bounds, const FitInput& in,
                                   std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const int n = in.n;
    const int p_max = in.p_max;
    const int d = in.delay;
    const int R = bounds.n_regimes;
    const int K = R + 1;
    const RegimeBounds& r = bounds.bounds;
    const bool hinge_constant = in.constant_option != ConstantOption::Distinct;
    const int first_t = in.first_t;
    const int expected_rows = n - first_t;

    FitResult& fit = result_;
    fit.rejection = FitRejection::None;
    fit.n_regimes = R;
    fit.first_t = first_t;
    fit.order = 0;
    fit.n_eff = 0;
    fit.aic = 0.0;
    fit.regime_counts.fill(0);
    fit.coefficients_vector.clear();
    fit.used_columns.clear();
    fit.cross_products_inverse.clear();
    if (R < 1) {
        fit.rejection = FitRejection::NoBounds;
        return fit;
    }
    if (p_max < 1) {  // no order to try
        fit.rejection = FitRejection::NoOrder;
        return fit;
    }

    // Rows, regimes and hinges do not depend on the order.
    const int rows = std::max(expected_rows, 0);
    // Row 0 is time first_t: n = 100 and first_t = 5 give 95 rows, t = 5 to 99. Hinges are stored
    // K apart although R are filled, and later reads use the same step.
    for (int row = 0; row < rows; ++row) {
        const int t = first_t + row;
        const double z = source[t - d];
        const int regime = regime_by_value(z, r, R);
        regime_[row] = regime;
        ++fit.regime_counts[regime];
        double* h = hinge_.data() + static_cast<std::size_t>(row) * K;
        for (int m = 0; m < R; ++m) h[m] = positive_part(z, r[m]);
        y_[row] = series[t];
    }
    if (rows <= 0) {
        fit.rejection = FitRejection::EmptySample;
        return fit;
    }
    // One regime below min_obs rejects the whole model, before any matrix work is spent on it.
    for (int i = 0; i < R; ++i)
        if (fit.regime_counts[i] < in.min_obs) {
            fit.rejection = FitRejection::RegimeTooSmall;
            return fit;
        }

    // Used columns of block 0, then every lag column.
    int n0 = 0;
    // used_ maps a compact column to its design column. With R = 2, Unique keeps column 0 and n0
    // is 1, while Distinct keeps the dummies 1 and 2 and n0 is 2.
    for (int c = 0; c < K; ++c) {
        if (design_column_used(c, K, in.constant_option)) used_[n0++] = c;
    }
    // Rows are u_max_ apart whatever the order, so a new block is appended without moving the
    // earlier columns.
    const auto cell = [&](int row, int j) -> double& { return xr_[static_cast<std::size_t>(row) * u_max_ + j]; };
    for (int j = 0; j < n0; ++j) {
        const int c = used_[j];
        for (int row = 0; row < rows; ++row) {
            const double* h = hinge_.data() + static_cast<std::size_t>(row) * K;
            if (hinge_constant)
                cell(row, j) = c == 0 ? 1.0 : h[c - 1];
            else
                cell(row, j) = c - 1 == regime_[row] ? 1.0 : 0.0;
        }
    }

    double best_aic = kAicStart;
    int best_order = 0;
    int built = 0;  // columns whose cross-products are known
    for (int p = 1; p <= p_max; ++p) {
        // `columns` counts the whole design and goes to the AIC, while `nu` counts the columns
        // solved for. Unique with R = 2 and p = 2 has 9 and 7.
        const int columns = (p + 1) * K;
        const int nu = n0 + p * K;
        // Block p: the lag, then each hinge times the lag.
        for (int m = 0; m < K; ++m) {
            // In that example block 2 starts at compact column 1 + 3 = 4, which maps to design
            // column 6.
            used_[n0 + (p - 1) * K + m] = p * K + m;
            const int j = n0 + (p - 1) * K + m;
            for (int row = 0; row < rows; ++row) {
                const double lag = series[first_t + row - p];
                cell(row, j) = m == 0 ? lag : hinge_[static_cast<std::size_t>(row) * K + (m - 1)] * lag;
            }
        }
        // The new border of X'X and X'y, each entry summed over the rows in order. The sums of
        // one row go to separate accumulators, so they proceed side by side.
        const std::size_t stride = static_cast<std::size_t>(u_max_) + 1;
        // Order 1 clears n0 + K accumulators because block 0 is new as well; later orders clear K.
        std::fill(border_.begin(), border_.begin() + static_cast<std::ptrdiff_t>((nu - built) * stride), 0.0);
        for (int row = 0; row < rows; ++row) {
            const double* xrow = xr_.data() + static_cast<std::size_t>(row) * u_max_;
            const double yr = y_[row];
            for (int j = built; j < nu; ++j) {
                const double xj = xrow[j];
                double* acc = border_.data() + static_cast<std::size_t>(j - built) * stride;
                // Column j is multiplied with columns 0 to j, covering its part of one triangle;
                // slot u_max_ lies past the largest column index and holds the sum with y.
                accumulate(acc, xrow, xj, j + 1);
                acc[u_max_] += xj * yr;
            }
        }
        for (int j = built; j < nu; ++j) {
            const double* acc = border_.data() + static_cast<std::size_t>(j - built) * stride;
            for (int i = 0; i <= j; ++i) {
                xtx_[static_cast<std::size_t>(i) * u_max_ + j] = acc[i];
                xtx_[static_cast<std::size_t>(j) * u_max_ + i] = acc[i];
            }
            xty_[j] = acc[u_max_];
        }
        built = nu;

        // The inversion destroys its input, and the cross-products are needed for the next order,
        // so it works on a copy. The copy is packed nu apart, as the routine expects.
        for (int i = 0; i < nu; ++i)
            std::memcpy(inverse_.data() + static_cast<std::size_t>(i) * nu, xtx_.data() + static_cast<std::size_t>(i) * u_max_,
                        sizeof(double) * static_cast<std::size_t>(nu));
        if (gauss_jordan_invert_flat(inverse_.data(), nu, pivot_scratch_.data()) == 0) {
            // A singular matrix at any order rejects the whole fit, even if a lower order had
            // already given a valid AIC.
            fit.rejection = FitRejection::Singular;
            return fit;
        }
        if (ill_conditioned(scaled_condition(xtx_.data(), static_cast<std::size_t>(u_max_), inverse_.data(),
                                             static_cast<std::size_t>(nu), nu))) {
            // The plain fit's fallback on the same design: the same doubles.
            if (!stable_solve(rows, nu)) {
                fit.rejection = FitRejection::Singular;
                return fit;
            }
        } else {
            // Solves the normal equations: beta is the inverse of X'X times X'y.
            for (int i = 0; i < nu; ++i) {
                const double* row = inverse_.data() + static_cast<std::size_t>(i) * nu;
                double sum = 0.0;
                for (int j = 0; j < nu; ++j) sum += row[j] * xty_[j];
                beta_[i] = sum;
            }
        }

        // Residual sum of squares over the used columns, each fitted value added in design order.
        double ssr = 0.0;
        for (int row = 0; row < rows; ++row) {
            const double* xrow = xr_.data() + static_cast<std::size_t>(row) * u_max_;
            double fitted = 0.0;
            for (int i = 0; i < nu; ++i) fitted += beta_[i] * xrow[i];
            const double e = y_[row] - fitted;
            ssr += e * e;
        }
        const double aic = order_aic(ssr, rows, columns);

        // The strict test keeps the lower order on a tie. A NaN AIC also fails it and counts as no
        // improvement.
        if (aic < best_aic) {
            best_aic = aic;
            best_order = p;
            fit.coefficients_vector.assign(static_cast<std::size_t>((p_max + 1) * K), 0.0);
            // Compact coefficients are scattered to their design columns and the rest stay zero:
            // with Unique and R = 2, beta_[1] goes to entry 3, the plain first lag.
            for (int i = 0; i < nu; ++i) fit.coefficients_vector[used_[i]] = beta_[i];
            fit.used_columns.assign(used_.begin(), used_.begin() + nu);
            fit.cross_products_inverse.assign(inverse_.begin(), inverse_.begin() + static_cast<std::size_t>(nu) * nu);
        } else if (in.criterion == Criterion::Relative) {
            // The relative criterion stops at the first order that fails to improve; otherwise all
            // orders up to p_max are tried.
            break;
        }
    }
    // Reached when no order's AIC fell below the starting value.
    if (best_order == 0) {
        fit.rejection = FitRejection::NoOrder;
        return fit;
    }
    fit.order = best_order;
    fit.aic = best_aic;
    fit.n_eff = expected_rows;
    fill_coefficient_table(fit.coefficients, fit.coefficients_vector, r, R, best_order, in.constant_option);
    return fit;
}

// Solves from the rows themselves, not from X'X, whose condition number is the square of the
// design's. beta_ and inverse_ are handed over as outputs, so the caller continues as after the
// normal solve.
bool FitWorkspace::stable_solve(int rows, int nu) {
    // The solver takes the design column after column, so it is transposed into a copy; xr_ must
    // survive for the residual sum and later orders.
    std::vector<double> x(static_cast<std::size_t>(rows) * nu);
    for (int j = 0; j < nu; ++j)
        for (int row = 0; row < rows; ++row)
            x[static_cast<std::size_t>(j) * rows + row] = xr_[static_cast<std::size_t>(row) * u_max_ + j];
    return householder_least_squares(x, std::span<const double>(y_).first(static_cast<std::size_t>(rows)), rows, nu,
                                      std::span<double>(beta_).first(static_cast<std::size_t>(nu)),
                                      std::span<double>(inverse_).first(static_cast<std::size_t>(nu) * nu)) == 1;
}

// Reads the coefficients and order left by fit; a rejected fit leaves order 0 and nothing
// meaningful to rate.
std::optional<double> FitWorkspace::fitness(std::span<const double> series, const ModelBounds& bounds,
                                            const AssessInput& in, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const FitResult& fit = result_;
    const int n = in.n;
    const int t0 = in.t0;
    const int H = in.n_predictions;
    const OneStepModel model{fit.coefficients, fit.n_regimes, fit.order, in.delay, bounds.thresholds(), source,
                             in.first_source};

    if (in.fitness_kind == FitnessKind::Mse) {
        if (H == 0) return std::nullopt;
        double sum = 0.0;
        // The held-out values follow the sample, at times n to n + H - 1, so the series must reach
        // that far.
        for (int s = 0; s < H; ++s) {
            const int t = n + s;
            const double e = series[t] - predict_at(model, series, source, t);
            sum += e * e;
        }
        return std::exp(-(1.0 + sum / H));
    }

    // Residual variance over x[0..n-1] as in_sample_predictions sums it (leading zeros included).
    const int s = model.first_predicted(t0);
    double sum = 0.0;
    for (int t = 0; t < n; ++t) {
        double e = 0.0;
        if (t >= s) {
            e = series[t] - predict_at(model, series, source, t);
        } else {
            // Exactly 0 for a finite value, but NaN for a NaN or infinite one, which then carries
            // into the sum.
            e = series[t] - series[t];
        }
        sum += e * e;
    }
    // The sum runs over all n times but is divided by n - t0, the size of the effective sample,
    // which also scales the AIC below.
    const double v = sum / (n - t0);
    const int n_nonzero = count_nonzero(std::span<const double>(fit.coefficients_vector)
                                            .first(static_cast<std::size_t>((fit.order + 1) * fit.n_bounds())));
    const int n_eff = n - t0;
    const double aic = n_eff * std::log(v) + 2 * n_nonzero;
    const double naic = aic / n_eff;
    // Lower AIC gives higher fitness; the steps above keep the order of operations, on which
    // bit-equal results depend.
    return std::exp(-naic / in.adjusting_constant);
}

}  // namespace gorva
