#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/error.hpp"
#include "ga/chromosome.hpp"
#include "model/fit.hpp"
#include "model/regime_rules.hpp"
#include "model_fixture.hpp"
#include "qr_fixture.hpp"

// The fit takes plain values: no Context, no toolkit.
using namespace gorva;

namespace {

struct Sorted {
    std::vector<int> order;
    std::vector<double> values;
};

Sorted sorted(const std::vector<double>& x, int n) {
    Sorted s{std::vector<int>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n))};
    sort_series(x, n, s.order, s.values);
    return s;
}

ModelBounds user_bounds(const std::vector<double>& x, int n, std::vector<double> thresholds) {
    const Sorted s = sorted(x, n);
    RegimeBounds b{};
    b[0] = s.values.front();
    for (std::size_t j = 0; j < thresholds.size(); ++j) b[j + 1] = thresholds[j];
    b[thresholds.size() + 1] = s.values.back();
    return bounds_from_user_thresholds(s.values, static_cast<int>(thresholds.size()), b, n);
}

// The opening settings (delay 1, min_obs 30, Distinct Constant, Relative) for a sample of n with
// orders up to p_max; the effective sample starts at max(p_max, delay).
FitInput input(int n, int p_max, int min_obs = 30) {
    FitInput in;
    in.n = n;
    in.p_max = p_max;
    in.delay = 1;
    in.min_obs = min_obs;
    in.first_t = std::max(p_max, 1);
    return in;
}

// Fits three regimes of order up to 2 (Absolute) with the given constant option.
FitResult fit_three_regimes(const std::vector<double>& x, int option, const std::vector<double>& thresholds) {
    const int n = static_cast<int>(x.size());
    FitInput in = input(n, 2);
    in.constant_option = static_cast<ConstantOption>(option);
    in.criterion = Criterion::Absolute;
    return fit_threshold_model(x, user_bounds(x, n, thresholds), in);
}

}  // namespace

TEST(Bounds, FromChromosomeTakesTheMarkedSortedValues) {
    const std::vector<double> x{5, 3, 9, 1, 7, 2, 8, 4, 6, 0};
    const Sorted s = sorted(x, 10);
    std::vector<int> genes(10, 0);
    genes[0] = genes[3] = genes[7] = genes[9] = 1;
    const ModelBounds b = bounds_from_chromosome(x, genes, s.order, 10);
    EXPECT_EQ(b.n_regimes, 3);
    EXPECT_EQ((std::vector<double>(b.bounds.begin(), b.bounds.begin() + 4)), (std::vector<double>{0, 3, 7, 9}));
    EXPECT_EQ(b.threshold_positions[0], 3);
    EXPECT_EQ(b.threshold_positions[1], 7);
    EXPECT_EQ(b.threshold_positions[2], 9);
}

TEST(Bounds, UserThresholdsMustBeSampleValuesAboveTheMinimum) {
    const std::vector<double> x{5, 3, 9, 1, 7, 3, 8};
    EXPECT_EQ(user_bounds(x, 7, {9}).threshold_positions[0], 6);  // the maximum is accepted
    const ModelBounds tie = user_bounds(x, 7, {3, 7});
    EXPECT_EQ(tie.threshold_positions[0], 2);  // the last of two equal values
    EXPECT_EQ(tie.threshold_positions[1], 4);
    EXPECT_EQ(tie.threshold_positions[2], 6);
    EXPECT_EQ(tie.n_regimes, 3);
    // The message names the value and the nearest values that would be taken, as they read back.
    const struct {
        double refused;
        const char* text;
    } cases[] = {
        {1.0, "Element of series do not exist: 1 is the smallest sample value and cannot be a threshold; the nearest is 3"},
        {4.0, "Element of series do not exist: 4 is not a sample value; the nearest are 3 and 5"},
        {3.0000001, "Element of series do not exist: 3.0000001 is not a sample value; the nearest are 3 and 5"},
        {0.5, "Element of series do not exist: 0.5 is not a sample value; the nearest is 3"},
        {9.5, "Element of series do not exist: 9.5 is not a sample value; the nearest is 9"},
    };
    for (const auto& c : cases) {
        try {
            user_bounds(x, 7, {c.refused});
            ADD_FAILURE() << c.refused << " accepted";
        } catch (const RunError& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.kind(), ErrorKind::Input);
        }
    }
    // Neighbours print to their shortest exact text, and typed back they are taken.
    const std::vector<double> y{0.1, 0.2, 0.30000000000000004, 1.0 / 3.0, 0.7};
    try {
        user_bounds(y, 5, {0.3});
        ADD_FAILURE() << "0.3 accepted";
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(),
                     "Element of series do not exist: 0.3 is not a sample value; the nearest are 0.2 and "
                     "0.30000000000000004");
    }
    EXPECT_EQ(user_bounds(y, 5, {0.30000000000000004, 0.3333333333333333}).n_regimes, 3);
}

// A threshold typed as a printout shows it (four decimals, R's eight digits, trailing zeros left
// off) is taken as the one sample value it rounds to; several that round to it alike are named
// and refused; a value no sample value rounds to, or the minimum, is left for the reference's
// message.
TEST(Bounds, TypedThresholdIsTheSampleValueItRoundsTo) {
    const std::vector<double> sorted{0.01, 0.0645123, 2.4051, 2.4100003, 2.4149, 3.31005573, 3.3151, 5.0};
    const int n = static_cast<int>(sorted.size());
    const struct {
        double typed, taken;
        bool rounded;
    } taken[] = {
        {5.0, 5.0, false},                // a sample value
        {0.0645, 0.0645123, true},        // four decimals
        {3.3100557, 3.31005573, true},    // eight significant digits
        {2.41, 2.4100003, true},          // 2.4100 with its zeros left off
        {2.405, 2.4051, true},
        {0.01, 0.01, false},              // the minimum: refused later as the smallest value
        {7.0, 7.0, false},                // near no sample value
        {2.4100004, 2.4100004, false},    // more digits than the sample value has in common with it
    };
    for (const auto& c : taken) {
        const TypedThreshold t = typed_threshold(sorted, n, c.typed);
        EXPECT_EQ(t.value, c.taken) << c.typed;
        EXPECT_EQ(t.rounded, c.rounded) << c.typed;
    }
    const struct {
        double typed;
        const char* text;
    } refused[] = {
        {2.4, "Element of series do not exist: 2.4 is not a sample value and rounds to 3 of them: 2.4051, 2.4100003, "
              "2.4149; type more digits"},
        {3.3, "Element of series do not exist: 3.3 is not a sample value and rounds to 2 of them: 3.31005573, 3.3151; "
              "type more digits"},
    };
    for (const auto& c : refused) {
        try {
            typed_threshold(sorted, n, c.typed);
            ADD_FAILURE() << c.typed << " accepted";
        } catch (const RunError& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.kind(), ErrorKind::Input);
        }
    }
}

TEST(Fit, ValueRuleAssignsRegimesAtTheThresholdTheMinimumAndTheMaximum) {
    // z = x[t-1] for t = 1..7 is 2, 1, 3, 2, 4, 2, 5: the threshold value 2 belongs to the lower
    // regime, the minimum 1 to the first and the maximum 5 to the last.
    const std::vector<double> x{2, 1, 3, 2, 4, 2, 5, 1.5};
    const FitResult fit = fit_threshold_model(x, user_bounds(x, 8, {2}), input(8, 1, 1));
    ASSERT_TRUE(fit.fitted());
    EXPECT_EQ(fit.n_eff, 7);
    EXPECT_EQ(fit.regime_counts[0], 4);
    EXPECT_EQ(fit.regime_counts[1], 3);
}

// Each rejection carries its reason; only the two consistency checks have a message to show.
TEST(Fit, RejectionsAreTyped) {
    const std::vector<double> x{2, 1, 3, 2, 4, 2, 5, 1.5};
    const ModelBounds b = user_bounds(x, 8, {2});
    struct Case {
        const char* what;
        FitInput in;
        FitRejection expected;
        const char* message;
    };
    FitInput too_small = input(8, 1, 4);  // the upper regime holds 3
    FitInput empty = input(8, 1, 1);
    empty.first_t = 8;
    FitInput rows = input(8, 1, 1);
    rows.first_t = 9;  // more rows expected than the sample gives: none built
    const std::vector<double> constant{1, 1, 1, 1, 1, 1, 1, 1};
    for (const Case& c : {Case{"regime below min_obs", too_small, FitRejection::RegimeTooSmall, nullptr},
                          Case{"no row", empty, FitRejection::EmptySample, "Column of xmat less of ntp"},
                          Case{"first row past the sample", rows, FitRejection::EmptySample,
                               "Column of xmat less of ntp"}}) {
        const FitResult fit = fit_threshold_model(x, b, c.in);
        EXPECT_EQ(fit.rejection, c.expected) << c.what;
        EXPECT_EQ(rejection_message(fit.rejection) == nullptr, c.message == nullptr) << c.what;
        if (c.message) {
            EXPECT_STREQ(rejection_message(fit.rejection), c.message) << c.what;
        }
    }
    // A constant lag column next to the constant: singular cross-products.
    FitInput unique = input(8, 1, 1);
    unique.constant_option = ConstantOption::Unique;
    std::vector<int> genes{1, 0, 0, 0, 0, 0, 0, 1};
    const Sorted s = sorted(constant, 8);
    EXPECT_EQ(fit_threshold_model(constant, bounds_from_chromosome(constant, genes, s.order, 8), unique).rejection,
              FitRejection::Singular);
    EXPECT_EQ(rejection_message(FitRejection::RowCount), std::string("Number of effective observation its non OK"));
}

TEST(Fit, DelayAboveSampleStartMovesTheEffectiveSample) {
    const std::vector<double> x = test::two_regime_series(120, 3);
    FitInput in = input(120, 1, 20);
    in.delay = 3;
    in.first_t = 3;
    const FitResult fit = fit_threshold_model(x, user_bounds(x, 120, {sorted(x, 120).values[60]}), in);
    ASSERT_TRUE(fit.fitted());
    EXPECT_EQ(fit.first_t, 3);
    EXPECT_EQ(fit.n_eff, 117);
}

// The fit's value rule and the one-step rule disagree on a value below the sample minimum (a
// held-out value can be one); the split by sorted position puts equal values on either side of a
// threshold that the value rule keeps together.
TEST(RegimeRules, DifferWhereTheyAreMeantTo) {
    const std::vector<double> x{5, 3, 3, 3, 9, 1, 7};
    const Sorted s = sorted(x, 7);  // 1 3 3 3 5 7 9
    std::vector<int> genes{1, 0, 1, 0, 0, 0, 1};  // threshold at the first of the three 3s
    const ModelBounds b = bounds_from_chromosome(x, genes, s.order, 7);
    ASSERT_EQ(b.n_regimes, 2);
    EXPECT_EQ(regime_by_value(0.5, b.bounds, 2), 1);
    EXPECT_EQ(regime_by_threshold(0.5, b.thresholds(), 2), 0);
    EXPECT_EQ(regime_by_value(3.0, b.bounds, 2), 0);
    EXPECT_EQ(regime_by_threshold(3.0, b.thresholds(), 2), 0);
    // Sorted position 3 holds a 3 (time index 3) but lies above the threshold position 2.
    const PositionRange upper = regime_positions(b, 1);
    EXPECT_EQ(upper.first, 3);
    EXPECT_EQ(s.values[3], 3.0);
}

// The design of every constant option, checked against an independent QR solution of the same
// least-squares problem built here from the model's definition.
TEST(Fit, HingeDesignAgreesWithAnIndependentSolution) {
    const int n = 300;
    const std::vector<double> x = test::two_regime_series(n, 11);
    const Sorted s = sorted(x, n);
    for (int option : {-1, 0, 1, 2}) {
        const std::vector<double> thresholds{s.values[100], s.values[200]};
        const FitResult fit = fit_three_regimes(x, option, thresholds);
        ASSERT_TRUE(fit.fitted()) << option;
        const int p = fit.order, R = 3, K = 4, d = 1;
        const std::vector<double> r{s.values[0], thresholds[0], thresholds[1], s.values[n - 1]};

        std::vector<std::vector<double>> A;
        std::vector<double> y;
        for (int t = p > 2 ? p : 2; t < n; ++t) {
            const double z = x[t - d];
            int regime = 0;
            while (!(r[regime] <= z && z <= r[regime + 1])) ++regime;
            std::vector<double> row;
            if (option == 1) row.push_back(1.0);
            if (option == 2)
                for (int m = 0; m < R; ++m) row.push_back(m == regime ? 1.0 : 0.0);
            for (int k = 1; k <= p; ++k) {
                row.push_back(x[t - k]);
                for (int m = 0; m < R; ++m) row.push_back(std::max(z - r[m], 0.0) * x[t - k]);
            }
            A.push_back(row);
            y.push_back(x[t]);
        }
        const std::vector<double> expected = test::qr_least_squares(A, y).beta;
        std::vector<double> used;
        for (int c = 0; c < (p + 1) * K; ++c) {
            const bool block0 = c < K;
            if (!block0 || (option == 1 && c == 0) || (option == 2 && c >= 1)) used.push_back(fit.coefficients_vector[c]);
        }
        ASSERT_EQ(used.size(), expected.size()) << option;
        for (std::size_t i = 0; i < used.size(); ++i)
            EXPECT_NEAR(used[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << option << " " << i;
    }
}

TEST(Fit, CoefficientTableJoinsContinuouslyAndFollowsTheConstantOption) {
    const int n = 300;
    const std::vector<double> x = test::two_regime_series(n, 5);
    const Sorted s = sorted(x, n);
    for (int option : {-1, 0, 1, 2}) {
        const std::vector<double> thresholds{s.values[120], s.values[220]};
        const FitResult fit = fit_three_regimes(x, option, thresholds);
        ASSERT_TRUE(fit.fitted());
        const int p = fit.order, K = 4;
        const auto& a = fit.coefficients_vector;
        for (int i = 0; i < 3; ++i) {
            const auto row = fit.coefficients[i];
            EXPECT_EQ(row[p + 1], 0.0);  // the constant never varies with z
            const double expected_constant = option == 2 ? a[1 + i] : option == 1 ? a[0] : 0.0;
            EXPECT_EQ(row[0], expected_constant) << option << " regime " << i;
        }
        for (int k = 1; k <= p; ++k) {
            // Regime 1: b = a_q - (a_{q+1} r_0 + a_{q+2} r_1), g = a_{q+1} + a_{q+2}.
            const int q = k * K;
            EXPECT_EQ(fit.coefficients[1][k], a[q] - (a[q + 1] * s.values[0] + a[q + 2] * thresholds[0]));
            EXPECT_EQ(fit.coefficients[1][p + 1 + k], a[q + 1] + a[q + 2]);
            // Each lag coefficient is the same on both sides of a threshold.
            for (int j = 0; j < 2; ++j) {
                const double rj = thresholds[static_cast<std::size_t>(j)];
                const double below = fit.coefficients[j][k] + fit.coefficients[j][p + 1 + k] * rj;
                const double above = fit.coefficients[j + 1][k] + fit.coefficients[j + 1][p + 1 + k] * rj;
                EXPECT_NEAR(below, above, 1e-12);
            }
        }
        // Entries behind the chosen order are zero.
        for (int c = (p + 1) * K; c < static_cast<int>(a.size()); ++c) EXPECT_EQ(a[c], 0.0);
    }
}

TEST(Fit, ExactFitGetsAicZero) {
    // x_t = -x_{t-1} is fitted without error by the lag column alone.
    const std::vector<double> x{1, -1, 1, -1, 1, -1};
    FitInput in = input(6, 1, 1);
    in.constant_option = ConstantOption::None;
    const Sorted s = sorted(x, 6);
    std::vector<int> genes{1, 0, 0, 0, 0, 1};
    const FitResult fit = fit_threshold_model(x, bounds_from_chromosome(x, genes, s.order, 6), in);
    ASSERT_TRUE(fit.fitted());
    EXPECT_EQ(fit.aic, 0.0);
    EXPECT_EQ(fit.coefficients[0][1], -1.0);
}

TEST(Fit, RelativeStopsAtTheFirstNonImprovementAbsoluteFindsALaterMinimum) {
    // Only the third lag matters: order 2 is worse than order 1, order 3 much better.
    test::Noise noise(21);
    std::vector<double> x{0.3, -0.2, 0.5};
    while (x.size() < 400) x.push_back(0.8 * x[x.size() - 3] + noise.next());
    const int n = 400;
    const Sorted s = sorted(x, n);
    std::vector<int> genes(n, 0);
    genes[0] = genes[n - 1] = 1;
    int orders[2];
    for (int criterion : {0, 1}) {
        FitInput in = input(n, 3);
        in.criterion = static_cast<Criterion>(criterion);
        const FitResult fit = fit_threshold_model(x, bounds_from_chromosome(x, genes, s.order, n), in);
        ASSERT_TRUE(fit.fitted());
        orders[criterion] = fit.order;
    }
    EXPECT_EQ(orders[1], 1);  // Relative
    EXPECT_EQ(orders[0], 3);  // Absolute
}
