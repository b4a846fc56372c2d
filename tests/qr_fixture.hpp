/*
 * Reduces the design to an upper triangle with one reflection per column, each applied to the
 * right-hand side too. Back substitution on the triangle then gives the coefficients, and
 * inverting it gives the inverse matrix. Both arguments arrive by value, so the reduction
 * overwrites copies.
 */
#pragma once

// Least squares by Householder QR, written apart from the program's normal equations: the
// coefficients, the sum of squared residuals and (X'X)^-1 = R^-1 R^-T.

#include <cmath>
#include <cstddef>
#include <vector>

namespace gorva::test {

struct QrSolution {
    std::vector<double> beta;
    double ssr = 0.0;
    std::vector<std::vector<double>> inverse;  // (X'X)^-1 from R
};

// Needs at least as many rows as columns and linearly independent columns; otherwise a divisor
// below is zero or a row is missing.
inline QrSolution qr_least_squares(std::vector<std::vector<double>> A, std::vector<double> y) {
    const std::size_t m = A.size(), n = A[0].size();
    for (std::size_t k = 0; k < n; ++k) {
        double norm = 0.0;
        for (std::size_t i = k; i < m; ++i) norm += A[i][k] * A[i][k];
        norm = std::sqrt(norm);
        // Taking the sign opposite to the pivot keeps v[k] free of cancellation: for a column (3,
        // 4), alpha is -5, v is (8, 4), and the column becomes (-5, 0).
        const double alpha = A[k][k] > 0 ? -norm : norm;
        std::vector<double> v(m, 0.0);
        for (std::size_t i = k; i < m; ++i) v[i] = A[i][k];
        v[k] -= alpha;
        double vv = 0.0;
        for (std::size_t i = k; i < m; ++i) vv += v[i] * v[i];
        const auto reflect = [&](auto&& get) {
            double dot = 0.0;
            for (std::size_t i = k; i < m; ++i) dot += v[i] * get(i);
            const double f = 2.0 * dot / vv;
            for (std::size_t i = k; i < m; ++i) get(i) -= f * v[i];
        };
        for (std::size_t j = k; j < n; ++j) reflect([&](std::size_t i) -> double& { return A[i][j]; });
        reflect([&](std::size_t i) -> double& { return y[i]; });
    }
    QrSolution s;
    s.beta.assign(n, 0.0);
    for (std::size_t k = n; k-- > 0;) {
        double sum = y[k];
        for (std::size_t j = k + 1; j < n; ++j) sum -= A[k][j] * s.beta[j];
        s.beta[k] = sum / A[k][k];
    }
    // Reflections preserve length, and no coefficient reaches the entries of y past row n, so
    // their squares sum to the residuals' without forming these.
    for (std::size_t i = n; i < m; ++i) s.ssr += y[i] * y[i];
    // R^-1 by back substitution, column by column, then R^-1 R^-T.
    std::vector<std::vector<double>> Rinv(n, std::vector<double>(n, 0.0));
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t k = c + 1; k-- > 0;) {
            double sum = k == c ? 1.0 : 0.0;
            for (std::size_t j = k + 1; j <= c; ++j) sum -= A[k][j] * Rinv[j][c];
            Rinv[k][c] = sum / A[k][k];
        }
    s.inverse.assign(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k) s.inverse[i][j] += Rinv[i][k] * Rinv[j][k];
    return s;
}

}  // namespace gorva::test
