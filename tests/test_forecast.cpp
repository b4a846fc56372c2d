#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "model/fit.hpp"
#include "model/forecast.hpp"
#include "model/one_step.hpp"
#include "model/regime_rules.hpp"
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
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.steps[0].mean), std::bit_cast<std::uint64_t>(step1.predictions[0]));
        extended.back() = step1.predictions[0];
        extended.push_back(0.0);
        const HoldOut step2 = hold_out_predictions(model, extended, 151, 1);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.steps[1].mean), std::bit_cast<std::uint64_t>(step2.predictions[0]));

        for (int h = 0; h < 2; ++h) EXPECT_EQ(a.steps[h].mean, b.steps[h].mean);
        EXPECT_NE(a.steps[3].mean, b.steps[3].mean);  // a mean of simulated paths
        for (const ForecastStep& s : a.steps) {
            EXPECT_LE(s.lower95, s.lower80);
            EXPECT_LT(s.lower80, s.upper80);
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
        EXPECT_NEAR(s.mean, skeleton.back(), 1e-14) << h;  // a sum of 50 equal values over 50
        for (double bound : {s.lower95, s.lower80, s.upper80, s.upper95}) EXPECT_EQ(bound, skeleton.back()) << h;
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
