#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "model/fit.hpp"
#include "model/forecast.hpp"
#include "model/one_step.hpp"
#include "model/regime_rules.hpp"
#include "model/statistics_random.hpp"
#include "model_fixture.hpp"

using namespace gorva;

namespace {

// A two-regime model of order 2 and delay 2 fitted to 150 values, forecast from T = 150.
struct Fitted {
    std::vector<double> x;
    FitResult fit;
    ModelBounds bounds;
    int d = 2;
};

Fitted fitted(ConstantOption option) {
    Fitted f;
    f.x = test::two_regime_series(150, 5);
    const auto [lo, hi] = std::minmax_element(f.x.begin(), f.x.end());
    f.bounds.n_regimes = 2;
    f.bounds.bounds[0] = *lo;
    f.bounds.bounds[1] = 0.02;
    f.bounds.bounds[2] = *hi;
    FitInput in;
    in.n = 150;
    in.p_max = 2;
    in.delay = f.d;
    in.min_obs = 10;
    in.first_t = 2;
    in.constant_option = option;
    in.criterion = Criterion::Absolute;
    f.fit = fit_threshold_model(f.x, f.bounds, in);
    return f;
}

std::vector<double> residuals_of(const Fitted& f, const OneStepModel& model) {
    const InSample s = in_sample_predictions(model, f.x, 150, 2);
    return {s.residuals.begin() + 2, s.residuals.end()};
}

}  // namespace

// Step 1 is the hold-out predictions' formula at t = T, to the last bit; step 2 (h <= d) is the
// same formula applied to the series extended by step 1; neither depends on the paths.
TEST(Forecast, StepsUpToTheDelayAreTheIteratedOneStepPredictions) {
    for (const ConstantOption option : {ConstantOption::Distinct, ConstantOption::Unique}) {
        const Fitted f = fitted(option);
        ASSERT_TRUE(f.fit.fitted());
        const OneStepModel model{f.fit.coefficients, 2, f.fit.order, f.d, f.bounds.thresholds()};
        const std::vector<double> residuals = residuals_of(f, model);
        const Forecast a = forecast_model(model, f.x, residuals, ForecastInput{4, 300, 1});
        const Forecast b = forecast_model(model, f.x, residuals, ForecastInput{4, 300, 2});
        ASSERT_EQ(a.steps.size(), 4u);
        EXPECT_EQ(a.origin, 150);
        EXPECT_EQ(a.paths, 300);

        std::vector<double> extended = f.x;
        extended.push_back(0.0);  // a held-out value, unused by its own prediction
        const HoldOut step1 = hold_out_predictions(model, extended, 150, 1);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*a.steps[0].mean), std::bit_cast<std::uint64_t>(step1.predictions[0]));
        extended.back() = step1.predictions[0];
        extended.push_back(0.0);
        const HoldOut step2 = hold_out_predictions(model, extended, 151, 1);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*a.steps[1].mean), std::bit_cast<std::uint64_t>(step2.predictions[0]));

        for (int h = 0; h < 2; ++h) EXPECT_EQ(a.steps[h].mean, b.steps[h].mean);
        EXPECT_NE(a.steps[3].mean, b.steps[3].mean);  // a mean of simulated paths
        EXPECT_EQ(a.diverged_paths, 0);
        for (const ForecastStep& s : a.steps) {
            ASSERT_TRUE(s.mean);
            EXPECT_LE(s.lower95, s.lower80);
            EXPECT_LT(s.lower80, s.median);
            EXPECT_LT(s.median, s.upper80);
            EXPECT_LE(s.upper80, s.upper95);
        }
    }
}

// With every residual equal the centred shocks are 0: every path is the model's skeleton, so the
// simulated means and both intervals collapse onto the iterated predictions, regimes included.
TEST(Forecast, PathsFollowTheModelsRegimes) {
    const Fitted f = fitted(ConstantOption::Distinct);
    const OneStepModel model{f.fit.coefficients, 2, f.fit.order, f.d, f.bounds.thresholds()};
    const std::vector<double> constant(148, 0.25);  // centred exactly to 0
    // Two high values at the end, so that the skeleton starts in the upper regime and then crosses.
    std::vector<double> skeleton = f.x;
    skeleton.push_back(0.9);
    skeleton.push_back(0.8);
    const Forecast fc = forecast_model(model, skeleton, constant, ForecastInput{12, 50, 9});
    std::vector<int> regimes;
    for (int h = 0; h < 12; ++h) {
        skeleton.push_back(0.0);
        skeleton.back() = hold_out_predictions(model, skeleton, 152 + h, 1).predictions[0];
        regimes.push_back(regime_by_threshold(skeleton[152 + h - f.d], model.thresholds, 2));
        const ForecastStep& s = fc.steps[h];
        EXPECT_NEAR(*s.mean, skeleton.back(), 1e-14) << h;  // a sum of 50 equal values over 50
        for (double bound : {s.lower95, s.lower80, s.median, s.upper80, s.upper95})
            EXPECT_EQ(bound, skeleton.back()) << h;
    }
    EXPECT_NE(std::count(regimes.begin(), regimes.end(), 0), 0);
    EXPECT_NE(std::count(regimes.begin(), regimes.end(), 1), 0);
}

TEST(Forecast, SameSeedSameForecast) {
    const Fitted f = fitted(ConstantOption::Unique);
    const OneStepModel model{f.fit.coefficients, 2, f.fit.order, f.d, f.bounds.thresholds()};
    const std::vector<double> residuals = residuals_of(f, model);
    const Forecast a = forecast_model(model, f.x, residuals, ForecastInput{6, 200, 77});
    const Forecast b = forecast_model(model, f.x, residuals, ForecastInput{6, 200, 77});
    for (int h = 0; h < 6; ++h) {
        EXPECT_EQ(a.steps[h].mean, b.steps[h].mean);
        EXPECT_EQ(a.steps[h].lower95, b.steps[h].lower95);
        EXPECT_EQ(a.steps[h].upper80, b.steps[h].upper80);
    }
}

// Order statistics at (size - 1) q, linearly interpolated.
TEST(Forecast, SortedQuantileInterpolatesOrderStatistics) {
    const std::vector<double> v{1.0, 2.0, 4.0, 8.0, 16.0};
    struct Case {
        double q, expected;
    };
    for (const Case& c : {Case{0.0, 1.0}, Case{1.0, 16.0}, Case{0.5, 4.0}, Case{0.1, 1.4}, Case{0.975, 15.2}})
        EXPECT_DOUBLE_EQ(sorted_quantile(v, c.q), c.expected) << c.q;
    EXPECT_EQ(sorted_quantile(std::vector<double>{3.5}, 0.9), 3.5);
}

// The quantiles found by partial selection are those of the sorted values, to the last bit,
// infinities included: next to an infinite order statistic a quantile is that infinity.
TEST(Forecast, SelectedQuantilesAreTheSortedOnes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> q{0.0, 0.025, 0.10, 0.5, 0.90, 0.975, 1.0};
    struct Case {
        const char* name;
        std::vector<double> values;
    };
    std::vector<double> many;
    for (int i = 0; i < 1001; ++i) many.push_back(std::sin(i * 12.9898) * 43758.5453 - std::floor(i / 7.0));
    std::vector<double> ties(400, 2.5);
    ties[17] = -1.0;
    ties[300] = 9.0;
    std::vector<double> few_gone = many;  // 20 of 1001 diverged above, 5 below
    for (int i = 0; i < 20; ++i) few_gone[static_cast<std::size_t>(i * 37)] = inf;
    for (int i = 0; i < 5; ++i) few_gone[static_cast<std::size_t>(i * 41 + 3)] = -inf;
    std::vector<double> half_gone = many;
    for (std::size_t i = 0; i < half_gone.size(); i += 2) half_gone[i] = i % 4 == 0 ? inf : -inf;
    const Case cases[] = {{"one value", {3.5}},
                          {"two values", {2.0, -1.0}},
                          {"many", many},
                          {"ties", ties},
                          {"a few infinite", few_gone},
                          {"half infinite", half_gone},
                          {"inf beside finite", {inf, 1.0, 2.0, -inf}}};
    for (const Case& c : cases) {
        std::vector<double> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> shuffled = c.values;
        const std::vector<double> selected = select_quantiles(shuffled, q);
        ASSERT_EQ(selected.size(), q.size());
        for (std::size_t i = 0; i < q.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(selected[i]),
                      std::bit_cast<std::uint64_t>(sorted_quantile(sorted, q[i])))
                << c.name << " q " << q[i];
    }
    // {-inf, 1, 2, inf}: inside the finite part interpolated, beside an infinity infinite.
    const std::vector<double> edge{-inf, 1.0, 2.0, inf};
    EXPECT_EQ(sorted_quantile(edge, 0.5), 1.5);
    EXPECT_EQ(sorted_quantile(edge, 0.1), -inf);
    EXPECT_EQ(sorted_quantile(edge, 0.9), inf);
    EXPECT_EQ(sorted_quantile(std::vector<double>{1.0, inf}, 0.0), 1.0);
    // With 20 of 1001 paths above, the 97.5 % quantile (position 975) is still finite.
    std::sort(few_gone.begin(), few_gone.end());
    EXPECT_TRUE(std::isfinite(sorted_quantile(few_gone, 0.975)));
    EXPECT_TRUE(std::isfinite(sorted_quantile(few_gone, 0.025)));
}

namespace {

// x[t] = x[t-1]^2 + e (one regime, order 1, delay 1: the lag coefficient g z with z = x[t-1]) from
// values in [0, 1]: a path stays near 0 until a run of shocks lifts it above about 1.6, and then
// runs away. The paths diverge beyond [-10, 11].
struct Quadratic {
    dmatrix coefficients{0, 0, 0, 3};  // c, b1, s, g1
    std::vector<double> x{0.0, 1.0, 0.3, 0.5};
    Quadratic() { coefficients[0][3] = 1.0; }
    OneStepModel model() const { return {coefficients, 1, 1, 1, {}}; }
};

// Centred shocks -a, 0, a in equal shares and, when `big` > 0, one shock in 100 of +big.
std::vector<double> shocks(double a, double big) {
    std::vector<double> e;
    for (int i = 0; i < 99; ++i) e.push_back((i % 3 - 1) * a);
    if (big > 0.0) e.push_back(big);
    return e;
}

// The forecast in its plainest form: every path's whole history, the documented draw order (step
// by step, paths in turn, every path drawing), diverged values at +-inf, sorted quantiles.
Forecast plain_forecast(const OneStepModel& model, std::span<const double> series, std::span<const double> residuals,
                        int H, int M, std::uint64_t seed) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const int T = static_cast<int>(series.size()), d = model.delay;
    double shock_mean = 0.0;
    for (const double e : residuals) shock_mean += e;
    shock_mean /= static_cast<double>(residuals.size());
    const auto [lo, hi] = std::minmax_element(series.begin(), series.end());
    const double w = *hi - *lo;
    std::vector<std::vector<double>> paths(static_cast<std::size_t>(M),
                                           std::vector<double>(series.begin(), series.end()));
    std::vector<double> side(static_cast<std::size_t>(M), 0.0);
    std::vector<double> skeleton(series.begin(), series.end());
    Forecast f;
    f.origin = T;
    f.paths = M;
    f.horizon = H;
    std::mt19937_64 rng = statistics_generator(seed, RandomStream::Forecast);
    int diverged = 0;
    for (int h = 1; h <= H; ++h) {
        const int t = T + h - 1;
        std::vector<double> v;
        for (auto& path : paths) {
            const double e = residuals[uniform_index(rng, residuals.size())] - shock_mean;
            double& gone = side[static_cast<std::size_t>(&path - paths.data())];
            if (gone == 0.0) {
                const double z = path[t - d];
                path.push_back(one_step_prediction(model.coefficients, regime_by_threshold(z, model.thresholds, 1),
                                                   model.order, z, path, t) +
                               e);
                const double x = path.back();
                if (x > *hi + 10 * w || x < *lo - 10 * w || std::isnan(x)) {
                    gone = x > *hi + 10 * w ? inf : x < *lo - 10 * w ? -inf : path[t - 1] >= *lo + 0.5 * w ? inf : -inf;
                    ++diverged;
                }
            }
            v.push_back(gone == 0.0 ? path.back() : gone);
        }
        ForecastStep s;
        s.diverged = diverged;
        const double z = skeleton[t - d];
        skeleton.push_back(one_step_prediction(model.coefficients, 0, model.order, z, skeleton, t));
        if (h <= d) {
            s.mean = skeleton.back();
        } else if (diverged == 0) {
            double sum = 0.0;
            for (const double x : v) sum += x;
            s.mean = sum / M;
        }
        std::sort(v.begin(), v.end());
        s.lower95 = sorted_quantile(v, 0.025);
        s.lower80 = sorted_quantile(v, 0.10);
        s.median = sorted_quantile(v, 0.5);
        s.upper80 = sorted_quantile(v, 0.90);
        s.upper95 = sorted_quantile(v, 0.975);
        f.steps.push_back(s);
        f.diverged_paths = diverged;
    }
    return f;
}

void expect_same_steps(const Forecast& a, const Forecast& b, std::size_t steps, const char* name) {
    ASSERT_GE(a.steps.size(), steps) << name;
    ASSERT_GE(b.steps.size(), steps) << name;
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (std::size_t h = 0; h < steps; ++h) {
        const ForecastStep &x = a.steps[h], &y = b.steps[h];
        EXPECT_EQ(x.mean.has_value(), y.mean.has_value()) << name << " step " << h + 1;
        if (x.mean && y.mean) {
            EXPECT_EQ(bits(*x.mean), bits(*y.mean)) << name << " step " << h + 1;
        }
        EXPECT_EQ(x.diverged, y.diverged) << name << " step " << h + 1;
        for (const auto field : {&ForecastStep::median, &ForecastStep::lower80, &ForecastStep::upper80,
                                 &ForecastStep::lower95, &ForecastStep::upper95})
            EXPECT_EQ(bits(x.*field), bits(y.*field)) << name << " step " << h + 1;
    }
}

}  // namespace

// Paths that run away are counted, stop, and enter the quantiles at +-inf on the side they left:
// the bands stay finite while few diverged, and turn infinite (honestly) when many did on one
// side; the mean is withheld from the first diverged step on, except for the exact step 1. The
// ring of lags and the selected quantiles give, to the last bit, what whole paths and sorting give.
TEST(Forecast, DivergedPathsAreCountedAndKeepTheBandsHonest) {
    const Quadratic q;
    struct Case {
        const char* name;
        std::vector<double> residuals;
        int H, M;
        bool finite_bands;  // few enough diverged on each side for every band to stay finite
        bool gone_at_step_1;
    };
    const Case cases[] = {
        {"rare runaways", shocks(0.33, 0.0), 25, 4000, true, false},
        {"many runaways", shocks(0.45, 0.0), 12, 2000, false, false},
        {"a shock leaves at step 1", shocks(0.3, 30.0), 8, 3000, false, true},
    };
    for (const Case& c : cases) {
        const Forecast f = forecast_model(q.model(), q.x, c.residuals, ForecastInput{c.H, c.M, 11});
        const Forecast plain = plain_forecast(q.model(), q.x, c.residuals, c.H, c.M, 11);
        ASSERT_EQ(f.steps.size(), static_cast<std::size_t>(c.H)) << c.name;
        expect_same_steps(f, plain, f.steps.size(), c.name);
        EXPECT_EQ(f.diverged_paths, plain.diverged_paths) << c.name;
        EXPECT_GT(f.diverged_paths, 0) << c.name;
        EXPECT_FALSE(f.cancelled);

        EXPECT_EQ(f.steps[0].diverged > 0, c.gone_at_step_1) << c.name;
        EXPECT_EQ(*f.steps[0].mean, 0.25) << c.name;  // exact (0.5 squared), whatever the paths do
        bool all_finite = true;
        for (std::size_t h = 0; h < f.steps.size(); ++h) {
            const ForecastStep& s = f.steps[h];
            if (h > 0) {
                EXPECT_EQ(s.mean.has_value(), s.diverged == 0) << c.name << " step " << h + 1;
                EXPECT_GE(s.diverged, f.steps[h - 1].diverged) << c.name;
            }
            EXPECT_TRUE(std::isfinite(s.median)) << c.name;
            for (const double v : {s.lower95, s.lower80, s.upper80, s.upper95})
                all_finite = all_finite && std::isfinite(v);
            if (s.mean) {
                EXPECT_TRUE(std::isfinite(*s.mean));
            }
        }
        EXPECT_EQ(all_finite, c.finite_bands) << c.name;
        EXPECT_EQ(f.steps.back().diverged, f.diverged_paths) << c.name;
    }
}

// Step h draws for every path before step h + 1 does, so the first steps do not depend on the
// horizon asked for, in a fitted model and where paths diverge.
TEST(Forecast, FirstStepsDoNotDependOnTheHorizon) {
    const Fitted f = fitted(ConstantOption::Distinct);
    const auto forecast = [&f](int H) {
        const OneStepModel model{f.fit.coefficients, 2, f.fit.order, f.d, f.bounds.thresholds()};
        return forecast_model(model, f.x, residuals_of(f, model), ForecastInput{H, 700, 5});
    };
    expect_same_steps(forecast(3), forecast(10), 3, "fitted");

    const Quadratic q;
    const Forecast short_run = forecast_model(q.model(), q.x, shocks(0.6, 0.0), ForecastInput{6, 900, 3});
    const Forecast long_run = forecast_model(q.model(), q.x, shocks(0.6, 0.0), ForecastInput{40, 900, 3});
    expect_same_steps(short_run, long_run, 6, "quadratic");
    EXPECT_GT(long_run.diverged_paths, short_run.diverged_paths);
}

// A progress callback sees every step in turn; returning false stops the forecast there, with
// the steps done kept as they are in the whole forecast. A false after the last step changes nothing.
TEST(Forecast, ProgressCanStopTheForecast) {
    const Quadratic q;
    const std::vector<double> e = shocks(0.5, 0.0);
    const Forecast whole = forecast_model(q.model(), q.x, e, ForecastInput{10, 500, 8});
    for (const int stop_after : {1, 4, 10}) {
        std::vector<std::pair<int, int>> calls;
        const Forecast f = forecast_model(q.model(), q.x, e, ForecastInput{10, 500, 8}, [&](int done, int total) {
            calls.emplace_back(done, total);
            return done < stop_after;
        });
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(stop_after));
        for (int h = 0; h < stop_after; ++h) EXPECT_EQ(calls[h], std::make_pair(h + 1, 10));
        EXPECT_EQ(f.cancelled, stop_after < 10);
        EXPECT_EQ(f.horizon, 10);
        ASSERT_EQ(f.steps.size(), static_cast<std::size_t>(stop_after));
        expect_same_steps(f, whole, f.steps.size(), "stopped");
        EXPECT_EQ(f.diverged_paths, f.steps.back().diverged);
    }
}

#if defined(__GLIBC__)
// The working memory grows with the paths, not with paths times steps: measured in the progress
// callback after every step, the heap in use stays within a few values per path, and the last
// step holds no more than the first.
TEST(Forecast, MemoryGrowsWithThePathsOnly) {
    const auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd);
    };
    {
        const double before = in_use();
        const std::vector<double> probe(1 << 18, 1.0);
        if (in_use() - before < 1e6) GTEST_SKIP() << "the heap's use is not visible here";
    }
    const Quadratic q;
    const std::vector<double> e = shocks(0.1, 0.0);  // no path leaves
    const int M = 200000, H = 40;
    const double per_path = 8.0;  // bytes of one value
    const double baseline = in_use();
    std::vector<double> used;
    const Forecast f = forecast_model(q.model(), q.x, e, ForecastInput{H, M, 2}, [&](int, int) {
        used.push_back(in_use() - baseline);
        return true;
    });
    ASSERT_EQ(used.size(), static_cast<std::size_t>(H));
    EXPECT_EQ(f.diverged_paths, 0);
    // The lags (one per path here), the step's values and a flag per path; all steps' values
    // together would be H = 40 values per path.
    EXPECT_LT(*std::max_element(used.begin(), used.end()), 4 * per_path * M);
    EXPECT_LT(used.back() - used.front(), per_path * M / 10);
}
#endif
