#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "design_fixture.hpp"
#include "model/robust_tests.hpp"
#include "model_fixture.hpp"

using namespace gorva;

namespace {

FitInput input(int n, int p_max, int d, ConstantOption option) {
    FitInput in;
    in.n = n;
    in.p_max = p_max;
    in.delay = d;
    in.min_obs = 10;
    in.first_t = std::max(p_max, d);
    in.constant_option = option;
    in.criterion = Criterion::Absolute;
    return in;
}

// x[t] = 0.5 x[t-1] + s[t] e[t] with a variance that switches with |x[t-1]|: linear in the mean,
// not in the variance.
std::vector<double> linear_changing_variance(int n, std::uint64_t seed) {
    test::Noise noise(seed);
    std::vector<double> x{0.0};
    while (static_cast<int>(x.size()) < n) {
        const double prev = x.back();
        x.push_back(0.5 * prev + (std::fabs(prev) > 0.5 ? 3.0 : 0.3) * noise.next());
    }
    return x;
}

}  // namespace

// The Wald statistic of a slope with the HC3 covariance, against its closed form for a
// regression on a constant and one variable: Var(b) = sum (x - mean)^2 (e / (1 - h))^2 / Sxx^2,
// h = 1/N + (x - mean)^2 / Sxx.
TEST(RobustWald, SlopeOfASimpleRegressionMatchesTheClosedForm) {
    test::Noise noise(3);
    const int N = 40;
    std::vector<double> x(N), y(N), X;
    for (int t = 0; t < N; ++t) {
        x[t] = t % 7 + noise.next();
        y[t] = 1.0 + 0.3 * x[t] + (1.0 + x[t]) * noise.next();
        X.push_back(1.0);
        X.push_back(x[t]);
    }
    double mx = 0.0, my = 0.0;
    for (int t = 0; t < N; ++t) mx += x[t] / N, my += y[t] / N;
    double sxx = 0.0, sxy = 0.0;
    for (int t = 0; t < N; ++t) sxx += (x[t] - mx) * (x[t] - mx), sxy += (x[t] - mx) * (y[t] - my);
    const double b = sxy / sxx, a = my - b * mx;
    double var = 0.0;
    for (int t = 0; t < N; ++t) {
        const double h = 1.0 / N + (x[t] - mx) * (x[t] - mx) / sxx;
        const double e = (y[t] - a - b * x[t]) / (1.0 - h);
        var += (x[t] - mx) * (x[t] - mx) * e * e;
    }
    var /= sxx * sxx;
    const FixedDesignWald w(X, N, 2, 1);
    ASSERT_TRUE(w.valid());
    const auto W = w.wald(y);
    ASSERT_TRUE(W);
    EXPECT_NEAR(*W, b * b / var, 1e-10 * (b * b / var));

    // Collinear columns: no statistic.
    std::vector<double> collinear;
    for (int t = 0; t < N; ++t) collinear.insert(collinear.end(), {x[t], 2.0 * x[t]});
    EXPECT_FALSE(FixedDesignWald(collinear, N, 2, 1).valid());
}

// The robust test rejects a clearly bent series at the smallest p-value B allows under every
// constant option, repeats itself with the same seed, and stops when its progress says so.
// On a linear series whose variance alone changes with the lag it does not reject.
TEST(RobustLinearity, RejectsABendKeepsSizeUnderChangingVarianceAndCancels) {
    const std::vector<double> bent = test::two_regime_series(300, 5);
    for (ConstantOption option : {ConstantOption::Unique, ConstantOption::Distinct, ConstantOption::None}) {
        LinearityInput in;
        in.fit = input(300, 2, 1, option);
        in.replications = 19;
        in.seed = 7;
        const LinearityTest t = robust_linearity_test(bent, in);
        ASSERT_EQ(t.failure, LinearityFailure::None);
        EXPECT_TRUE(t.robust);
        EXPECT_EQ(t.p_value, 1.0 / 20.0) << static_cast<int>(option);
        EXPECT_EQ(t.added_columns, (option == ConstantOption::Distinct ? 1 : 0) + 2 * t.order);
    }
    LinearityInput in;
    in.fit = input(300, 2, 1, ConstantOption::Unique);
    in.replications = 39;
    in.seed = 11;
    const std::vector<double> x = linear_changing_variance(300, 9);
    const LinearityTest a = robust_linearity_test(x, in);
    const LinearityTest b = robust_linearity_test(x, in);
    EXPECT_EQ(a.statistic, b.statistic);
    EXPECT_EQ(a.exceedances, b.exceedances);
    EXPECT_GT(a.p_value, 0.05);
    const LinearityTest stopped = robust_linearity_test(x, in, [](int done, int) { return done < 4; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.completed, 4);
    EXPECT_TRUE(std::isnan(stopped.p_value));
    EXPECT_EQ(stopped.statistic, a.statistic);
}
