/*
 * Solves least-squares problems and returns the inverse of X'X with the coefficients. The fit goes
 * first through the normal equations and a Gauss-Jordan inverse; a scaled condition number
 * computed from that inverse then decides whether the result stands or the fit is done afresh by
 * Householder QR on the design. In both solvers results reach the caller's arrays after the last
 * check that can fail, so a return of 0 leaves them as they were.
 */
#include "model/least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace gorva {

int gauss_jordan_invert(dmatrix& a, int n) {
    ivector pivot_row(1, n), pivot_col(1, n), used(1, n);
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        int prow = 0, pcol = 0;
        // Searches all rows and columns not yet pivoted, which needs `used` to start at zero.
        for (int j = 1; j <= n; ++j) {
            if (used[j] == 1) continue;
            for (int k = 1; k <= n; ++k) {
                if (used[k] != 0) continue;
                // Equality admits the last candidate of largest magnitude, and a zero while big is 0.
                if (std::fabs(a[j][k]) >= big) {
                    big = std::fabs(a[j][k]);
                    prow = j;
                    pcol = k;
                }
            }
        }
        if (pcol == 0) return 0;  // every remaining entry is not a number
        ++used[pcol];
        // Moves the pivot onto the diagonal by a row swap; the matching column swap is put off,
        // recorded in pivot_row and pivot_col, and settled at the end.
        if (prow != pcol)
            for (int l = 1; l <= n; ++l) std::swap(a[prow][l], a[pcol][l]);
        pivot_row[i] = prow;
        pivot_col[i] = pcol;
        // Tests for an exact zero, so a nearly singular matrix passes; least_squares judges that
        // case by its condition number.
        if (a[pcol][pcol] == 0.0) return 0;
        const double pinv = 1.0 / a[pcol][pcol];
        // Writing 1 before scaling builds the inverse in the pivot's own column: a 1 x 1 matrix
        // holding 4 becomes 1, then 0.25.
        a[pcol][pcol] = 1.0;
        for (int l = 1; l <= n; ++l) a[pcol][l] *= pinv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == pcol) continue;
            // Saved before the entry is zeroed, as the row update still needs it and fills the
            // entry with -d times the pivot's reciprocal.
            const double d = a[ll][pcol];
            a[ll][pcol] = 0.0;
            for (int l = 1; l <= n; ++l) a[ll][l] = a[ll][l] - d * a[pcol][l];
        }
    }
    // Row swaps of a matrix show up as column swaps of its inverse; they are undone last to first,
    // because later swaps act on the results of earlier ones.
    for (int l = n; l >= 1; --l) {
        if (pivot_row[l] != pivot_col[l])
            for (int k = 1; k <= n; ++k) std::swap(a[k][pivot_row[l]], a[k][pivot_col[l]]);
    }
    return 1;
}

int least_squares(const dmatrix& X, const dvector& y, int m, int n, dvector& beta, dmatrix& inverse) {
    // P keeps X'X for the condition number, since B, its 1-based copy, is inverted in place.
    dmatrix P(0, n - 1, 0, n - 1);
    dvector v(0, n - 1);
    dmatrix B(1, n, 1, n);

    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < m; ++k) sum += X[k][i] * X[k][j];
            P[i][j] = sum;
        }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) B[i][j] = P[i - 1][j - 1];

    if (gauss_jordan_invert(B, n) == 0) return 0;

    // An ill-conditioned design is solved again from the design itself; every other keeps the
    // normal equations' doubles.
    {
        std::vector<double> xtx(static_cast<std::size_t>(n) * n), inv(static_cast<std::size_t>(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                xtx[static_cast<std::size_t>(i) * n + j] = P[i][j];
                inv[static_cast<std::size_t>(i) * n + j] = B[i + 1][j + 1];
            }
        if (ill_conditioned(scaled_condition(xtx.data(), n, inv.data(), n, n))) {
            std::vector<double> xc(static_cast<std::size_t>(m) * n), yc(static_cast<std::size_t>(m));
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < m; ++k) xc[static_cast<std::size_t>(j) * m + k] = X[k][j];
            for (int k = 0; k < m; ++k) yc[static_cast<std::size_t>(k)] = y[k];
            std::vector<double> b(static_cast<std::size_t>(n));
            // b and inv take the output, so beta and inverse stay untouched on failure.
            if (householder_least_squares(xc, yc, m, n, b, inv) == 0) return 0;
            for (int i = 0; i < n; ++i) {
                beta[i] = b[static_cast<std::size_t>(i)];
                for (int j = 0; j < n; ++j) inverse[i][j] = inv[static_cast<std::size_t>(i) * n + j];
            }
            return 1;
        }
    }

    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) inverse[i][j] = B[i + 1][j + 1];
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < m; ++k) sum += X[k][i] * y[k];
        v[i] = sum;
    }
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += inverse[i][j] * v[j];
        beta[i] = sum;
    }
    return 1;
}

double scaled_condition(const double* a, std::size_t a_stride, const double* inverse, std::size_t inverse_stride,
                        int n) {
    // Condition of D A D with D = diag(1 / sqrt(a_ii)) in the 1-norm, from A and its computed
    // inverse: the column scaling, which least squares does not depend on, is taken out.
    const auto d = [&](int i) { return std::sqrt(a[static_cast<std::size_t>(i) * a_stride + i]); };
    // The negated test also catches a diagonal entry that is not a number, and keeps the square
    // roots and divisions valid.
    for (int i = 0; i < n; ++i)
        if (!(a[static_cast<std::size_t>(i) * a_stride + i] > 0.0)) return std::numeric_limits<double>::infinity();
    double norm_a = 0.0, norm_inverse = 0.0;
    for (int j = 0; j < n; ++j) {
        double col_a = 0.0, col_inverse = 0.0;
        const double dj = d(j);
        for (int i = 0; i < n; ++i) {
            // The inverse of D A D is D^-1 A^-1 D^-1, so A is divided by the factor and the
            // inverse multiplied. For A = diag(4, 100) both products are the identity, giving
            // condition 1 rather than 25.
            const double dd = d(i) * dj;
            col_a += std::fabs(a[static_cast<std::size_t>(i) * a_stride + j]) / dd;
            col_inverse += std::fabs(inverse[static_cast<std::size_t>(i) * inverse_stride + j]) * dd;
        }
        norm_a = std::max(norm_a, col_a);
        norm_inverse = std::max(norm_inverse, col_inverse);
    }
    const double kappa = norm_a * norm_inverse;
    return std::isfinite(kappa) ? kappa : std::numeric_limits<double>::infinity();
}

int householder_least_squares(std::span<const double> x, std::span<const double> y, int m, int n,
                              std::span<double> beta, std::span<double> inverse) {
    if (n == 0) return 1;
    if (m < n) return 0;
    const auto M = static_cast<std::size_t>(m);
    const auto N = static_cast<std::size_t>(n);
    std::vector<double> a(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(M * N));
    std::vector<double> b(y.begin(), y.begin() + m);
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return a[j * M + i]; };

    // Columns scaled by powers of two (exact) to unit size, so that the pivoting and the rank
    // decision do not depend on the units of the regressors.
    std::vector<double> scale(N, 1.0);
    for (std::size_t j = 0; j < N; ++j) {
        double norm = 0.0;
        for (std::size_t i = 0; i < M; ++i) norm = std::max(norm, std::fabs(at(i, j)));
        if (norm == 0.0) return 0;
        if (!std::isfinite(norm)) return 0;
        int e = 0;
        // frexp splits the norm into a part in [0.5, 1) and 2^e: a largest entry of 12 is 0.75 *
        // 2^4, so the column is multiplied by 1/16.
        std::frexp(norm, &e);
        scale[j] = std::ldexp(1.0, -e);
        for (std::size_t i = 0; i < M; ++i) at(i, j) *= scale[j];
    }

    std::vector<std::size_t> perm(N);
    for (std::size_t j = 0; j < N; ++j) perm[j] = j;
    std::vector<double> v(M);
    double first = 0.0;
    for (std::size_t k = 0; k < N; ++k) {
        // Pivot: the remaining column with the largest norm below row k.
        std::size_t best = k;
        double best_norm = -1.0;
        for (std::size_t j = k; j < N; ++j) {
            double s = 0.0;
            for (std::size_t i = k; i < M; ++i) s += at(i, j) * at(i, j);
            if (s > best_norm) {
                best_norm = s;
                best = j;
            }
        }
        if (best != k) {
            // The rows above k move too, since they already hold finished entries of R.
            for (std::size_t i = 0; i < M; ++i) std::swap(at(i, k), at(i, best));
            std::swap(perm[k], perm[best]);
        }
        const double norm = std::sqrt(best_norm);
        if (k == 0) first = norm;
        // Numerically dependent columns: no fit can be given.
        if (!(norm > first * kRankTolerance)) return 0;
        // The sign opposite to the diagonal entry avoids cancellation in v[k]. A column (3, 4) has
        // norm 5, so alpha = -5 and v = (8, 4), and the reflection turns the column into (-5, 0).
        const double alpha = at(k, k) > 0.0 ? -norm : norm;
        for (std::size_t i = k; i < M; ++i) v[i] = at(i, k);
        v[k] -= alpha;
        double vv = 0.0;
        for (std::size_t i = k; i < M; ++i) vv += v[i] * v[i];
        at(k, k) = alpha;
        for (std::size_t i = k + 1; i < M; ++i) at(i, k) = 0.0;
        if (vv == 0.0) continue;
        for (std::size_t j = k + 1; j < N; ++j) {
            double dot = 0.0;
            for (std::size_t i = k; i < M; ++i) dot += v[i] * at(i, j);
            const double f = 2.0 * dot / vv;
            for (std::size_t i = k; i < M; ++i) at(i, j) -= f * v[i];
        }
        // The same reflection is applied to the response, so b ends as Q'y and Q needs no storage.
        double dot = 0.0;
        for (std::size_t i = k; i < M; ++i) dot += v[i] * b[i];
        const double f = 2.0 * dot / vv;
        for (std::size_t i = k; i < M; ++i) b[i] -= f * v[i];
    }

    // R w = Q'y, then beta = S P w.
    std::vector<double> w(N);
    // Back substitution from the last row up; the rank test has ruled out a zero on the diagonal.
    for (std::size_t k = N; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = k + 1; j < N; ++j) s -= at(k, j) * w[j];
        w[k] = s / at(k, k);
    }
    // (X'X)^-1 = S P R^-1 R^-T P' S: R^-1 by back substitution, column by column.
    std::vector<double> rinv(N * N, 0.0);  // row-major, upper triangle
    for (std::size_t c = 0; c < N; ++c) {
        rinv[c * N + c] = 1.0 / at(c, c);
        for (std::size_t k = c; k-- > 0;) {
            double s = 0.0;
            for (std::size_t j = k + 1; j <= c; ++j) s += at(k, j) * rinv[j * N + c];
            rinv[k * N + c] = -s / at(k, k);
        }
    }
    // A separate pass, so that a value that is not finite is found before anything is written.
    for (std::size_t j = 0; j < N; ++j) {
        const double value = w[j] * scale[perm[j]];
        if (!std::isfinite(value)) return 0;
    }
    // A column multiplied by its scale has a coefficient divided by it, so the scale is applied
    // once more: w = 32 with scale 1/16 is 2 in the original units.
    for (std::size_t j = 0; j < N; ++j) beta[perm[j]] = w[j] * scale[perm[j]];
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) {
            double s = 0.0;
            // rinv is zero below its diagonal, so the terms before max(i, j) vanish.
            for (std::size_t k = std::max(i, j); k < N; ++k) s += rinv[i * N + k] * rinv[j * N + k];
            inverse[perm[i] * N + perm[j]] = s * scale[perm[i]] * scale[perm[j]];
        }
    return 1;
}

}  // namespace gorva
