/*
 * Checks a least squares solver and an in-place Gauss-Jordan inversion against hand-computed
 * results, certified coefficients and a separate QR fit. Two helpers turn nested vectors into the
 * 0-based containers the solver takes, while the inversion is exercised on 1-based matrices. The
 * solver's contract runs through the cases: it returns 1 after filling the coefficients and the
 * inverse of X'X, or 0 for a singular design, with the caller's outputs left alone. The tests
 * share no state, and one of them needs a data file on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/least_squares.hpp"
#include "qr_fixture.hpp"

using namespace gorva;

namespace {

// The upper bounds are inclusive, so this allocates one spare row and one spare column. An empty
// `rows` therefore still gives the valid range 0..0 instead of 0..-1.
dmatrix matrix(const std::vector<std::vector<double>>& rows, int ncols) {
    dmatrix X(0, static_cast<int>(rows.size()), 0, ncols);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (int j = 0; j < ncols; ++j) X[static_cast<int>(i)][j] = rows[i][static_cast<std::size_t>(j)];
    return X;
}

dvector vec(const std::vector<double>& v) {
    dvector out(0, static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) out[static_cast<int>(i)] = v[i];
    return out;
}

}  // namespace

TEST(LeastSquares, SmallExampleGivesTheDoublesOfTheSummationOrder) {
    const dmatrix X = matrix({{1, 0}, {0, 1}, {1, 1}}, 2);
    const dvector y = vec({1, 2, 3});
    dvector beta(0, 1);
    dmatrix inverse(0, 1, 0, 1);
    ASSERT_EQ(least_squares(X, y, 3, 2, beta, inverse), 1);
    // X'X is [[2, 1], [1, 2]] and X'y is (4, 5), so the exact answer is (1, 2). The second
    // coefficient lands one step below 2 in double precision; exact equality pins the order of the
    // sums, and regrouping them can break it.
    EXPECT_EQ(beta[0], 1.0);
    EXPECT_EQ(beta[1], 1.9999999999999998);
    EXPECT_DOUBLE_EQ(inverse[0][0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(inverse[0][1], -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(inverse[1][0], -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(inverse[1][1], 2.0 / 3.0);
}

TEST(LeastSquares, SingularDesignsLeaveTheOutputsUntouched) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> rows;
        int m;
    };
    const Case cases[] = {
        {"a column of zeros", {{1, 0, 2}, {2, 0, 1}, {3, 0, 5}, {1, 0, 1}}, 4},
        {"no observations", {}, 0},
        {"two equal columns", {{1, 1, 2}, {2, 2, 1}, {3, 3, 5}}, 3},
    };
    for (const auto& c : cases) {
        const dmatrix X = matrix(c.rows, 3);
        // Sized for the longest case; `c.m` tells the solver how many observations to use, so the
        // shorter cases leave the tail unused.
        const dvector y = vec({1, 2, 3, 4});
        dvector beta = vec({7, 8, 9});
        dmatrix inverse(0, 2, 0, 2);
        // Every cell gets its own value, such as 21 at [2][1], so a partial write or a swap of
        // cells would show up below.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) inverse[i][j] = 10 * i + j;
        EXPECT_EQ(least_squares(X, y, c.m, 3, beta, inverse), 0) << c.what;
        EXPECT_EQ(beta[0], 7);
        EXPECT_EQ(beta[2], 9);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(inverse[i][j], 10 * i + j) << c.what;
    }
}

TEST(LeastSquares, OneRegressorAndNone) {
    const dmatrix X = matrix({{2}, {3}, {4}}, 1);
    const dvector y = vec({1, 5, 2});
    dvector beta(0, 0);
    dmatrix inverse(0, 0, 0, 0);
    ASSERT_EQ(least_squares(X, y, 3, 1, beta, inverse), 1);
    // X'X is 4 + 9 + 16 = 29 and X'y is 2 + 15 + 8 = 25. The coefficient is expected as the
    // rounded inverse times 25, which need not equal 25.0 / 29.0 in the last bit.
    EXPECT_EQ(inverse[0][0], 1.0 / 29.0);
    EXPECT_EQ(beta[0], (1.0 / 29.0) * 25.0);

    dvector untouched = vec({5});
    // Zero regressors count as success, not as a singular design, and the coefficient vector is
    // not written.
    EXPECT_EQ(least_squares(X, y, 3, 0, untouched, inverse), 1);
    EXPECT_EQ(untouched[0], 5);
}

TEST(GaussJordan, IdentityStaysTheIdentity) {
    const int n = 4;
    dmatrix a(1, n, 1, n);
    // Only the diagonal is set, so the test relies on a new matrix starting out as zeros.
    for (int i = 1; i <= n; ++i) a[i][i] = 1.0;
    ASSERT_EQ(gauss_jordan_invert(a, n), 1);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) EXPECT_EQ(a[i][j], i == j ? 1.0 : 0.0);
}

TEST(GaussJordan, InvertsWithFullPivotingAndRowExchanges) {
    // Largest entry off the diagonal forces row exchanges and the final column exchanges.
    dmatrix a(1, 3, 1, 3);
    const double m[3][3] = {{0, 2, 1}, {4, 1, 0}, {1, 0, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i + 1][j + 1] = m[i][j];
    ASSERT_EQ(gauss_jordan_invert(a, 3), 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            // The inversion overwrites `a`, so the product is formed with the untouched copy in
            // `m`, shifting from 0-based to 1-based indices.
            for (int k = 0; k < 3; ++k) s += m[i][k] * a[k + 1][j + 1];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
        }
}

TEST(LeastSquares, LongleyAgreesWithTheCertifiedValues) {
    std::ifstream in(GORVA_DATASETS "/Longley.txt");
    ASSERT_TRUE(in);
    std::string header;
    std::getline(in, header);
    std::vector<std::vector<double>> rows;
    std::vector<double> y;
    double v[7];
    while (in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6]) {
        y.push_back(v[0]);
        // The file's first column is the response. The leading 1.0 makes beta[0] the intercept,
        // matching the order of the certified values.
        rows.push_back({1.0, v[1], v[2], v[3], v[4], v[5], v[6]});
    }
    // The read loop ends silently at the first field that fails to parse; this count catches a
    // truncated or malformed file.
    ASSERT_EQ(rows.size(), 16u);
    const dmatrix X = matrix(rows, 7);
    const dvector Y = vec(y);
    dvector beta(0, 6);
    dmatrix inverse(0, 6, 0, 6);
    ASSERT_EQ(least_squares(X, Y, 16, 7, beta, inverse), 1);
    const double certified[7] = {-3482258.63459582, 15.0618722713733,  -0.358191792925910E-01, -2.02022980381683,
                                 -1.03322686717359, -0.511041056535807E-01, 1829.15146461355};
    // The error is relative because the coefficients range from about 0.036 to 3.5 million in
    // size.
    for (int i = 0; i < 7; ++i)
        EXPECT_LT(std::fabs(beta[i] - certified[i]) / std::fabs(certified[i]), 1e-7) << "coefficient " << i;
}

// A level far from zero beside the constant makes the columns nearly collinear: the normal
// equations lose every digit there (a condition number of X near 1e10), and the fit is solved
// from the design instead. It agrees with Householder QR written apart, and its residuals with
// the same fit on the centred level (the same span), to 1e-8.
TEST(LeastSquares, IllConditionedDesignIsSolvedFromTheDesign) {
    for (const double level : {1e3, 1e6}) {
        const int m = 90;
        std::vector<std::vector<double>> rows, centred;
        std::vector<double> y;
        std::uint64_t state = 7;
        // The state wraps modulo 2^64; its top 53 bits divided by 2^53 give a value in [0, 1),
        // shifted to [-0.5, 0.5). Reseeding for each level repeats the same draws.
        const auto noise = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        };
        for (int k = 0; k < m; ++k) {
            const double u = noise(), h = u > 0.1 ? u - 0.1 : 0.0;
            rows.push_back({1.0, level + u, (level + u) * h});
            // The same span with the level taken out of the second column.
            centred.push_back({1.0, u, (level + u) * h});
            // The level does not enter the response, so both passes fit identical data.
            y.push_back(0.2 + 0.7 * u - 1.5 * u * h + 0.01 * noise());
        }
        const dmatrix X = matrix(rows, 3);
        const dvector Y = vec(y);
        dvector beta(0, 2);
        dmatrix inverse(0, 2, 0, 2);
        ASSERT_EQ(least_squares(X, Y, m, 3, beta, inverse), 1) << level;
        const test::QrSolution qr = test::qr_least_squares(rows, y);
        double ssr = 0.0;
        for (int k = 0; k < m; ++k) {
            const auto& r = rows[static_cast<std::size_t>(k)];
            const double fitted = beta[0] * r[0] + beta[1] * r[1] + beta[2] * r[2];
            const double e = y[static_cast<std::size_t>(k)] - fitted;
            ssr += e * e;
        }
        EXPECT_NEAR(ssr, qr.ssr, 1e-8 * qr.ssr) << level;
        // Nearly collinear columns let coefficients shift with little effect on the fit, hence
        // looser tolerances than for the residual sum.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(beta[i], qr.beta[static_cast<std::size_t>(i)], 1e-6 * std::fabs(qr.beta[static_cast<std::size_t>(i)]))
                << level << " coefficient " << i;
        // (X'X)^-1 agrees too: standard errors rest on it.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(inverse[i][i], qr.inverse[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)],
                        1e-5 * qr.inverse[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)])
                << level;
        // Only the residual sums are comparable: b0 + b1 (level + u) equals (b0 + b1 level) + b1
        // u, so the constants differ.
        const test::QrSolution same_span = test::qr_least_squares(centred, y);
        EXPECT_NEAR(ssr, same_span.ssr, 1e-8 * same_span.ssr) << level;
    }
}

// A column that is another one up to rounding: the normal equations still invert, but the fit
// would be noise; the design is reported singular and the outputs stay as they were.
TEST(LeastSquares, NumericallyDependentColumnsAreSingular) {
    std::vector<std::vector<double>> rows;
    std::vector<double> y;
    for (int k = 0; k < 30; ++k) {
        const double a = 1.0 + 0.1 * k, b = std::sin(k);
        // The perturbation stays below 4e-15 on values of several units, a few rounding steps at
        // most. Without it, (1 - 3c, 1 - 0.7c, c) would fit y exactly for any c.
        rows.push_back({a, b, 3.0 * a - 1e-15 * b * a + 0.7 * b});
        y.push_back(a + b);
    }
    const dmatrix X = matrix(rows, 3);
    const dvector Y = vec(y);
    dvector beta = vec({7, 8, 9});
    dmatrix inverse(0, 2, 0, 2);
    EXPECT_EQ(least_squares(X, Y, 30, 3, beta, inverse), 0);
    EXPECT_EQ(beta[0], 7);
    EXPECT_EQ(beta[2], 9);
}
