#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/least_squares.hpp"

using namespace gorva;

namespace {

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
        const dvector y = vec({1, 2, 3, 4});
        dvector beta = vec({7, 8, 9});
        dmatrix inverse(0, 2, 0, 2);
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
    EXPECT_EQ(inverse[0][0], 1.0 / 29.0);
    EXPECT_EQ(beta[0], (1.0 / 29.0) * 25.0);

    dvector untouched = vec({5});
    EXPECT_EQ(least_squares(X, y, 3, 0, untouched, inverse), 1);
    EXPECT_EQ(untouched[0], 5);
}

TEST(GaussJordan, IdentityStaysTheIdentity) {
    const int n = 4;
    dmatrix a(1, n, 1, n);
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
        rows.push_back({1.0, v[1], v[2], v[3], v[4], v[5], v[6]});
    }
    ASSERT_EQ(rows.size(), 16u);
    const dmatrix X = matrix(rows, 7);
    const dvector Y = vec(y);
    dvector beta(0, 6);
    dmatrix inverse(0, 6, 0, 6);
    ASSERT_EQ(least_squares(X, Y, 16, 7, beta, inverse), 1);
    const double certified[7] = {-3482258.63459582, 15.0618722713733,  -0.358191792925910E-01, -2.02022980381683,
                                 -1.03322686717359, -0.511041056535807E-01, 1829.15146461355};
    for (int i = 0; i < 7; ++i)
        EXPECT_LT(std::fabs(beta[i] - certified[i]) / std::fabs(certified[i]), 1e-7) << "coefficient " << i;
}
