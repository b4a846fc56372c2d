#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "numeric/format.hpp"
#include "numeric/stats.hpp"
#include "run/estimation.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

std::vector<double> read_values(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<double> v;
    double x = 0.0;
    while (in >> x) v.push_back(x);
    return v;
}

std::string values_text(const std::vector<double>& v) {
    std::string text;
    for (const double x : v) text += format("%.17g\n", x);
    return text;
}

// One run on the values given, written to a course file of a fresh folder.
RunOutcome run_on(const std::vector<double>& values, const std::function<void(Settings&)>& set) {
    test::TempDir dir;
    dir.write("series.txt", values_text(values));
    Context ctx = test::make_context(static_cast<int>(values.size()));
    ctx.work_dir = dir.path();
    test::RecordingToolkit toolkit;
    ctx.toolkit = &toolkit;
    ctx.clock = [] { return std::int64_t{1}; };
    ctx.settings.model.course_file = "series.txt";
    set(ctx.settings);
    return estimation_run(ctx);
}

double relative(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

}  // namespace

// log(AirPassengers) + 1000 (R's dataset): a level far from the series' spread makes the design's
// condition number near 1e10, where the normal equations gave an SSR of 114.7. The published fit
// agrees with R's lm.fit on the same rows, thresholds and order (computed once, stored here).
TEST(StableFit, AirPassengersAtLevel1000AgreesWithAnIndependentFit) {
    const std::vector<double> x = read_values(GORVA_DATASETS "/AirPassengersLog1000.txt");
    ASSERT_EQ(x.size(), 144u);
    const RunOutcome out = run_on(x, [](Settings& s) {
        s.model.n_predictions = 0;
        s.model.min_obs = 20;
        s.model.max_regimes = 2;
    });
    ASSERT_TRUE(out.model.has_value());
    const PublishedModel& m = *out.model;
    ASSERT_EQ(m.thresholds, std::vector<double>{1005.8861040314501});
    ASSERT_EQ(m.order, 2);
    ASSERT_EQ(m.fit_input.first_t, 4);
    // R: the rows t = 4..143 (0-based), the columns of Distinct Constant (two regime dummies, then
    // per lag k = 1, 2: x[t-k], max(z - r_0, 0) x[t-k], max(z - r_1, 0) x[t-k], z = x[t-1]),
    // lm.fit(X, y): its fitted values, one a line, and its SSR 1.376004341111208.
    const std::vector<double> fitted = read_values(GORVA_DATASETS "/AirPassengersLog1000_lmfit.txt");
    ASSERT_EQ(fitted.size(), 140u);
    double ssr = 0.0;
    for (int t = 4; t < 144; ++t) {
        ASSERT_TRUE(m.fitted(t) && m.residual(t));
        EXPECT_LT(relative(*m.fitted(t), fitted[static_cast<std::size_t>(t - 4)]), 1e-8) << t;
        ssr += *m.residual(t) * *m.residual(t);
    }
    EXPECT_LT(relative(ssr, 1.376004341111208), 1e-8);
}

namespace {

struct Example {
    const char* file;
    std::function<void(Settings&)> set;
};

struct Transform {
    const char* name;
    double shift, scale;
};

// x -> (x + shift) scale, value by value, as a user's file would hold it.
std::vector<double> transformed(const std::vector<double>& x, const Transform& t) {
    std::vector<double> out;
    for (const double v : x) out.push_back((v + t.shift) * t.scale);
    return out;
}

double spread(const std::vector<double>& x) {
    double lo = x.front(), hi = x.front();
    for (const double v : x) lo = std::min(lo, v), hi = std::max(hi, v);
    return hi - lo;
}

// The published model of `b` is that of `a` seen through the transform: thresholds, regime counts
// and order alike, fitted values within 1e-8 of the series' range.
void expect_same_model(const PublishedModel& a, const PublishedModel& b, double scale, const std::string& what) {
    ASSERT_EQ(a.thresholds.size(), b.thresholds.size()) << what;
    const double range = spread(std::vector<double>(a.series.begin(), a.series.begin() + a.n()));
    for (std::size_t j = 0; j < a.thresholds.size(); ++j)
        EXPECT_NEAR(b.thresholds[j] / scale, a.thresholds[j], 1e-9 * range) << what << " threshold " << j + 1;
    EXPECT_EQ(a.regime_counts, b.regime_counts) << what;
    EXPECT_EQ(a.order, b.order) << what;
    double worst = 0.0;
    for (int t = 0; t < a.n(); ++t) {
        const auto fa = a.fitted(t), fb = b.fitted(t);
        ASSERT_EQ(fa.has_value(), fb.has_value()) << what << " t " << t;
        if (fa) worst = std::max(worst, std::fabs(*fb / scale - *fa) / range);
    }
    EXPECT_LT(worst, 1e-8) << what;
}

}  // namespace

// Shifting a series (with Remove Mean, whose model does not depend on the level) gives the same
// model, for the genetic search with a fixed seed, the exhaustive search and typed thresholds;
// scaling it (any option: the design's span scales with it) gives the same fit at the same typed
// thresholds. (A search on a scaled series may choose otherwise: its AIC counts the coefficients
// above 1e-6 in absolute value, and scaling moves coefficients across that cut.)
TEST(StableFit, ShiftedAndScaledSeriesGiveTheSameModel) {
    const Example examples[] = {
        {"ExchangeRate.txt", [](Settings& s) {
             s.model.n_observations = 450;
             s.model.n_predictions = 50;
             s.ga.n_iterations = 5;
         }},
        {"LynxCanadian.txt", [](Settings& s) {
             s.model.n_observations = 100;
             s.model.n_predictions = 14;
             s.model.min_obs = 20;
             s.model.delay = 2;
             s.model.max_ar_order = 2;
             s.ga.n_iterations = 5;
         }},
    };
    const Transform transforms[] = {{"+1e3", 1e3, 1.0}, {"+1e6", 1e6, 1.0}, {"x1e-6", 0.0, 1e-6}, {"x1e6", 0.0, 1e6}};
    for (const Example& e : examples) {
        const std::vector<double> x = read_values(std::filesystem::path(GORVA_EXAMPLES) / e.file);
        for (const Transform& t : transforms) {
            const bool shift = t.shift != 0.0;
            const int option = shift ? -1 : 2;  // Remove Mean for a shift, else the default
            const auto settings = [&](int road, int max_regimes) {
                return [&, road, max_regimes](Settings& s) {
                    e.set(s);
                    s.model.constant_option = option;
                    s.model.select_model = road;
                    s.model.max_regimes = max_regimes;
                };
            };
            const std::vector<double> y = transformed(x, t);
            const std::string name = std::string(e.file) + " " + t.name;
            const RunOutcome a = run_on(x, settings(1, 4));
            ASSERT_TRUE(a.model) << name;
            if (shift)
                for (const auto& [road, max_regimes] : {std::pair(1, 4), std::pair(2, 2)}) {
                    const RunOutcome base = road == 1 ? a : run_on(x, settings(road, max_regimes));
                    const RunOutcome b = run_on(y, settings(road, max_regimes));
                    ASSERT_TRUE(base.model && b.model) << name;
                    expect_same_model(*base.model, *b.model, t.scale, name + (road == 1 ? " genetic" : " exhaustive"));
                }
            // The searched thresholds typed: the same observations' values in each series (less
            // the mean of all values under Remove Mean, as the run takes them).
            const PublishedModel& m = *a.model;
            const int T = m.settings.model.n_observations + m.settings.model.n_predictions;
            const double centre = shift ? mean(std::span<const double>(y).first(static_cast<std::size_t>(T))) : 0.0;
            std::vector<double> ours, theirs;
            for (const double r : m.thresholds) {
                const auto j = static_cast<std::size_t>(std::find(m.series.begin(), m.series.end(), r) - m.series.begin());
                ASSERT_LT(j, m.series.size());
                ours.push_back(r);
                theirs.push_back(y[j] - centre);
            }
            if (ours.empty()) continue;
            const auto typed = [&](const std::vector<double>& r) {
                return [&, r](Settings& s) {
                    settings(0, 4)(s);
                    s.model.n_thresholds = static_cast<int>(r.size());
                    std::copy(r.begin(), r.end(), s.model.user_thresholds.begin());
                };
            };
            const RunOutcome ta = run_on(x, typed(ours));
            const RunOutcome tb = run_on(y, typed(theirs));
            ASSERT_TRUE(ta.model && tb.model) << name;
            expect_same_model(*ta.model, *tb.model, t.scale, name + " typed");
        }
    }
}

// Every threshold as a printout shows it (the report's four decimals, R's print at 7 and 8
// significant digits) typed back gives the published model, and the report says which sample
// value it took.
TEST(StableFit, ThresholdsTypedAsPrintedGiveTheSameModel) {
    const std::vector<double> x = read_values(std::filesystem::path(GORVA_EXAMPLES) / "LynxCanadian.txt");
    const auto lynx = [](Settings& s) {
        s.model.n_observations = 100;
        s.model.n_predictions = 14;
        s.model.min_obs = 20;
        s.model.delay = 2;
        s.model.max_ar_order = 2;
        s.model.max_regimes = 3;
        s.ga.n_iterations = 10;
    };
    const RunOutcome searched = run_on(x, lynx);
    ASSERT_TRUE(searched.model && !searched.model->thresholds.empty());
    const PublishedModel& m = *searched.model;
    for (const char* printed : {"%.4f", "%.7g", "%.8g"}) {
        std::vector<double> typed;
        for (const double r : m.thresholds) typed.push_back(std::strtod(format(printed, r).c_str(), nullptr));
        const RunOutcome back = run_on(x, [&](Settings& s) {
            lynx(s);
            s.model.select_model = 0;
            s.model.n_thresholds = static_cast<int>(typed.size());
            std::copy(typed.begin(), typed.end(), s.model.user_thresholds.begin());
        });
        ASSERT_TRUE(back.model) << printed;
        EXPECT_EQ(back.model->thresholds, m.thresholds) << printed;
        EXPECT_EQ(back.model->coefficients, m.coefficients) << printed;
        std::size_t noted = 0;
        for (std::size_t j = 0; j < typed.size(); ++j)
            if (typed[j] != m.thresholds[j]) {
                ASSERT_LT(noted, back.notes.size()) << printed;
                EXPECT_EQ(back.notes[noted++], format("Threshold %zu typed as %s is taken as the sample value %s", j + 1,
                                                      shortest(typed[j]).c_str(), shortest(m.thresholds[j]).c_str()));
            }
        EXPECT_EQ(back.notes.size(), noted) << printed;
    }
}
