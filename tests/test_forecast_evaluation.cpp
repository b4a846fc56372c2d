#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.hpp"
#include "model/aic.hpp"
#include "model/forecast_evaluation.hpp"
#include "model/linearity.hpp"
#include "model_fixture.hpp"
#include "report/forecast_evaluation_report.hpp"

using namespace gorva;

namespace {

// Five paired errors worked by hand: d = e_a^2 - e_b^2 = (0, 3, 0, -1, 3), mean 1,
// sum of squared deviations 1 + 4 + 1 + 4 + 4 = 14, g0 = 14 / 5 = 2.8, DM = 1 / sqrt(2.8 / 5),
// DM* = DM sqrt(4 / 5) = sqrt(0.8 / 0.56) (the one-sample t statistic of d). Its p-value from
// the closed form of Student's t with 4 degrees of freedom: P(|T| <= t) = a (3 - a^2) / 2,
// a = t / sqrt(4 + t^2), written out in Python: 0.29801481173121047.
TEST(DieboldMariano, HandComputedCase) {
    const std::vector<double> a{1, -2, 1, 0, 2}, b{1, 1, -1, 1, 1};
    const auto dm = diebold_mariano(a, b);
    ASSERT_TRUE(dm);
    EXPECT_EQ(dm->count, 5);
    EXPECT_EQ(dm->degrees_of_freedom, 4);
    EXPECT_DOUBLE_EQ(dm->mean_difference, 1.0);
    EXPECT_DOUBLE_EQ(dm->statistic, 1.0 / std::sqrt(0.56));
    EXPECT_DOUBLE_EQ(dm->corrected, std::sqrt(0.8 / 0.56));
    EXPECT_NEAR(dm->p_value, 0.29801481173121047, 1e-13);
    // The other way round: the statistics change sign, the p-value stays.
    const auto swapped = diebold_mariano(b, a);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->corrected, -dm->corrected);
    EXPECT_EQ(swapped->p_value, dm->p_value);
}

// No test where it has no meaning: fewer than two pairs, or no variance of the loss difference
// (the same forecasts, or losses that differ by a constant).
TEST(DieboldMariano, NoneWithoutVariance) {
    const struct {
        std::vector<double> a, b;
    } cases[] = {{{1.0}, {2.0}}, {{1, -2, 3}, {1, -2, 3}}, {{2, 2, -2}, {1, -1, 1}}, {{}, {}}};
    for (const auto& c : cases) EXPECT_FALSE(diebold_mariano(c.a, c.b)) << c.a.size();
}

// An analysis of `x` at the typed thresholds on n values with H held out.
Analysis analyse_at(const std::vector<double>& x, int n, int H, std::vector<double> thresholds, bool evaluate,
                    ConstantOption option = ConstantOption::Distinct, const char* variable = "lag") {
    Request r;
    r.settings = test::make_context(n, H).settings;
    ModelParameters& m = r.settings.model;
    m.select_model = static_cast<int>(ModelSelection::UserThresholds);
    m.n_thresholds = static_cast<int>(thresholds.size());
    std::copy(thresholds.begin(), thresholds.end(), m.user_thresholds.begin());
    m.min_obs = 15;
    m.delay = 1;
    m.max_ar_order = 3;
    m.constant_option = static_cast<int>(option);
    m.threshold_variable = variable;
    r.input.values = x;
    r.replace_result_files = false;
    if (evaluate) r.options.set("evaluate", 1);
    Observer quiet;
    return analyse(r, quiet);
}

}  // namespace

// At every origin the threshold model is the fit at the same thresholds on the values before it:
// the forecast of x[o] is, to the bit, the held-out prediction of a run on the first o values
// with those thresholds typed (n_observations o, one value held out); at the first origin that
// is the published model's own first held-out prediction. The evaluation fits in one workspace
// (model/fast_fit.hpp), the run by the plain fit: every origin is compared. For the change of the
// series as z and under Unique Constant as well.
TEST(ForecastEvaluation, RefitAtAnOriginIsTheFitOfTheTruncatedSeries) {
    constexpr int n = 120, H = 10;
    const std::vector<double> x = test::two_regime_series(n + H, 8);
    const struct {
        ConstantOption option;
        const char* variable;
    } cases[] = {{ConstantOption::Distinct, "lag"}, {ConstantOption::Unique, "difference"}};
    for (const auto& c : cases) {
        // A threshold that is a sample value of z in the middle: z[t] = x[t - 1] or its change.
        const bool change = std::string(c.variable) == "difference";
        std::vector<double> z;
        for (int t = 2; t < n; ++t)
            z.push_back(change ? x[static_cast<std::size_t>(t - 1)] - x[static_cast<std::size_t>(t - 2)]
                               : x[static_cast<std::size_t>(t - 1)]);
        std::nth_element(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2), z.end());
        const double r = z[z.size() / 2];

        const Analysis a = analyse_at(x, n, H, {r}, true, c.option, c.variable);
        ASSERT_TRUE(a.report.model && a.report.statistics.forecast_evaluation) << c.variable;
        const ForecastEvaluation& e = *a.report.statistics.forecast_evaluation;
        ASSERT_EQ(e.steps.size(), static_cast<std::size_t>(H));
        EXPECT_EQ(e.steps[0].threshold_forecast, a.report.model->holdout_predictions[0]) << c.variable;
        for (int s = 0; s < H; ++s) {
            const int o = n + s;
            const Analysis direct = analyse_at(x, o, 1, {r}, false, c.option, c.variable);
            ASSERT_TRUE(direct.report.model) << c.variable << " " << o;
            EXPECT_EQ(e.steps[static_cast<std::size_t>(s)].origin, o);
            EXPECT_EQ(e.steps[static_cast<std::size_t>(s)].actual, x[static_cast<std::size_t>(o)]);
            EXPECT_EQ(e.steps[static_cast<std::size_t>(s)].threshold_forecast, direct.report.model->holdout_predictions[0])
                << c.variable << " " << o;
            EXPECT_EQ(e.steps[static_cast<std::size_t>(s)].threshold_order, direct.report.model->order);
        }
    }
}

// The linear AR at each origin: the order with the lowest AIC over 1..max_ar_order (criterion
// Absolute) of the AR with a constant on the rows first_t..o-1, even where the threshold model
// has no constant; its forecast c + b_1 x[o-1] + ... On an AR(2) with a strong second lag the
// order is 2.
TEST(ForecastEvaluation, LinearModelOrderByAicOnTheSameWindow) {
    test::Noise noise(3);
    std::vector<double> x{0.0, 0.0};
    while (x.size() < 160) x.push_back(0.3 + 0.4 * x[x.size() - 1] - 0.5 * x[x.size() - 2] + noise.next());
    EvaluationInput in;
    in.fit.n = 150;
    in.fit.p_max = 4;
    in.fit.delay = 1;
    in.fit.min_obs = 10;
    in.fit.first_t = 4;
    in.fit.constant_option = ConstantOption::None;
    in.fit.criterion = Criterion::Absolute;
    in.held_out = 10;
    const ForecastEvaluation e = evaluate_forecasts(x, in);
    ASSERT_EQ(e.steps.size(), 10u);
    for (const EvaluationStep& s : e.steps) {
        FitInput w = in.fit;
        w.n = s.origin;
        w.constant_option = ConstantOption::Unique;
        int best = 0;
        double best_aic = kAicStart;
        std::vector<double> b;
        for (int p = 1; p <= w.p_max; ++p) {
            const auto fit = fit_linear_order(x, w, p);
            ASSERT_TRUE(fit);
            const double aic = order_aic(fit->ssr, w.n - w.first_t, p + 1);
            if (aic < best_aic) best_aic = aic, best = p, b = fit->coefficients;
        }
        EXPECT_EQ(s.linear_order, best) << s.origin;
        EXPECT_EQ(s.linear_order, 2) << s.origin;
        ASSERT_NE(b[0], 0.0);  // the constant is estimated
        double forecast = b[0];
        for (int k = 1; k <= best; ++k) forecast = b[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(s.origin - k)] + forecast;
        EXPECT_EQ(s.linear_forecast, forecast) << s.origin;
    }
    // More held out than the values given: only the values there are forecast.
    in.held_out = 25;
    EXPECT_EQ(evaluate_forecasts(x, in).steps.size(), 10u);
}

// A fit that fails at an origin gives no number there: with min_obs one above the upper regime's
// count in the estimation sample and the held-out values all in that regime, the first two
// origins have no threshold fit (a regime too small), the later ones do; MSE, MAE and the test
// are over the origins where both models forecast, and the report says which were left out.
// A stop after the third origin keeps the forecasts made and gives no comparison.
TEST(ForecastEvaluation, FailedFitsAreLeftOutAndAStopGivesNoComparison) {
    constexpr int n = 120, H = 12;
    std::vector<double> x = test::two_regime_series(n, 8);
    x.back() = -1.0;  // the first origin's new row is in the lower regime
    test::Noise noise(5);
    while (x.size() < n + H) x.push_back(1.0 + 0.1 * noise.next());
    std::vector<double> sorted(x.begin(), x.begin() + n);
    std::sort(sorted.begin(), sorted.end());
    const double threshold = *std::upper_bound(sorted.begin(), sorted.end(), 0.3);  // a sample value
    // The rows of the estimation sample in the upper regime: z = x[0..n-2] above the threshold.
    const int upper = static_cast<int>(std::count_if(x.begin(), x.begin() + n - 1, [&](double v) { return v > threshold; }));
    const std::vector<double> thresholds{threshold};
    EvaluationInput in;
    in.fit.n = n;
    in.fit.p_max = 1;
    in.fit.delay = 1;
    in.fit.min_obs = upper + 1;
    in.fit.first_t = 1;
    in.fit.constant_option = ConstantOption::Distinct;
    in.fit.criterion = Criterion::Relative;
    in.held_out = H;
    in.thresholds = thresholds;
    const ForecastEvaluation e = evaluate_forecasts(x, in);
    ASSERT_EQ(e.steps.size(), static_cast<std::size_t>(H));
    for (int s = 0; s < H; ++s) {
        const EvaluationStep& step = e.steps[static_cast<std::size_t>(s)];
        EXPECT_EQ(step.threshold_forecast.has_value(), s >= 2) << s;
        EXPECT_EQ(step.threshold_rejection, s < 2 ? FitRejection::RegimeTooSmall : FitRejection::None) << s;
        EXPECT_EQ(step.threshold_order, s < 2 ? 0 : 1);
        EXPECT_TRUE(step.linear_forecast);
    }
    EXPECT_EQ(e.compared, H - 2);
    double sum = 0.0;
    for (int s = 2; s < H; ++s) {
        const double err = x[static_cast<std::size_t>(n + s)] - *e.steps[static_cast<std::size_t>(s)].threshold_forecast;
        sum += err * err;
    }
    ASSERT_TRUE(e.threshold && e.test);
    EXPECT_EQ(e.threshold->mse, sum / (H - 2));
    EXPECT_EQ(e.test->count, H - 2);
    const std::string json = forecast_evaluation_json(e);
    EXPECT_NE(json.find("\"threshold_forecasts\": [null, null, "), std::string::npos) << json;
    EXPECT_NE(json.find("\"reason\": \"a regime holds fewer than min_obs rows\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"compared\": 10"), std::string::npos);

    // Stopped after the third origin.
    const ForecastEvaluation cut = evaluate_forecasts(x, in, {}, [](int done, int) { return done < 3; });
    EXPECT_TRUE(cut.cancelled);
    EXPECT_EQ(cut.steps.size(), 3u);
    EXPECT_FALSE(cut.threshold || cut.linear || cut.test);
    EXPECT_EQ(cut.test_absence, TestAbsence::Cancelled);
    EXPECT_NE(forecast_evaluation_json(cut).find("\"test_missing\": \"stopped before the last origin\""),
              std::string::npos);
}

// Nothing held out, or fewer than five values: a plain message, no evaluation (JSON null) and the
// run still publishes its model. Without --evaluate the JSON has no key; with it, every key.
TEST(ForecastEvaluation, RefusalsAndTheJsonOnlyWhenAsked) {
    const std::vector<double> x = test::two_regime_series(130, 8);
    std::vector<double> sorted(x.begin(), x.begin() + 120);
    std::sort(sorted.begin(), sorted.end());
    const double r = sorted[60];
    for (const int H : {0, 4}) {
        const Analysis a = analyse_at(x, 120, H, {r}, true);
        ASSERT_TRUE(a.report.model);
        EXPECT_FALSE(a.report.statistics.forecast_evaluation);
        ASSERT_EQ(a.report.messages.size(), 1u);
        EXPECT_EQ(a.report.messages[0], H == 0 ? "Forecast evaluation: nothing is held out (n_predictions 0), so "
                                                 "there is nothing to forecast."
                                               : "Forecast evaluation: fewer than 5 held-out values (n_predictions); "
                                                 "the comparison needs at least 5.");
        EXPECT_NE(analysis_json(a).find("\"forecast_evaluation\": null"), std::string::npos);
        EXPECT_FALSE(a.output_failed());
    }
    const Analysis without = analyse_at(x, 120, 10, {r}, false);
    EXPECT_EQ(analysis_json(without).find("forecast_evaluation"), std::string::npos);
    EXPECT_EQ(analysis_text(without).find("Forecast evaluation"), std::string::npos);
    const Analysis with = analyse_at(x, 120, 10, {r}, true);
    const std::string json = analysis_json(with);
    for (const char* key : {"\"forecast_evaluation\": {", "\"kept\": ", "\"refitted\": ", "\"linear_model\": ",
                            "\"count\": 10", "\"completed\": 10", "\"cancelled\": false", "\"origins\": [120, 121, ",
                            "\"actual\": [", "\"threshold_forecasts\": [", "\"linear_forecasts\": [",
                            "\"threshold_orders\": [", "\"linear_orders\": [", "\"failures\": []", "\"compared\": 10",
                            "\"threshold\": {", "\"linear\": {", "\"mse\": ", "\"mae\": ", "\"diebold_mariano\": {",
                            "\"statistic\": ", "\"corrected_statistic\": ", "\"p_value\": ",
                            "\"degrees_of_freedom\": 9", "\"test_missing\": null", "\"better\": \"",
                            "\"held_out_chose_thresholds\": false"})
        EXPECT_NE(json.find(key), std::string::npos) << key << "\n" << json;
    const std::string text = analysis_text(with);
    for (const char* line : {"\nForecast evaluation (one-step forecasts of the 10 held-out values, observations 121 to 130",
                             "  linear model: AR(p) with a constant, p chosen by AIC over 1 to 3",
                             "Harvey-Leybourne-Newbold corrected", "model forecast better (lower MSE); the difference is"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// A search that scores its candidates by the MSE of the held-out predictions has used the values
// the evaluation forecasts: the JSON and the report say so (a fit at typed thresholds never does).
TEST(ForecastEvaluation, SaysWhenTheHeldOutValuesChoseTheThresholds) {
    const std::vector<double> x = test::two_regime_series(130, 8);
    Request r;
    r.settings = test::make_context(120, 10).settings;
    r.settings.model.select_model = static_cast<int>(ModelSelection::Exhaustive);
    r.settings.model.max_regimes = 2;
    r.settings.model.max_ar_order = 1;
    r.settings.ga.fitness_kind = static_cast<int>(FitnessKind::Mse);
    r.input.values = x;
    r.replace_result_files = false;
    r.options.set("evaluate", 1);
    Observer quiet;
    const Analysis a = analyse(r, quiet);
    ASSERT_TRUE(a.report.statistics.forecast_evaluation);
    EXPECT_TRUE(a.report.statistics.forecast_evaluation->held_out_chose_thresholds);
    EXPECT_NE(analysis_json(a).find("\"held_out_chose_thresholds\": true"), std::string::npos);
    EXPECT_NE(analysis_text(a).find("    comparison is not out of sample for the threshold model"), std::string::npos);
}

// Under Remove Mean every refit centres its window x[0..o-1] on the window's own mean (z and the
// thresholds, values of the series, with it): the forecasts do not change when the values after
// the last origin's window change, as they did when the mean of every value was removed first.
TEST(ForecastEvaluation, RemoveMeanRefitsSeeNoValueAfterTheirOrigin) {
    constexpr int n = 120, H = 10;
    std::vector<double> raw = test::two_regime_series(n + H, 8);
    for (double& v : raw) v += 3.0;
    std::vector<double> changed = raw;
    changed.back() += 40.0;
    // The run's series: every value less the mean of all of them.
    const auto centred = [](std::vector<double> v) {
        double sum = 0.0;
        for (const double x : v) sum += x;
        const double m = sum / static_cast<double>(v.size());
        for (double& x : v) x -= m;
        return std::pair(v, m);
    };
    const auto [a, mean_a] = centred(raw);
    const auto [b, mean_b] = centred(changed);
    // A threshold in the middle of z = x[t - 1]: the same observation in both series.
    std::vector<double> z(raw.begin() + 1, raw.begin() + n - 1);
    std::nth_element(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2), z.end());
    const auto j = static_cast<std::size_t>(std::find(raw.begin(), raw.end(), z[z.size() / 2]) - raw.begin());
    const std::vector<double> ra{a[j]}, rb{b[j]};
    for (const bool window_mean : {true, false}) {
        EvaluationInput in;
        in.fit = FitInput{n, 3, 1, 15, 3, ConstantOption::RemoveMean, Criterion::Relative};
        in.held_out = H;
        in.window_mean = window_mean;
        in.thresholds = ra;
        const ForecastEvaluation ea = evaluate_forecasts(a, in);
        in.thresholds = rb;
        const ForecastEvaluation eb = evaluate_forecasts(b, in);
        ASSERT_EQ(ea.steps.size(), static_cast<std::size_t>(H));
        ASSERT_EQ(eb.steps.size(), static_cast<std::size_t>(H));
        double largest = 0.0;
        for (int s = 0; s < H; ++s) {
            const EvaluationStep& sa = ea.steps[static_cast<std::size_t>(s)];
            const EvaluationStep& sb = eb.steps[static_cast<std::size_t>(s)];
            ASSERT_TRUE(sa.threshold_forecast && sb.threshold_forecast && sa.linear_forecast && sb.linear_forecast);
            if (window_mean) {
                EXPECT_EQ(sa.threshold_order, sb.threshold_order);
            }
            // In the series' own units.
            largest = std::max(largest, std::fabs((*sa.threshold_forecast + mean_a) - (*sb.threshold_forecast + mean_b)));
            largest = std::max(largest, std::fabs((*sa.linear_forecast + mean_a) - (*sb.linear_forecast + mean_b)));
        }
        if (window_mean)
            EXPECT_LT(largest, 1e-12);
        else
            EXPECT_GT(largest, 1e-3);  // the mean of every value let the future in
    }
}
