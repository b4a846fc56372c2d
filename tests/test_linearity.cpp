#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "design_fixture.hpp"
#include "model/linearity.hpp"
#include "model/robust_tests.hpp"
#include "model_fixture.hpp"
#include "qr_fixture.hpp"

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

// x[t] = 0.1 + (0.5 - 1.5 (x[t-1])^+) x[t-1] + e[t]: the lag coefficient bends at 0, continuously.
std::vector<double> bent_series(int n, std::uint64_t seed) {
    test::Noise noise(seed);
    std::vector<double> x{0.0};
    while (static_cast<int>(x.size()) < n) {
        const double prev = x.back();
        x.push_back(0.1 + (0.5 - 1.5 * std::max(prev, 0.0)) * prev + 2.0 * noise.next());
    }
    return x;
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

// With one candidate the statistic is the classic F of the linear AR(p) against the two-regime
// model with that threshold, both solved here by QR on designs written apart from the program.
TEST(Linearity, OnePointGridGivesTheClassicFOfTwoNestedFits) {
    struct Case {
        const char* what;
        ConstantOption option;
        int p, d;
    };
    const std::vector<double> x = test::two_regime_series(160, 21);
    const double r = 0.03;
    const double r0 = *std::min_element(x.begin(), x.end());
    for (const Case& c : {Case{"Unique, order 1", ConstantOption::Unique, 1, 1},
                          Case{"Distinct, order 2", ConstantOption::Distinct, 2, 1},
                          Case{"No Constant, order 2, delay 2", ConstantOption::None, 2, 2}}) {
        const FitInput in = input(160, c.p, c.d, c.option);
        std::vector<std::vector<double>> X0, X1;
        std::vector<double> y;
        const test::DesignShape shape{c.option, 2, c.p, c.d};
        for (int t = in.first_t; t < 160; ++t) {
            std::vector<double> row;
            if (c.option != ConstantOption::None) row.push_back(1.0);
            for (int k = 1; k <= c.p; ++k) row.push_back(x[t - k]);
            X0.push_back(row);
            X1.push_back(test::row_of(x, t, shape, {r0, r}));
            y.push_back(x[t]);
        }
        const test::QrSolution h0 = test::qr_least_squares(X0, y);
        const test::QrSolution h1 = test::qr_least_squares(X1, y);
        const int N = static_cast<int>(y.size());
        const int k0 = static_cast<int>(X0[0].size()), k1 = static_cast<int>(X1[0].size());
        const double F = ((h0.ssr - h1.ssr) / (k1 - k0)) / (h1.ssr / (N - k1));

        const auto linear = fit_linear_order(x, in, c.p);
        ASSERT_TRUE(linear) << c.what;
        const std::vector<double> grid{r};
        const SupF s = sup_f(x, in, c.p, *linear, grid);
        EXPECT_EQ(s.fitted, 1) << c.what;
        EXPECT_EQ(s.added_columns, k1 - k0) << c.what;
        EXPECT_EQ(s.degrees_of_freedom, N - k1) << c.what;
        EXPECT_EQ(s.threshold, r) << c.what;
        EXPECT_NEAR(s.statistic, F, 1e-9 * F) << c.what;
    }
}

// Candidates: distinct values of the threshold variable at sorted positions floor(0.15 N) to
// ceil(0.85 N) - 1.
TEST(Linearity, CandidatesAreTheTrimmedDistinctThresholdValues) {
    std::vector<double> x(101);
    for (int i = 0; i < 100; ++i) x[i] = (i * 37) % 100;  // z = x[t-1], t = 1..100: 0..99 in some order
    const FitInput in = input(101, 1, 1, ConstantOption::Unique);
    const std::vector<double> c = threshold_candidates(x, in, 0.15);
    ASSERT_EQ(c.size(), 70u);
    EXPECT_EQ(c.front(), 15.0);
    EXPECT_EQ(c.back(), 84.0);
    for (double& v : x) v = std::floor(v / 10.0);  // each value ten times
    EXPECT_EQ(threshold_candidates(x, in, 0.15), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A clearly bent series is rejected at the smallest p-value B = 19 allows; the same seed repeats
// the test, and a cancel stops it after the replication it answers.
TEST(Linearity, BootstrapPValueSeedAndCancel) {
    const std::vector<double> x = bent_series(200, 4);
    LinearityInput in;
    in.fit = input(200, 2, 1, ConstantOption::Unique);
    in.replications = 19;
    in.seed = 123;
    const LinearityTest t = linearity_test(x, in);
    ASSERT_EQ(t.failure, LinearityFailure::None);
    EXPECT_EQ(t.completed, 19);
    EXPECT_EQ(t.exceedances, 0);
    EXPECT_EQ(t.p_value, 1.0 / 20.0);
    EXPECT_GT(t.candidates, 100);
    EXPECT_EQ(t.added_columns, 2 * t.order);

    const std::vector<double> linear = [] {
        test::Noise noise(8);
        std::vector<double> v{0.0};
        while (v.size() < 200) v.push_back(0.5 * v.back() + noise.next());
        return v;
    }();
    // One thread and two: the same test (each replication draws from its own stream).
    LinearityInput one = in, two = in;
    one.threads = 1;
    two.threads = 2;
    const LinearityTest a = linearity_test(linear, one);
    const LinearityTest b = linearity_test(linear, two);
    EXPECT_EQ(a.statistic, b.statistic);
    EXPECT_EQ(a.exceedances, b.exceedances);
    EXPECT_EQ(a.p_value, (1.0 + a.exceedances) / 20.0);
    EXPECT_GT(a.p_value, 0.05);

    std::vector<int> seen;
    const LinearityTest stopped = linearity_test(linear, in, [&](int done, int total) {
        seen.push_back(done);
        EXPECT_EQ(total, 19);
        return done < 3;
    });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.completed, 3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(std::isnan(stopped.p_value));
    EXPECT_EQ(stopped.statistic, a.statistic);
}

// The screened test against the plain one, to the last bit: sup F, its threshold, columns and
// degrees of freedom, the count of fitted candidates, the exceedances and the p-value; on a bent
// series, a linear one, one rounded to a tenth (many ties) and one shifted far from zero (wide
// bounds), under every constant option. In between, the screened pieces alone: sup F over the
// data's candidates, and whether sup F reaches levels at, just above and just below it.
TEST(Linearity, ScreenedEqualsPlainToTheLastBit) {
    constexpr int n = 160;
    std::vector<double> bent = bent_series(n, 21), linear(n), rounded = bent, shifted = bent;
    test::Noise noise(5);
    linear[0] = 0.0;
    for (int t = 1; t < n; ++t) linear[t] = 0.3 + 0.4 * linear[t - 1] + noise.next();
    for (double& v : rounded) v = std::round(v * 10.0) / 10.0;
    for (double& v : shifted) v = 500.0 + 40.0 * v;
    const struct {
        const char* name;
        const std::vector<double>& x;
    } series[] = {{"bent", bent}, {"linear", linear}, {"rounded", rounded}, {"shifted", shifted}};
    const ConstantOption options[] = {ConstantOption::Distinct, ConstantOption::Unique, ConstantOption::None,
                                      ConstantOption::RemoveMean};
    for (const auto& s : series)
        for (const ConstantOption option : options) {
            LinearityInput in;
            in.fit = input(n, 3, 1 + static_cast<int>(option == ConstantOption::None), option);
            in.replications = 39;
            in.seed = 17;
            const auto h0 = fit_linear_model(s.x, in.fit);
            ASSERT_TRUE(h0) << s.name;
            const std::vector<double> candidates = threshold_candidates(s.x, in.fit, in.trim);
            const SupF plain = sup_f(s.x, in.fit, h0->order, h0->fit, candidates);
            const SupF fast = sup_f_screened(s.x, in.fit, h0->order, h0->fit, candidates);
            const auto where = std::string(s.name) + ", option " + std::to_string(static_cast<int>(option));
            ASSERT_GT(plain.fitted, 0) << where;
            EXPECT_EQ(fast.statistic, plain.statistic) << where;
            EXPECT_EQ(fast.threshold, plain.threshold) << where;
            EXPECT_EQ(fast.added_columns, plain.added_columns) << where;
            EXPECT_EQ(fast.degrees_of_freedom, plain.degrees_of_freedom) << where;
            EXPECT_EQ(fast.fitted, plain.fitted) << where;
            for (const double level : {plain.statistic, std::nextafter(plain.statistic, 1e300),
                                       std::nextafter(plain.statistic, -1e300), 0.5 * plain.statistic})
                EXPECT_EQ(sup_f_reaches(s.x, in.fit, h0->order, h0->fit, candidates, level),
                          plain.statistic >= level)
                    << where << ", level " << level;

            const LinearityTest screened = linearity_test(s.x, in);
            in.plain = true;
            const LinearityTest reference = linearity_test(s.x, in);
            ASSERT_EQ(reference.failure, LinearityFailure::None) << where;
            EXPECT_EQ(screened.statistic, reference.statistic) << where;
            EXPECT_EQ(screened.threshold, reference.threshold) << where;
            EXPECT_EQ(screened.exceedances, reference.exceedances) << where;
            EXPECT_EQ(screened.p_value, reference.p_value) << where;
            EXPECT_EQ(screened.order, reference.order) << where;
        }
}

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
    LinearityInput one = in, two = in;
    one.threads = 1;
    two.threads = 2;
    const LinearityTest a = robust_linearity_test(x, one);
    const LinearityTest b = robust_linearity_test(x, two);
    EXPECT_EQ(a.statistic, b.statistic);
    EXPECT_EQ(a.exceedances, b.exceedances);
    EXPECT_GT(a.p_value, 0.05);
    const LinearityTest stopped = robust_linearity_test(x, in, [](int done, int) { return done < 4; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.completed, 4);
    EXPECT_TRUE(std::isnan(stopped.p_value));
    EXPECT_EQ(stopped.statistic, a.statistic);
}
