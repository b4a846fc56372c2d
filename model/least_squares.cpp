#include "model/least_squares.hpp"

#include <cmath>
#include <utility>

namespace gorva {

int gauss_jordan_invert(dmatrix& a, int n) {
    ivector pivot_row(1, n), pivot_col(1, n), used(1, n);
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        int prow = 0, pcol = 0;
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
        if (prow != pcol)
            for (int l = 1; l <= n; ++l) std::swap(a[prow][l], a[pcol][l]);
        pivot_row[i] = prow;
        pivot_col[i] = pcol;
        if (a[pcol][pcol] == 0.0) return 0;
        const double pinv = 1.0 / a[pcol][pcol];
        a[pcol][pcol] = 1.0;
        for (int l = 1; l <= n; ++l) a[pcol][l] *= pinv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == pcol) continue;
            const double d = a[ll][pcol];
            a[ll][pcol] = 0.0;
            for (int l = 1; l <= n; ++l) a[ll][l] = a[ll][l] - d * a[pcol][l];
        }
    }
    for (int l = n; l >= 1; --l) {
        if (pivot_row[l] != pivot_col[l])
            for (int k = 1; k <= n; ++k) std::swap(a[k][pivot_row[l]], a[k][pivot_col[l]]);
    }
    return 1;
}

int least_squares(const dmatrix& X, const dvector& y, int m, int n, dvector& beta, dmatrix& inverse) {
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

}  // namespace gorva
