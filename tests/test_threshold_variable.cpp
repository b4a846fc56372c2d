// The threshold variable other than the series' own lag: the change of the series and another
// column of the table. Simulated series whose regimes follow such a variable must be found by the
// exhaustive search, and every statistic must read z from the same values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/setting_values.hpp"
#include "base/threshold_variable.hpp"
#include "model/forecast.hpp"
#include "model/one_step.hpp"
#include "model/threshold_source.hpp"
#include "numeric/format.hpp"
#include "run/estimation.hpp"
#include "run/model_statistics.hpp"
#include "run/table.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// x[t] = (-0.6 + 3.2 max(w[t-1] - 0.5, 0)) x[t-1] + e[t]: the lag coefficient bends at
// w[t-1] = 0.5, with w uniform on [0, 1] and unrelated to x.
struct External {
    std::vector<double> x, w;
};
External bending_at_half(int T, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    External s;
    s.w.resize(static_cast<std::size_t>(T));
    s.x.assign(static_cast<std::size_t>(T), 0.0);
    for (auto& v : s.w) v = uniform(rng);
    for (int t = 1; t < T; ++t) {
        const double b = -0.6 + 3.2 * std::max(s.w[t - 1] - 0.5, 0.0);
        s.x[t] = b * s.x[t - 1] + noise(rng);
    }
    return s;
}

// x[t] = 0.3 x[t-1] + 1.5 [x[t-1] - x[t-2] > 0.5] + e[t]: the level jumps after a change above 0.5.
std::vector<double> momentum(int T, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.7);
    std::vector<double> x(static_cast<std::size_t>(T), 0.0);
    for (int t = 2; t < T; ++t) x[t] = 0.3 * x[t - 1] + (x[t - 1] - x[t - 2] > 0.5 ? 1.5 : 0.0) + noise(rng);
    return x;
}

Settings exhaustive_settings(int n, const std::string& threshold_variable, int constant_option) {
    Settings s = first_run_settings();
    s.model.n_observations = n;
    s.model.n_predictions = 0;
    s.model.select_model = 2;
    s.model.max_regimes = 2;
    s.model.max_ar_order = 1;
    s.model.delay = 1;
    s.model.min_obs = 30;
    s.model.constant_option = constant_option;
    s.model.threshold_variable = threshold_variable;
    return s;
}

RunOutcome run_on(const Settings& settings, std::vector<double> values, std::span<const double> external = {}) {
    RunPlan plan = resolve(settings);
    plan.check_files = false;
    ResultTexts texts;
    return estimate(plan, std::move(values), 1, texts, nullptr, external).outcome;
}

std::string csv(const std::vector<double>& x, const std::vector<double>& w) {
    std::string out = "date,sales,price\n";
    for (std::size_t t = 0; t < x.size(); ++t)
        out += std::to_string(2000 + t) + "," + shortest(x[t]) + "," + shortest(w[t]) + "\n";
    return out;
}

}  // namespace

TEST(ThresholdVariable, SettingTextsAndLabels) {
    const struct {
        const char* text;
        bool valid;
        ThresholdKind kind;
        const char* label;  // at delay 2
    } cases[] = {
        {"", true, ThresholdKind::Lag, "x[t-2]"},
        {"lag", true, ThresholdKind::Lag, "x[t-2]"},
        {"difference", true, ThresholdKind::Difference, "x[t-2] - x[t-3]"},
        {"column:price", true, ThresholdKind::Column, "price[t-2]"},
        {"column:", false, ThresholdKind::Lag, ""},
        {"Lag", false, ThresholdKind::Lag, ""},
        {"diff", false, ThresholdKind::Lag, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parse_threshold_variable(c.text);
        ASSERT_EQ(v.has_value(), c.valid);
        Settings s = first_run_settings();
        const std::string error = apply_settings({{"threshold_variable", {c.text}}}, s);
        EXPECT_EQ(error.empty(), c.valid) << error;
        if (!c.valid) {
            EXPECT_EQ(error, "threshold_variable: lag, difference or column:NAME");
            continue;
        }
        EXPECT_EQ(v->kind, c.kind);
        EXPECT_EQ(threshold_variable_label(*v, 2), c.label);
    }
}

TEST(ThresholdVariable, ChangeSourceRepeatsTheFirstChange) {
    const std::vector<double> x{1.0, 4.0, 2.0, 2.5};
    EXPECT_EQ(make_threshold_source(ThresholdKind::Difference, x), (std::vector<double>{3.0, 3.0, -2.0, 0.5}));
    EXPECT_EQ(make_threshold_source(ThresholdKind::Lag, x), x);
    const std::vector<double> w{9.0, 8.0, 7.0, 6.0};
    EXPECT_EQ(make_threshold_source(ThresholdKind::Column, x, w), w);
}

// The exhaustive search puts the threshold near 0.5 of the variable that drives the regimes, and
// that model fits better than the best one split by the series' own lag.
TEST(ThresholdVariable, ExhaustiveSearchFindsTheDrivingVariable) {
    const int n = 400;
    {
        SCOPED_TRACE("another column");
        const External s = bending_at_half(n, 11);
        const RunOutcome by_column = run_on(exhaustive_settings(n, "column:price", 1), s.x, s.w);
        const RunOutcome by_lag = run_on(exhaustive_settings(n, "lag", 1), s.x);
        ASSERT_TRUE(by_column.model && by_lag.model);
        ASSERT_EQ(by_column.model->thresholds.size(), 1u);
        EXPECT_NEAR(by_column.model->thresholds[0], 0.5, 0.1);
        EXPECT_GT(by_column.fitness, by_lag.fitness);
        EXPECT_LT(by_column.model->aic, by_lag.model->aic);
        // The candidate thresholds are values of w.
        EXPECT_NE(std::find(s.w.begin(), s.w.end(), by_column.model->thresholds[0]), s.w.end());
    }
    {
        SCOPED_TRACE("change of the series");
        const std::vector<double> x = momentum(n, 5);
        const RunOutcome by_change = run_on(exhaustive_settings(n, "difference", 2), x);
        const RunOutcome by_lag = run_on(exhaustive_settings(n, "lag", 2), x);
        ASSERT_TRUE(by_change.model && by_lag.model);
        ASSERT_EQ(by_change.model->thresholds.size(), 1u);
        EXPECT_NEAR(by_change.model->thresholds[0], 0.5, 0.1);
        EXPECT_GT(by_change.fitness, by_lag.fitness);
        // The fit starts one row later: the change at t = d needs x[-1].
        EXPECT_EQ(by_change.model->fit_input.first_t, 2);
        EXPECT_EQ(by_change.model->n_eff, n - 2);
        EXPECT_FALSE(by_change.model->fitted(1).has_value());
        ASSERT_TRUE(by_change.model->threshold_value(5).has_value());
        EXPECT_EQ(*by_change.model->threshold_value(5), x[4] - x[3]);
    }
}

// The column read from a table gives the same model as the values given directly, and a table
// without that column, a bad cell in it or a plain file is refused by name.
TEST(ThresholdVariable, ColumnComesFromTheSameRowsOfTheTable) {
    const int n = 200;
    const External s = bending_at_half(n + 20, 3);
    test::TempDir dir;
    dir.write("data.csv", csv(s.x, s.w));
    Settings settings = exhaustive_settings(n, "column:price", 1);
    settings.model.course_file = "data.csv";
    settings.model.column = "sales";
    settings.model.start = "21";  // the last n rows
    Context ctx;
    ctx.settings = settings;
    ctx.settings.model_set = ctx.settings.ga_set = 1;
    ctx.work_dir = dir.path();
    const RunOutcome from_file = estimation_run(ctx);
    const std::vector<double> x(s.x.begin() + 20, s.x.end()), w(s.w.begin() + 20, s.w.end());
    const RunOutcome from_values = run_on(settings, x, w);
    ASSERT_TRUE(from_file.model && from_values.model);
    EXPECT_EQ(from_file.model->thresholds, from_values.model->thresholds);
    EXPECT_EQ(from_file.model->coefficients, from_values.model->coefficients);
    EXPECT_EQ(from_file.model->threshold_source, w);

    const struct {
        const char* name;
        std::string file;
        std::string threshold_variable;
        std::string error;
    } refused[] = {
        {"no such column", csv(s.x, s.w), "column:cost", "has no column \"cost\""},
        {"bad cell", "sales,price\n" + std::string("1,0.5\n") + "2,x\n", "column:price",
         "data.csv line 3, column price: \"x\" is not a finite number"},
        {"plain file", "1\n2\n3\n", "column:price", "threshold_variable column:price: data.csv is not a table"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        dir.write("data.csv", c.file);
        Context bad;
        bad.settings = settings;
        bad.settings.model.threshold_variable = c.threshold_variable;
        bad.settings.model.start.clear();
        if (c.file.starts_with("1\n")) bad.settings.model.column.clear();
        bad.settings.model_set = bad.settings.ga_set = 1;
        bad.work_dir = dir.path();
        try {
            estimation_run(bad);
            ADD_FAILURE() << "not refused";
        } catch (const RunError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            EXPECT_EQ(e.kind(), ErrorKind::Input);
        }
    }
    // Values without the other column's values.
    EXPECT_THROW(run_on(settings, x), RunError);
}

// The statistics of a published model read z from its source: the forecast's exact steps, its
// stop at the delay for another column, and the linearity test on both paths.
TEST(ThresholdVariable, StatisticsFollowTheVariable) {
    const int n = 300;
    const External s = bending_at_half(n, 29);
    Settings column = exhaustive_settings(n, "column:price", 1);
    column.model.delay = 2;
    const RunOutcome by_column = run_on(column, s.x, s.w);
    ASSERT_TRUE(by_column.model);
    const PublishedModel& m = *by_column.model;

    // Steps 1 and 2 are observed-z steps; step 3 would need w[T].
    const Forecast f = forecast_published(m, 5, 200, 1);
    EXPECT_TRUE(f.stopped_at_delay);
    ASSERT_EQ(f.steps.size(), 2u);
    EXPECT_EQ(f.horizon, 5);
    {
        const double z = s.w[static_cast<std::size_t>(n - 2)];
        const auto& row = m.coefficients[z <= m.thresholds[0] ? 0 : 1];
        const double expected = (row[2 + 1] * z + row[1]) * s.x.back() + row[0];
        ASSERT_TRUE(f.steps[0].mean.has_value());
        EXPECT_EQ(*f.steps[0].mean, expected);
    }
    const Forecast short_one = forecast_published(m, 2, 200, 1);
    EXPECT_FALSE(short_one.stopped_at_delay);

    const std::vector<double> x = momentum(n, 8);
    const RunOutcome by_change = run_on(exhaustive_settings(n, "difference", 2), x);
    ASSERT_TRUE(by_change.model);
    const Forecast g = forecast_published(*by_change.model, 4, 300, 2);
    EXPECT_FALSE(g.stopped_at_delay);
    ASSERT_EQ(g.steps.size(), 4u);
    {
        const PublishedModel& c = *by_change.model;
        const double z = x[n - 1] - x[n - 2];
        const auto& row = c.coefficients[z <= c.thresholds[0] ? 0 : 1];
        EXPECT_EQ(*g.steps[0].mean, (row[2 + 1] * z + row[1]) * x.back() + row[0]);
    }

    // The regimes follow w[t-1] and the change at lag 1: linearity is rejected at delay 1.
    const RunOutcome by_column_1 = run_on(exhaustive_settings(n, "column:price", 1), s.x, s.w);
    ASSERT_TRUE(by_column_1.model);
    for (const PublishedModel* model : {&*by_column_1.model, &*by_change.model}) {
        SCOPED_TRACE(model->settings.model.threshold_variable);
        const LinearityTest screened = linearity_test_published(*model, 39, 4);
        const LinearityTest plain = linearity_test_published(*model, 39, 4, true);
        ASSERT_EQ(screened.failure, LinearityFailure::None);
        EXPECT_EQ(screened.statistic, plain.statistic);
        EXPECT_EQ(screened.threshold, plain.threshold);
        EXPECT_EQ(screened.exceedances, plain.exceedances);
        EXPECT_LT(screened.p_value, 0.05);
        // Its threshold is a value of z.
        const auto& z = model->threshold_source;
        EXPECT_NE(std::find(z.begin(), z.end(), screened.threshold), z.end());
    }
    // The profile interval holds the estimate and lies among the values of z.
    const auto intervals = threshold_intervals_published(m);
    ASSERT_EQ(intervals.size(), 1u);
    ASSERT_TRUE(intervals[0].has_value());
    EXPECT_LE(intervals[0]->lower, m.thresholds[0]);
    EXPECT_GE(intervals[0]->upper, m.thresholds[0]);
    EXPECT_GE(intervals[0]->lower, 0.0);
    EXPECT_LE(intervals[0]->upper, 1.0);
}

// Every kind of the table reads back from its own setting text and names itself by its row.
TEST(ThresholdVariable, KindsTableRoundTrips) {
    for (const ThresholdKindRow& row : threshold_kinds()) {
        SCOPED_TRACE(std::string(row.setting));
        const ThresholdVariable v{row.kind, row.takes_column ? "price" : ""};
        EXPECT_EQ(parse_threshold_variable(threshold_variable_text(v)), v);
        EXPECT_EQ(&v.row(), &row);
        EXPECT_EQ(v.look_back(), row.look_back);
        // A kind made from the series gives its values from the series; another column is read.
        const std::vector<double> x{1.0, 4.0, 2.0, 2.5}, w{9.0, 8.0, 7.0, 6.0};
        const std::vector<double> z = threshold_source_values(row.kind, x, w);
        ASSERT_EQ(z.size(), x.size());
        for (std::size_t s = static_cast<std::size_t>(row.look_back); s < x.size(); ++s)
            EXPECT_EQ(z[s], row.from_series ? row.from_series(x, s) : w[s]);
    }
}
