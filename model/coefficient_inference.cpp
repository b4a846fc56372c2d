/*
 * Turns a fitted threshold model into the uncertainty of its table entries and thresholds. One
 * half starts from a finished fit: it rebuilds each design row to recover the residuals, then
 * combines the fit's inverse cross-products with the weights that express a table entry in the
 * design columns. The other half solves a fit from scratch at given bounds and order, and the
 * profile intervals repeat that solve for each candidate value of a threshold. Both halves work on
 * the used columns only, so positions in k-sized vectors and matrices are indexes into the list of
 * used columns, not design column numbers.
 */
#include "model/threshold_source.hpp"
#include "model/coefficient_inference.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/design.hpp"
#include "model/least_squares.hpp"
#include "model/regime_rules.hpp"
#include "numeric/student_t.hpp"

namespace gorva {

namespace {

// Derivatives of one table entry in the design columns (a) and in the thresholds r_1..r_{R-1}.
struct EntryGradient {
    // One weight per design column, (p + 1) * K of them, including columns the constant option
    // leaves out; used_weights narrows them down.
    std::vector<double> a;
    // Element m - 1 belongs to r_m. The sample minimum r_0 has no element, because it is not an
    // estimated parameter.
    std::vector<double> r;
};

// Entry `col` of row i: c (0), b_k (k), s (p + 1), g_k (p + 1 + k).
EntryGradient entry_gradient(int i, int col, int p, int R, const RegimeBounds& r, std::span<const double> a,
                             ConstantOption option) {
    // Each block of K columns belongs to one lag (block 0 to the constant): first the plain term,
    // then R hinges, one for each of r_0..r_{R-1}.
    const int K = R + 1;
    EntryGradient g{std::vector<double>(static_cast<std::size_t>((p + 1) * K), 0.0),
                    std::vector<double>(static_cast<std::size_t>(R - 1), 0.0)};
    const bool level = col <= p;  // c or b_k; otherwise s or g_k
    // Level and slope entries of the same lag share a block. With p = 1 and R = 2, entry 3 (g_1)
    // gives block 3 - 2 = 1 and q = 3, so its hinges are columns 4 and 5.
    const int block = level ? col : col - (p + 1);
    const int q = block * K;
    // The regime constants are dummies here, so the thresholds do not enter them and g.r stays
    // zero; for s_i all weights stay zero, which later marks the entry as not estimated.
    if (block == 0 && option == ConstantOption::Distinct) {
        if (level) g.a[static_cast<std::size_t>(1 + i)] = 1.0;  // c_i is the dummy's coefficient; s_i is 0
        return g;
    }
    // In regime i the hinges 0..i are open, and a (z - r_m) splits into a z for the slope and -a
    // r_m for the level. With plain term 2, hinge coefficients 0.5 and 1, r_0 = 1 and r_1 = 3,
    // regime 1 has slope 1.5 and level 2 - 0.5 - 3 = -1.5; at z = 4 both forms give 4.5.
    if (level) {
        g.a[static_cast<std::size_t>(q)] = 1.0;
        for (int m = 0; m <= i; ++m) {
            g.a[static_cast<std::size_t>(q + 1 + m)] = -r[m];
            if (m >= 1) g.r[static_cast<std::size_t>(m - 1)] = -a[static_cast<std::size_t>(q + 1 + m)];
        }
    } else {
        for (int m = 0; m <= i; ++m) g.a[static_cast<std::size_t>(q + 1 + m)] = 1.0;
    }
    return g;
}

// u' M v for M row-major of size v.size().
double bilinear_form(std::span<const double> u, std::span<const double> M, std::span<const double> v) {
    // The size comes from v alone, so u must have at least as many elements and M at least k * k.
    const std::size_t k = v.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
        double row = 0.0;
        for (std::size_t j = 0; j < k; ++j) row += M[i * k + j] * v[j];
        sum += u[i] * row;
    }
    return sum;
}

double quadratic_form(std::span<const double> v, std::span<const double> M) { return bilinear_form(v, M, v); }

// The entry's weights on the used columns in `l`; false when the entry uses none (not estimated).
bool used_weights(const EntryGradient& g, const std::vector<int>& used, std::vector<double>& l) {
    // The return value is what separates an entry with no estimate from one whose variance happens
    // to be small; callers skip the entry on false and so leave its table cells empty.
    bool estimated = false;
    for (std::size_t u = 0; u < used.size(); ++u) {
        l[u] = g.a[static_cast<std::size_t>(used[u])];
        if (l[u] != 0.0) estimated = true;
    }
    return estimated;
}

StatisticsTable empty_table(int R, int p) {
    // Every cell starts without a value, so an entry that is skipped later needs no further
    // handling.
    return StatisticsTable(static_cast<std::size_t>(R),
                           std::vector<std::optional<double>>(static_cast<std::size_t>(2 * p + 2)));
}

}  // namespace

// Makes one pass over the rows for the SSR and J'J, then inverts J'J if the joint problem exists,
// and finally fills the tables entry by entry. `fit.cross_products_inverse` must be k by k,
// row-major and in the order of `fit.used_columns`, since the weights are laid out that way.
CoefficientInference coefficient_inference(std::span<const double> series, const ModelBounds& bounds,
                                           const FitResult& fit, const FitInput& in,
                                           std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const int R = fit.n_regimes;
    const int p = fit.order;
    const int K = R + 1;
    const int columns = (p + 1) * K;
    const int rows = fit.n_eff;
    const int d = in.delay;
    const RegimeBounds& r = bounds.bounds;
    const std::vector<int>& used = fit.used_columns;
    const int k = static_cast<int>(used.size());
    const std::span<const double> a = fit.coefficients_vector;
    // With Distinct the fitted value jumps at a threshold, so it has no derivative there to build
    // J from.
    const bool joint = in.constant_option != ConstantOption::Distinct;
    const int n_thresholds = R - 1;
    // The joint parameters are ordered with the k used coefficients first and the thresholds after
    // them; r_m sits at index k + m - 1 in J, J'J and the inverse.
    const int kJ = k + n_thresholds;

    CoefficientInference out;
    out.standard_errors = out.t_values = out.p_values = out.standard_errors_joint = empty_table(R, p);
    out.level_slope_covariance = StatisticsTable(static_cast<std::size_t>(R),
                                                 std::vector<std::optional<double>>(static_cast<std::size_t>(p + 1)));
    out.threshold_standard_errors.assign(static_cast<std::size_t>(n_thresholds), std::nullopt);

    // The design again, row by row: the residuals of the least-squares fit, and J'J of the joint problem.
    std::vector<double> full(static_cast<std::size_t>(columns));
    std::vector<double> J(static_cast<std::size_t>(kJ));
    std::vector<double> JtJ(static_cast<std::size_t>(kJ) * kJ, 0.0);
    double ssr = 0.0;
    for (int row = 0; row < rows; ++row) {
        const int t = fit.first_t + row;
        fill_design_row(full, series, source, t, d, p, r, R, in.constant_option);
        // The coefficient vector is indexed by design column, so the sum runs over all columns
        // rather than over `used`.
        double fitted = 0.0;
        for (int c = 0; c < columns; ++c) fitted += a[c] * full[c];
        const double e = series[t] - fitted;
        ssr += e * e;
        if (!joint) continue;
        for (int u = 0; u < k; ++u) J[u] = full[used[u]];
        const double z = source[t - d];
        for (int m = 1; m <= n_thresholds; ++m) {
            double derivative = 0.0;
            // The hinge's slope in r_m is -1 above the threshold and taken as 0 at it. A column's
            // remainder by K tells its hinge and the quotient its lag: with K = 3, column 5 has 5
            // % 3 = 2, hence r_1, and 5 / 3 = 1, hence x[t - 1].
            if (z > r[m])
                for (const int c : used)
                    if (c % K == 1 + m) derivative -= a[c] * (c < K ? 1.0 : series[t - c / K]);
            J[k + m - 1] = derivative;
        }
        for (int u = 0; u < kJ; ++u)
            for (int v = 0; v < kJ; ++v) JtJ[static_cast<std::size_t>(u) * kJ + v] += J[u] * J[v];
    }
    out.ssr = ssr;
    out.degrees_of_freedom = rows - k;
    // With no degrees of freedom left s^2 cannot be formed. The SSR is still reported, the entry
    // tables keep their shape with empty cells, and `covariance` has no rows at all.
    if (out.degrees_of_freedom <= 0) return out;
    const double s2 = ssr / out.degrees_of_freedom;

    // The joint covariance, when there is one.
    std::vector<double> joint_inverse;
    double sJ2 = 0.0;
    // The joint problem spends R - 1 more degrees of freedom, so it can be impossible while the
    // conditional one is not. In that case, or when J'J is singular, `joint_inverse` stays empty,
    // and that emptiness is the test used further down.
    if (joint && rows - kJ > 0) {
        // This matrix is indexed from 1, hence the shift by one when copying in and out; the
        // inverse replaces its contents.
        dmatrix A(1, kJ, 1, kJ);
        for (int u = 0; u < kJ; ++u)
            for (int v = 0; v < kJ; ++v) A[u + 1][v + 1] = JtJ[static_cast<std::size_t>(u) * kJ + v];
        if (gauss_jordan_invert(A, kJ) != 0) {
            joint_inverse.resize(static_cast<std::size_t>(kJ) * kJ);
            for (int u = 0; u < kJ; ++u)
                for (int v = 0; v < kJ; ++v) joint_inverse[static_cast<std::size_t>(u) * kJ + v] = A[u + 1][v + 1];
            out.joint_degrees_of_freedom = rows - kJ;
            sJ2 = ssr / out.joint_degrees_of_freedom;
            for (int m = 0; m < n_thresholds; ++m)
                out.threshold_standard_errors[static_cast<std::size_t>(m)] =
                    std::sqrt(sJ2 * joint_inverse[static_cast<std::size_t>(k + m) * kJ + (k + m)]);
        }
    }

    std::vector<double> l(static_cast<std::size_t>(k)), lJ(static_cast<std::size_t>(kJ));
    // Each estimated entry's weights on the used columns, for the covariance of every pair.
    const std::size_t n_entries = static_cast<std::size_t>(R) * static_cast<std::size_t>(2 * p + 2);
    // An element left empty marks an entry that is not estimated; the covariance loop at the end
    // relies on that.
    std::vector<std::vector<double>> weights(n_entries);
    for (int i = 0; i < R; ++i) {
        for (int col = 0; col <= 2 * p + 1; ++col) {
            const EntryGradient g = entry_gradient(i, col, p, R, r, a, in.constant_option);
            if (!used_weights(g, used, l)) continue;
            // Entries are numbered regime by regime: with p = 1 a regime has 4 entries, so entry 2
            // (s) of regime index 1 is number 1 * 4 + 2 = 6.
            weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(2 * p + 2) + static_cast<std::size_t>(col)] = l;
            const double se = std::sqrt(s2 * quadratic_form(l, fit.cross_products_inverse));
            const double t = fit.coefficients[i][col] / se;
            out.standard_errors[i][col] = se;
            out.t_values[i][col] = t;
            out.p_values[i][col] = student_t_two_sided_p(t, out.degrees_of_freedom);
            if (joint_inverse.empty()) continue;
            // The same weights on the coefficients, extended by the entry's derivatives in the
            // thresholds; the order must match that of J.
            for (int u = 0; u < k; ++u) lJ[u] = l[u];
            for (int m = 0; m < n_thresholds; ++m) lJ[k + m] = g.r[static_cast<std::size_t>(m)];
            out.standard_errors_joint[i][col] = std::sqrt(sJ2 * quadratic_form(lJ, joint_inverse));
        }
        // The level entries' covariance with their slopes.
        std::vector<double> l_slope(static_cast<std::size_t>(k));
        // The slope belonging to level entry `col` lies p + 1 columns further on. `l` can be
        // overwritten here because the weights needed later were copied into `weights`.
        for (int col = 0; col <= p; ++col) {
            const EntryGradient level = entry_gradient(i, col, p, R, r, a, in.constant_option);
            const EntryGradient slope = entry_gradient(i, col + p + 1, p, R, r, a, in.constant_option);
            bool level_estimated = false, slope_estimated = false;
            for (int u = 0; u < k; ++u) {
                l[u] = level.a[static_cast<std::size_t>(used[u])];
                l_slope[u] = slope.a[static_cast<std::size_t>(used[u])];
                level_estimated |= l[u] != 0.0;
                slope_estimated |= l_slope[u] != 0.0;
            }
            if (level_estimated && slope_estimated)
                out.level_slope_covariance[i][col] = s2 * bilinear_form(l, fit.cross_products_inverse, l_slope);
        }
    }
    out.covariance.assign(n_entries, std::vector<std::optional<double>>(n_entries));
    for (std::size_t u = 0; u < n_entries; ++u) {
        if (weights[u].empty()) continue;
        // The matrix is symmetric, so the pairs from the diagonal upwards are enough and each
        // value is written to both places.
        for (std::size_t v = u; v < n_entries; ++v) {
            if (weights[v].empty()) continue;
            const double c = s2 * bilinear_form(weights[u], fit.cross_products_inverse, weights[v]);
            out.covariance[u][v] = out.covariance[v][u] = c;
        }
    }
    return out;
}

// Builds the sandwich A meat A from the rows, then reads each entry's variance from it with the
// same weights as the classical errors. The thresholds are held fixed, so there is no joint
// version here.
RobustStandardErrors hc3_standard_errors(std::span<const double> series, const ModelBounds& bounds,
                                         const FitResult& fit, const FitInput& in,
                                         std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const int R = fit.n_regimes;
    const int p = fit.order;
    const int columns = (p + 1) * (R + 1);
    const int rows = fit.n_eff;
    const RegimeBounds& r = bounds.bounds;
    const std::vector<int>& used = fit.used_columns;
    const int k = static_cast<int>(used.size());
    const std::span<const double> a = fit.coefficients_vector;
    const std::span<const double> A = fit.cross_products_inverse;
    const auto at = [k](int u, int v) { return static_cast<std::size_t>(u) * k + v; };

    RobustStandardErrors out;
    out.standard_errors = out.t_values = out.p_values = empty_table(R, p);
    // The meat: sum over the rows of x x' (e / (1 - h))^2.
    std::vector<double> full(static_cast<std::size_t>(columns)), x(static_cast<std::size_t>(k)),
        Ax(static_cast<std::size_t>(k)), meat(static_cast<std::size_t>(k) * k, 0.0);
    for (int row = 0; row < rows; ++row) {
        const int t = fit.first_t + row;
        fill_design_row(full, series, source, t, in.delay, p, r, R, in.constant_option);
        double fitted = 0.0;
        for (int c = 0; c < columns; ++c) fitted += a[c] * full[c];
        const double e = series[t] - fitted;
        for (int u = 0; u < k; ++u) x[u] = full[used[u]];
        // The leverage h = x'Ax, accumulated while Ax is formed one element at a time.
        double h = 0.0;
        for (int u = 0; u < k; ++u) {
            Ax[u] = 0.0;
            for (int v = 0; v < k; ++v) Ax[u] += A[at(u, v)] * x[v];
            h += x[u] * Ax[u];
        }
        // A row of leverage 1 is fitted exactly whatever its variance: it adds nothing.
        if (!(h < 1.0)) continue;
        // Dividing by 1 - h undoes the pull of a row on its own fit: with e = 2 and h = 0.5 the
        // row weighs (2 / 0.5)^2 = 16 instead of 4.
        const double w = (e / (1.0 - h)) * (e / (1.0 - h));
        for (int u = 0; u < k; ++u)
            for (int v = 0; v < k; ++v) meat[at(u, v)] += x[u] * x[v] * w;
    }
    // Cov = A meat A.
    std::vector<double> tmp(static_cast<std::size_t>(k) * k, 0.0), cov(static_cast<std::size_t>(k) * k, 0.0);
    // Done in two products, first A meat and then that times A, which costs k^3 steps each.
    for (int u = 0; u < k; ++u)
        for (int v = 0; v < k; ++v)
            for (int w = 0; w < k; ++w) tmp[at(u, v)] += A[at(u, w)] * meat[at(w, v)];
    for (int u = 0; u < k; ++u)
        for (int v = 0; v < k; ++v)
            for (int w = 0; w < k; ++w) cov[at(u, v)] += tmp[at(u, w)] * A[at(w, v)];

    const int df = rows - k;
    if (df <= 0) return out;
    std::vector<double> l(static_cast<std::size_t>(k));
    for (int i = 0; i < R; ++i) {
        for (int col = 0; col <= 2 * p + 1; ++col) {
            const EntryGradient g = entry_gradient(i, col, p, R, r, a, in.constant_option);
            if (!used_weights(g, used, l)) continue;
            // No s^2 factor here: the squared residuals are already inside `cov`.
            const double se = std::sqrt(quadratic_form(l, cov));
            const double tv = fit.coefficients[i][col] / se;
            out.standard_errors[i][col] = se;
            out.t_values[i][col] = tv;
            out.p_values[i][col] = student_t_two_sided_p(tv, df);
        }
    }
    return out;
}

std::optional<double> fixed_order_ssr(std::span<const double> series, const RegimeBounds& r, int R,
                                      const FitInput& in, int p, std::span<const double> threshold_source) {
    const auto fit = fixed_order_fit(series, r, R, in, p, threshold_source);
    if (!fit) return std::nullopt;
    return fit->ssr;
}

// The rows run from first_t to n - 1, the same for every order and every set of bounds, which is
// what makes the SSRs of different candidates comparable. `first_t` must be at least the delay and
// p, or the lags would reach before the start of the series.
std::optional<FixedOrderFit> fixed_order_fit(std::span<const double> series, const RegimeBounds& r, int R,
                                             const FitInput& in, int p, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    const int K = R + 1;
    const int columns = (p + 1) * K;
    const int rows = in.n - in.first_t;
    if (rows <= 0 || R < 1) return std::nullopt;
    std::array<int, kBoundsCapacity> counts{};
    // Rows are counted by the regime of their lagged z before any matrix is built, so a candidate
    // with a thin regime is turned down cheaply.
    for (int t = in.first_t; t < in.n; ++t) ++counts[regime_by_value(source[t - in.delay], r, R)];
    for (int i = 0; i < R; ++i)
        if (counts[i] < in.min_obs) return std::nullopt;
    std::vector<int> used;
    for (int c = 0; c < columns; ++c)
        if (design_column_used(c, K, in.constant_option)) used.push_back(c);
    const int k = static_cast<int>(used.size());
    dmatrix X(0, rows - 1, 0, k - 1);
    dvector y(0, rows - 1);
    std::vector<double> full(static_cast<std::size_t>(columns));
    for (int row = 0; row < rows; ++row) {
        const int t = in.first_t + row;
        fill_design_row(full, series, source, t, in.delay, p, r, R, in.constant_option);
        for (int u = 0; u < k; ++u) X[row][u] = full[used[u]];
        y[row] = series[t];
    }
    dvector beta(0, k - 1);
    dmatrix inverse(0, k - 1, 0, k - 1);
    // A return of 0 means no solution. The residuals below read X and y again, so the solver has
    // to leave both as they were filled.
    if (least_squares(X, y, rows, k, beta, inverse) == 0) return std::nullopt;
    double ssr = 0.0;
    for (int row = 0; row < rows; ++row) {
        double fitted = 0.0;
        for (int u = 0; u < k; ++u) fitted += beta[u] * X[row][u];
        const double e = y[row] - fitted;
        ssr += e * e;
    }
    FixedOrderFit out{ssr, std::vector<double>(static_cast<std::size_t>(k))};
    // One coefficient per used column, in the order of `used`; unlike the coefficient vector of
    // FitResult, these cannot be indexed by design column.
    for (int u = 0; u < k; ++u) out.coefficients[u] = beta[u];
    return out;
}

std::vector<std::optional<ThresholdInterval>> threshold_profile_intervals(std::span<const double> series,
                                                                          const RegimeBounds& r, int R,
                                                                          const FitInput& in, int p,
                                                                          double critical,
                                                                          std::span<const double> threshold_source) {
    // Every candidate of every threshold gets the same cut-off, so the function passed on ignores
    // both arguments.
    return threshold_profile_intervals(series, r, R, in, p, [critical](int, double) { return critical; },
                                       threshold_source);
}

// Refits the model once per candidate and threshold, so the cost grows with the number of distinct
// source values times R - 1.
std::vector<std::optional<ThresholdInterval>> threshold_profile_intervals(
    std::span<const double> series, const RegimeBounds& r, int R, const FitInput& in, int p,
    const std::function<double(int, double)>& critical, std::span<const double> threshold_source) {
    const std::span<const double> source = source_or_series(threshold_source, series);
    // Repeated values would give the same fit again, and the searches by value below need
    // ascending order. All n values are candidates, even the last `delay` ones, which no row reads
    // as z.
    std::vector<double> values(source.begin(), source.begin() + in.n);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    const int rows = in.n - in.first_t;
    std::vector<std::optional<ThresholdInterval>> out(static_cast<std::size_t>(std::max(R - 1, 0)));
    const auto at_estimate = fixed_order_ssr(series, r, R, in, p, source);
    // The ratio divides by this SSR and takes a logarithm, so a perfect fit, like a missing one,
    // leaves every interval empty.
    if (!at_estimate || !(*at_estimate > 0.0)) return out;
    for (int m = 1; m < R; ++m) {
        // Starting from the estimate itself guarantees that the interval holds r_m even if no
        // other candidate qualifies.
        ThresholdInterval interval{r[m], r[m]};
        // A fresh copy for each m, so that the other thresholds are back at their fitted values.
        RegimeBounds moved = r;
        // Both neighbouring bounds are excluded: with values 1..6 and bounds 1, 4, 6 the
        // candidates for r_1 are 2, 3, 4 and 5.
        const auto first = std::upper_bound(values.begin(), values.end(), r[m - 1]);
        const auto last = std::lower_bound(values.begin(), values.end(), r[m + 1]);
        // Each candidate's outcome, in ascending order, to tell what stopped each end.
        std::vector<IntervalEnd> outcome;
        outcome.reserve(static_cast<std::size_t>(last - first));
        for (auto v = first; v < last; ++v) {
            moved[m] = *v;
            const auto ssr = fixed_order_ssr(series, moved, R, in, p, source);
            // With 100 rows and a cut-off of 3.84, an SSR 3 % above the estimate's gives 100 ln
            // 1.03 = 2.96 and is inside, while 4 % gives 3.92 and is outside. A candidate without
            // a fit is never inside.
            const bool inside = ssr && rows * std::log(*ssr / *at_estimate) <= critical(m, *v);
            // Likelihood is stored even for a candidate that is inside. This does not mislead,
            // because only the candidates just beyond the two ends are read, and those were not
            // inside.
            outcome.push_back(!ssr ? IntervalEnd::NoFit : IntervalEnd::Likelihood);
            if (!inside) continue;
            // Only the extremes are kept, so a candidate above the cut-off that lies between two
            // accepted ones is covered by the interval too.
            interval.lower = std::min(interval.lower, *v);
            interval.upper = std::max(interval.upper, *v);
        }
        const auto lo = std::lower_bound(first, last, interval.lower) - first;
        const auto hi = std::lower_bound(first, last, interval.upper) - first;
        // An end at the outermost candidate has nothing beyond it but the neighbouring bound. With
        // candidates 2, 3, 4, 5 and interval 3 to 4, lo = 1 and hi = 2, so the outcomes of 2 and 5
        // explain the ends.
        interval.lower_end = lo == 0 ? IntervalEnd::Neighbour : outcome[static_cast<std::size_t>(lo - 1)];
        interval.upper_end = hi + 1 >= last - first ? IntervalEnd::Neighbour : outcome[static_cast<std::size_t>(hi + 1)];
        out[static_cast<std::size_t>(m - 1)] = interval;
    }
    return out;
}

}  // namespace gorva
