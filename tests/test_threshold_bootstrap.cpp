#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/bootstrap_series.hpp"
#include "model/coefficient_inference.hpp"
#include "model/threshold_bootstrap.hpp"
#include "report/threshold_bootstrap_report.hpp"

using namespace gorva;

namespace {

constexpr double kTruth = 0.5;

// A continuous two-regime series with a clear kink at 0.5 and its least-squares threshold
// (the lowest SSR over the series' values at order 1, Unique Constant, min_obs 30).
struct Kinked {
    std::vector<double> x;
    FitInput fit;
    RegimeBounds bounds{};
};

Kinked kinked(int n, std::uint64_t seed) {
    Kinked k;
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> e(0.0, 0.5);
    std::vector<double> x{0.0};
    for (int t = 1; t < n + 50; ++t) {
        const double z = x.back();
        x.push_back(0.2 + (0.7 - 1.4 * std::max(z - kTruth, 0.0)) * z + e(rng));
    }
    k.x.assign(x.end() - n, x.end());
    k.fit.n = n;
    k.fit.p_max = 1;
    k.fit.delay = 1;
    k.fit.min_obs = 30;
    k.fit.first_t = 1;
    k.fit.constant_option = ConstantOption::Unique;
    const auto [lo, hi] = std::minmax_element(k.x.begin(), k.x.end());
    k.bounds[0] = *lo;
    k.bounds[2] = *hi;
    double best = 0.0;
    RegimeBounds r = k.bounds;
    for (const double v : k.x) {
        if (!(v > *lo && v < *hi)) continue;
        r[1] = v;
        if (const auto ssr = fixed_order_ssr(k.x, r, 2, k.fit, 1); ssr && (best == 0.0 || *ssr < best)) {
            best = *ssr;
            k.bounds[1] = v;
        }
    }
    return k;
}

ThresholdBootstrapInput input(const Kinked& k, int replications, std::uint64_t seed) {
    ThresholdBootstrapInput in;
    in.series = k.x;
    in.fit = k.fit;
    in.bounds = k.bounds;
    in.regimes = 2;
    in.order = 1;
    in.replications = replications;
    in.seed = seed;
    return in;
}

}  // namespace

// On a clear kink the bootstrap interval holds the estimate and the true threshold; the same seed
// gives the same interval to the bit, another seed another cut-off. The cut-off of a grid value is
// the one a bootstrap centred there finds at its estimate (the same draws), and the interval holds
// the grid values whose ratio on the data is within their own cut-off and none beyond its ends.
// At the least-squares estimate the data's own ratio is 0.
TEST(ThresholdBootstrap, CoversTheTruthAndRepeatsWithItsSeed) {
    const Kinked k = kinked(300, 11);
    const auto at_estimate = profile_likelihood_ratio(k.x, k.bounds, 2, 1, k.fit, 1);
    ASSERT_TRUE(at_estimate);
    EXPECT_EQ(*at_estimate, 0.0);

    const ThresholdBootstrap b = threshold_bootstrap_intervals(input(k, 49, 3));
    ASSERT_EQ(b.thresholds.size(), 1u);
    EXPECT_FALSE(b.cancelled);
    const BootstrapThresholdInterval& t = b.thresholds[0];
    EXPECT_EQ(b.completed, 49 * static_cast<int>(1 + t.grid.size()));
    ASSERT_TRUE(t.interval && t.cutoff);
    EXPECT_EQ(t.used, 49);
    EXPECT_GT(*t.cutoff, 0.0);
    EXPECT_LE(t.interval->lower, k.bounds[1]);
    EXPECT_GE(t.interval->upper, k.bounds[1]);
    EXPECT_LE(t.interval->lower, kTruth);
    EXPECT_GE(t.interval->upper, kTruth);

    // The grid: ascending data values, the estimate left out, spread over the candidates near it.
    ASSERT_GE(t.grid.size(), 4u);
    EXPECT_LE(t.grid.size(), static_cast<std::size_t>(kThresholdBootstrapGrid));
    for (std::size_t g = 0; g < t.grid.size(); ++g) {
        const GridCutoff& c = t.grid[g];
        EXPECT_NE(std::find(k.x.begin(), k.x.end(), c.value), k.x.end());
        EXPECT_NE(c.value, k.bounds[1]);
        if (g > 0) {
            EXPECT_LT(t.grid[g - 1].value, c.value);
        }
        ASSERT_TRUE(c.cutoff);
        RegimeBounds at = k.bounds;
        at[1] = c.value;
        const double data_ratio = 299 * std::log(*fixed_order_ssr(k.x, at, 2, k.fit, 1) /
                                                 *fixed_order_ssr(k.x, k.bounds, 2, k.fit, 1));
        if (data_ratio <= *c.cutoff) {
            EXPECT_LE(t.interval->lower, c.value);
            EXPECT_GE(t.interval->upper, c.value);
        }
    }
    ThresholdBootstrapInput centred = input(k, 49, 3);
    centred.bounds[1] = t.grid.front().value;
    EXPECT_EQ(threshold_bootstrap_intervals(centred).thresholds[0].cutoff, t.grid.front().cutoff);

    const ThresholdBootstrap again = threshold_bootstrap_intervals(input(k, 49, 3));
    EXPECT_EQ(again.thresholds[0].cutoff, t.cutoff);
    EXPECT_EQ(again.thresholds[0].interval->lower, t.interval->lower);
    EXPECT_EQ(again.thresholds[0].interval->upper, t.interval->upper);
    EXPECT_NE(threshold_bootstrap_intervals(input(k, 49, 4)).thresholds[0].cutoff, t.cutoff);
}

// The cut-off is the order statistic ceil(level (B + 1)) of the replications' ratios, the same
// draws at every level: with B = 39 the 38th of 39 at 95 %, below the largest (every level from
// 0.975 up), above the median; a stop after a replication ends it with no interval; a model
// without a threshold has none to give.
TEST(ThresholdBootstrap, QuantileStopAndNoThreshold) {
    const Kinked k = kinked(200, 5);
    const auto cutoff = [&](double level) {
        ThresholdBootstrapInput in = input(k, 39, 8);
        in.level = level;
        const auto c = threshold_bootstrap_intervals(in).thresholds[0].cutoff;
        EXPECT_TRUE(c) << level;
        return c.value_or(0.0);
    };
    const double largest = cutoff(0.975);
    EXPECT_EQ(cutoff(0.999), largest);
    EXPECT_LT(cutoff(0.95), largest);
    EXPECT_LT(cutoff(0.5), cutoff(0.95));
    EXPECT_GE(cutoff(0.01), 0.0);

    const std::size_t grid = threshold_bootstrap_intervals(input(k, 19, 8)).thresholds[0].grid.size();
    int calls = 0;
    const ThresholdBootstrap stopped = threshold_bootstrap_intervals(input(k, 19, 8), [&](int done, int total) {
        ++calls;
        EXPECT_EQ(total, 19 * static_cast<int>(1 + grid));
        return done < 4;
    });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.completed, 4);
    EXPECT_EQ(calls, 4);
    ASSERT_EQ(stopped.thresholds.size(), 1u);
    EXPECT_FALSE(stopped.thresholds[0].interval);

    ThresholdBootstrapInput linear = input(k, 19, 8);
    linear.regimes = 1;
    linear.bounds[1] = k.bounds[2];
    const ThresholdBootstrap none = threshold_bootstrap_intervals(linear);
    EXPECT_TRUE(none.thresholds.empty());
    EXPECT_FALSE(none.cancelled);
}

// The bootstrap series' ratios from the screen's swept bounds equal those of fitting every value,
// and one thread gives what two give (each series draws from its own stream): the same cut-offs,
// grids and intervals to the bit, under each constant option.
TEST(ThresholdBootstrap, ScreenedAndPlainOnAnyThreadsAgree) {
    const Kinked k = kinked(200, 5);
    for (const ConstantOption option : {ConstantOption::Unique, ConstantOption::Distinct, ConstantOption::None}) {
        ThresholdBootstrapInput fast = input(k, 19, 8);
        fast.fit.constant_option = option;
        fast.threads = 2;
        ThresholdBootstrapInput plain = fast;
        plain.plain = true;
        plain.threads = 1;
        const ThresholdBootstrap a = threshold_bootstrap_intervals(fast), b = threshold_bootstrap_intervals(plain);
        ASSERT_EQ(a.thresholds.size(), 1u);
        ASSERT_EQ(b.thresholds.size(), 1u);
        const BootstrapThresholdInterval &x = a.thresholds[0], &y = b.thresholds[0];
        ASSERT_TRUE(x.cutoff);
        EXPECT_EQ(x.cutoff, y.cutoff) << static_cast<int>(option);
        EXPECT_EQ(x.used, y.used);
        ASSERT_EQ(x.grid.size(), y.grid.size());
        for (std::size_t g = 0; g < x.grid.size(); ++g) {
            EXPECT_EQ(x.grid[g].value, y.grid[g].value);
            EXPECT_EQ(x.grid[g].cutoff, y.grid[g].cutoff);
        }
        ASSERT_EQ(x.interval.has_value(), y.interval.has_value());
        if (x.interval) {
            EXPECT_EQ(x.interval->lower, y.interval->lower);
            EXPECT_EQ(x.interval->upper, y.interval->upper);
        }
    }
}

// A simulated threshold value outside the observed range [r_0, r_R] follows the model as the
// forecast extends it: below r_0 the first regime (its constant under Distinct Constant) with the
// lag coefficient's slope in z carried on, above r_R the last regime likewise.
TEST(BootstrapSeries, ValuesOutsideTheObservedRangeFollowTheOuterRegimes) {
    FitInput fit;
    fit.n = 2;
    fit.p_max = 1;
    fit.delay = 1;
    fit.first_t = 1;
    fit.constant_option = ConstantOption::Distinct;
    // Used columns: the two regime dummies, x[t-1], max(z - r_0, 0) x[t-1], max(z - r_1, 0) x[t-1].
    const std::vector<double> coefficients{1.0, 5.0, 0.5, 0.2, -0.3};
    const std::vector<double> no_shock{0.0};
    struct Case {
        double z, expected;
    };
    for (const Case c : {Case{-3.0, 1.0 + (0.5 + 0.2 * (-3.0 - 0.0)) * -3.0},
                         Case{4.0, 5.0 + (0.5 + 0.2 * (4.0 - 0.0) - 0.3 * (4.0 - 1.0)) * 4.0}}) {
        const std::vector<double> observed{c.z, 0.0};
        const BootstrapModel model{observed, observed, ThresholdKind::Lag, &fit, RegimeBounds{0.0, 1.0, 2.0}, 2, 1,
                                   coefficients};
        std::mt19937_64 rng(1);
        std::vector<double> out, out_source;
        ASSERT_TRUE(simulate_series(model, no_shock, rng, out, out_source));
        EXPECT_DOUBLE_EQ(out[1], c.expected) << "z = " << c.z;
    }
}

// Fewer than 19 usable replications (the 95 % quantile's rank would lie beyond them): no
// cut-off, no interval, and the JSON says why; 19 give one.
TEST(ThresholdBootstrap, NoCutOffFromFewerReplicationsThanTheQuantileNeeds) {
    const Kinked k = kinked(300, 11);
    const ThresholdBootstrap few = threshold_bootstrap_intervals(input(k, 18, 5));
    ASSERT_EQ(few.thresholds.size(), 1u);
    EXPECT_EQ(few.thresholds[0].used, 18);
    EXPECT_FALSE(few.thresholds[0].cutoff);
    EXPECT_FALSE(few.thresholds[0].interval);
    EXPECT_NE(threshold_bootstrap_paths_json(few).find("\"only 18 usable replications, a cut-off needs 19\""),
              std::string::npos);
    const ThresholdBootstrap enough = threshold_bootstrap_intervals(input(k, 19, 5));
    EXPECT_TRUE(enough.thresholds[0].cutoff);
    EXPECT_TRUE(enough.thresholds[0].interval);
}
