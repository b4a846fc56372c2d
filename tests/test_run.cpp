#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "model_fixture.hpp"
#include "numeric/stats.hpp"
#include "report/texts.hpp"
#include "base/error.hpp"
#include "numeric/format.hpp"
#include "model/coefficient_inference.hpp"
#include "model/design.hpp"
#include "run/estimation.hpp"
#include "run/exhaustive.hpp"
#include "run/model_selection.hpp"
#include "run/regime_tests.hpp"
#include "run/series.hpp"
#include "report/run_report.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// A search on the lynx series (100 values and 14 held out) with a fixed clock.
struct LynxRun {
    test::TempDir dir;
    test::RecordingToolkit toolkit;
    Context ctx = test::make_context(100, 14);

    LynxRun() {
        std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
        ctx.work_dir = dir.path();
        ctx.toolkit = &toolkit;
        ctx.clock = [] { return std::int64_t{500}; };
        ModelParameters& m = ctx.settings.model;
        m.course_file = "LynxCanadian.txt";
        m.min_obs = 20;
        m.delay = 2;
        m.max_ar_order = 2;
        ctx.settings.ga.n_chromosomes = 6;
        ctx.settings.ga.n_iterations = 2;
    }
};

}  // namespace

TEST(EstimationRun, SearchShowsEveryGenerationAndPublishesTheBest) {
    LynxRun run;
    const RunOutcome outcome = estimation_run(run.ctx);
    EXPECT_TRUE(outcome.searched);
    EXPECT_EQ(outcome.seed, 500);
    EXPECT_EQ(run.toolkit.generations, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(run.ctx.texts.iteration_text, "2");
    EXPECT_EQ(run.ctx.texts.fitness_text, format("%f", *outcome.best_fitness));
    EXPECT_EQ(run.ctx.texts.variance_text, format("%.8f\n", outcome.series_variance));
    ASSERT_TRUE(outcome.model.has_value());
    EXPECT_EQ(outcome.model->fitness, *outcome.best_fitness);  // the best chromosome fitted once more
    EXPECT_EQ(outcome.plan.sample_start, 2);
    EXPECT_TRUE(run.toolkit.messages.empty());

    // A second run with the same clock repeats the first exactly.
    const ResultTexts first = run.ctx.texts;
    run.ctx.texts = {};
    const RunOutcome again = estimation_run(run.ctx);
    EXPECT_EQ(run.ctx.texts, first);
    EXPECT_EQ(again.model->coefficients, outcome.model->coefficients);
}

// A search stopped after generation 1 of 50 reports exactly what a search of generations 0..1
// reports: the same texts, the same published model and the same three files.
TEST(EstimationRun, StoppedSearchReportsTheBestSoFar) {
    // On both search paths; the runs use the test's one folder, one after the other.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain path" : "fast path");
        const std::vector<std::string> files{"Residuals.txt", "Output.xls", "Predictions.txt"};
        ResultTexts texts;
        RunOutcome whole;
        std::vector<std::string> written;
        {
            LynxRun full;
            full.ctx.plain_path = plain;
            full.ctx.settings.ga.n_iterations = 1;
            whole = estimation_run(full.ctx);
            texts = full.ctx.texts;
            for (const auto& f : files) written.push_back(test::read_file(full.dir.path() / f));
        }
        LynxRun stopped;
        stopped.ctx.plain_path = plain;
        stopped.ctx.settings.ga.n_iterations = 50;
        stopped.toolkit.stop_after = 1;
        const RunOutcome part = estimation_run(stopped.ctx);

        EXPECT_EQ(stopped.toolkit.generations, (std::vector<std::pair<int, int>>{{0, 50}, {1, 50}}));
        EXPECT_EQ(stopped.ctx.texts.iteration_text, "1");
        EXPECT_EQ(stopped.ctx.texts, texts);
        EXPECT_EQ(part.best_fitness, whole.best_fitness);
        ASSERT_TRUE(part.model.has_value() && whole.model.has_value());
        EXPECT_EQ(part.model->coefficients, whole.model->coefficients);
        EXPECT_EQ(part.model->thresholds, whole.model->thresholds);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_FALSE(written[i].empty()) << files[i];
            EXPECT_EQ(test::read_file(stopped.dir.path() / files[i]), written[i]) << files[i];
        }
    }
}

TEST(EstimationRun, RemoveMeanUsesAllValuesAndTheVarianceOnlyTheSample) {
    LynxRun run;
    run.ctx.settings.model.constant_option = -1;
    run.ctx.settings.ga.n_iterations = 0;
    const RunOutcome outcome = estimation_run(run.ctx);
    std::vector<double> x(114);
    read_series(run.dir.path() / "LynxCanadian.txt", "", x);
    const double m = mean(x);
    for (double& v : x) v -= m;
    EXPECT_EQ(outcome.series_variance, variance(std::span<const double>(x).first(100)));
    ASSERT_TRUE(outcome.model.has_value());
    for (const auto& row : outcome.model->coefficients) EXPECT_EQ(row[0], 0.0);  // no constant
}

TEST(EstimationRun, SingleRegimeSearchWhenMaxRegimesIsBelowTwo) {
    for (int max_regimes : {0, 1}) {
        LynxRun run;
        run.ctx.settings.model.max_regimes = max_regimes;
        const RunOutcome outcome = estimation_run(run.ctx);
        ASSERT_TRUE(outcome.model.has_value()) << max_regimes;
        EXPECT_TRUE(outcome.model->thresholds.empty());
        EXPECT_EQ(run.ctx.texts.observations_text, "Regime:1\n98\n");
        EXPECT_TRUE(run.ctx.texts.threshold_text.empty());
    }
}

// No model, no result: the previous files stay as they were (the residuals file is not emptied),
// and every file of the plan is said to be unwritten.
TEST(EstimationRun, EverySearchFitRejectedSkipsTheReport) {
    LynxRun run;
    run.dir.write("Residuals.txt", "previous residuals");
    run.ctx.settings.model.min_obs = 200;  // neither a threshold nor the single regime can hold 200
    const RunOutcome outcome = estimation_run(run.ctx);
    EXPECT_FALSE(outcome.model.has_value());
    EXPECT_EQ(run.ctx.texts.fitness_text, "0.000000");
    EXPECT_TRUE(run.ctx.texts.aic_text.empty());
    EXPECT_EQ(run.toolkit.messages.size(), 2u);  // nothing drawable, then nothing fitted
    EXPECT_FALSE(std::filesystem::exists(run.dir.path() / "Output.xls"));
    EXPECT_EQ(test::read_file(run.dir.path() / "Residuals.txt"), "previous residuals");
    EXPECT_EQ(outcome.no_model_reason, "every candidate was rejected");
    EXPECT_FALSE(outcome.file_failure);
    ASSERT_EQ(outcome.files.size(), 3u);
    for (const auto& f : outcome.files) {
        EXPECT_FALSE(f.written) << f.path;
        EXPECT_EQ(f.reason, "no model was fitted");
    }

    // The typed thresholds' fit rejected: the same.
    run.ctx.settings.model.select_model = 0;
    run.ctx.settings.model.n_thresholds = 1;
    run.ctx.settings.model.user_thresholds[0] = 3.32613095671079;
    const RunOutcome user = estimation_run(run.ctx);
    EXPECT_FALSE(user.model.has_value());
    // The reason names the regime short of min_obs.
    EXPECT_EQ(user.no_model_reason, "the fit with these thresholds was rejected: regime 1 holds 68 observations, "
                                    "fewer than Min. Oss (200)");
    EXPECT_FALSE(std::filesystem::exists(run.dir.path() / "Gorva" / "Output" / "Residuals.txt"));
    EXPECT_EQ(test::read_file(run.dir.path() / "Residuals.txt"), "previous residuals");
}

TEST(EstimationRun, UserThresholdFitShowsItsOwnFitness) {
    LynxRun run;
    ModelParameters& m = run.ctx.settings.model;
    m.select_model = 0;
    m.n_thresholds = 1;
    m.user_thresholds = {3.32613095671079, 0.0, 0.0};
    const RunOutcome outcome = estimation_run(run.ctx);
    EXPECT_FALSE(outcome.searched);
    EXPECT_FALSE(outcome.seed.has_value());
    ASSERT_TRUE(outcome.model.has_value());
    EXPECT_EQ(run.ctx.texts.fitness_text, format("%f", outcome.fitness));
    EXPECT_EQ(outcome.model->fitness, outcome.fitness);
    EXPECT_TRUE(run.ctx.texts.iteration_text.empty());

    m.min_obs = 60;  // refused by min_obs: fitness 0 is shown, no error
    const RunOutcome refused = estimation_run(run.ctx);
    EXPECT_EQ(refused.fitness, 0.0);
    EXPECT_EQ(run.ctx.texts.fitness_text, "0.000000");
}

TEST(EstimationRun, FirstRunRuleAppliesWhileNoDialogWasClosed) {
    test::TempDir dir;
    Context ctx;
    ctx.work_dir = dir.path();
    try {
        estimation_run(ctx);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), "File ExchangeRate.txt could not be opened");  // the first-run course file
    }
    // The plan holds the first-run values; the window's own settings are left as they were.
    const RunPlan plan = resolve(ctx.settings);
    EXPECT_EQ(plan.settings.ga.p_selection, 0.9);
    EXPECT_EQ(plan.settings.model.n_observations, 450);
    EXPECT_EQ(ctx.settings.model.n_observations, Settings{}.model.n_observations);
    EXPECT_EQ(ctx.settings.model_set, 0);
}

// With the delay chosen by the search, every delay is compared on the same rows (from the first
// row the largest delay allows): each delay's fitness is that of its run with the first row and
// the divisor moved there; the published run (texts, model, files) is a separate run with the
// chosen delay.
TEST(EstimationRun, ChosenDelayComparesDelaysOnCommonRowsAndPublishesItsOwnRun) {
    for (ModelSelection road : {ModelSelection::GeneticSearch, ModelSelection::Exhaustive}) {
        std::vector<RunOutcome> separate;
        std::vector<ResultTexts> separate_texts;
        std::vector<std::string> separate_residuals;
        std::vector<double> common;
        for (int d = 1; d <= 3; ++d) {
            LynxRun run;
            run.ctx.settings.model.select_model = static_cast<int>(road);
            run.ctx.settings.model.delay = d;
            separate.push_back(estimation_run(run.ctx));
            separate_texts.push_back(run.ctx.texts);
            separate_residuals.push_back(test::read_file(run.dir.path() / "Residuals.txt"));
            // The same run on rows 3..99 (max_ar_order 2, the largest delay 3).
            RunPlan plan = resolve(run.ctx.settings, run.ctx.work_dir);
            plan.fit.first_t = plan.assess.t0 = 3;
            ResultTexts texts;
            common.push_back(estimate(plan, read_course_file(plan).values, 500, texts, nullptr).outcome.fitness);
        }
        // Delays 1 and 2 start earlier on their own; delay 3 starts at row 3 too but its own run
        // divides by n - max_ar_order = 98 rows, not by the 97 it fits.
        EXPECT_NE(common[0], separate[0].fitness);
        EXPECT_NE(common[2], separate[2].fitness);
        LynxRun run;
        run.ctx.settings.model.select_model = static_cast<int>(road);
        run.ctx.select_delay_up_to = 3;
        const RunOutcome chosen = estimation_run(run.ctx);
        ASSERT_EQ(chosen.delays.size(), 3u);
        std::size_t best = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(chosen.delays[i].delay, static_cast<int>(i) + 1);
            EXPECT_EQ(chosen.delays[i].fitness, common[i]);
            EXPECT_EQ(chosen.delays[i].first_t, 3);
            EXPECT_EQ(chosen.delays[i].rows, 97);
            if (common[i] > common[best]) best = i;
        }
        EXPECT_EQ(chosen.plan.settings.model.delay, static_cast<int>(best) + 1);
        EXPECT_EQ(chosen.plan.fit.first_t, separate[best].plan.fit.first_t);
        EXPECT_EQ(chosen.fitness, separate[best].fitness);
        ASSERT_TRUE(chosen.model && separate[best].model);
        EXPECT_EQ(chosen.model->coefficients, separate[best].model->coefficients);
        EXPECT_EQ(chosen.model->thresholds, separate[best].model->thresholds);
        EXPECT_EQ(run.ctx.texts, separate_texts[best]);
        EXPECT_EQ(test::read_file(run.dir.path() / "Residuals.txt"), separate_residuals[best]);
        // One refresh shows the chosen delay's texts; the others' never reach the window.
        ASSERT_FALSE(run.toolkit.refreshes.empty());
        EXPECT_EQ(run.toolkit.refreshes.size(), 1u);
    }
}

// The model-selection table takes each regime count at the exhaustive search's optimum with that
// many thresholds: on the lynx series (whose optimum has one threshold at every max_regimes) the
// chosen-order rows of one and two regimes are the published models of exhaustive runs with
// max_regimes 1 and 2; every regime count has a row per order, and BIC charges a threshold
// ln N where AIC charges 2.
TEST(ModelSelectionTable, RegimeCountsAtTheirExactOptima) {
    std::vector<RunOutcome> runs;
    for (int m : {1, 2, 3}) {
        LynxRun run;
        run.ctx.settings.model.select_model = static_cast<int>(ModelSelection::Exhaustive);
        run.ctx.settings.model.max_regimes = m;
        runs.push_back(estimation_run(run.ctx));
        ASSERT_TRUE(runs.back().model);
    }
    const SelectionTable t = model_selection(*runs[2].model);
    ASSERT_FALSE(t.rows.empty());
    EXPECT_FALSE(t.cut_to_two_thresholds);
    for (int m : {1, 2}) {
        const PublishedModel& published = *runs[static_cast<std::size_t>(m - 1)].model;
        int orders = 0;
        for (const ModelSelectionRow& r : t.rows) {
            if (r.regimes != m) continue;
            ++orders;
            EXPECT_EQ(r.thresholds, published.thresholds) << m;
            EXPECT_EQ(r.rows, 100 - published.fit_input.first_t);
            EXPECT_EQ(r.parameters, r.columns + m);  // the thresholds and the variance
            if (!r.chosen_order) continue;
            EXPECT_EQ(r.order, published.order) << m;
            EXPECT_NEAR(*r.reference_fitness, published.fitness, 1e-12) << m;
            EXPECT_NEAR(r.reference_aic, published.aic, 1e-9 * std::fabs(published.aic)) << m;
        }
        EXPECT_EQ(orders, 2) << m;  // max_ar_order 2
    }
    // -2 ln L of the Gaussian likelihood written out; BIC charges ln N per parameter where AIC charges 2.
    for (const ModelSelectionRow& r : t.rows) {
        const double N = r.rows;
        EXPECT_NEAR(r.bic - r.aic, r.parameters * (std::log(N) - 2.0), 1e-9 * std::fabs(r.bic));
        EXPECT_NEAR(r.aic, N * (std::log(2.0 * std::numbers::pi * r.ssr / N) + 1.0) + 2.0 * r.parameters, 1e-9 * std::fabs(r.aic));
    }
}

namespace {

// A run of the exhaustive search on `values` written as the course file.
struct SeriesRun {
    test::TempDir dir;
    test::RecordingToolkit toolkit;
    Context ctx = test::make_context(200, 0);

    explicit SeriesRun(const std::vector<double>& values) {
        std::string text;
        for (const double v : values) text += format("%.12f\n", v);
        std::FILE* f = std::fopen((dir.path() / "series.txt").c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        ctx.work_dir = dir.path();
        ctx.toolkit = &toolkit;
        ctx.clock = [] { return std::int64_t{7}; };
        ModelParameters& m = ctx.settings.model;
        m.course_file = "series.txt";
        m.min_obs = 20;
        m.delay = 1;
        m.max_ar_order = 1;
        m.max_regimes = 3;
        m.constant_option = static_cast<int>(ConstantOption::Unique);
        m.select_model = static_cast<int>(ModelSelection::Exhaustive);
    }
};

}  // namespace

namespace {

// Gaussian noise by Box-Muller on the fixture's uniform noise.
class Gaussian {
public:
    explicit Gaussian(std::uint64_t seed) : uniform_(seed) {}
    double operator()() {
        const double u = uniform_.next() + 0.5, v = uniform_.next() + 0.5;
        return std::sqrt(-2.0 * std::log(1.0 - u)) * std::cos(2.0 * 3.141592653589793 * v);
    }

private:
    test::Noise uniform_;
};

// 450 values of x[t] = 0.2 + (0.6 - 0.9 max(x[t-1], 0)) x[t-1] + e[t]: the lag coefficient bends at 0.
std::vector<double> bent_series(Gaussian& e) {
    std::vector<double> x{0.0};
    while (x.size() < 450) x.push_back(0.2 + (0.6 - 0.9 * std::max(x.back(), 0.0)) * x.back() + e());
    return x;
}

// The exhaustive search's run on the bent series, up to max_regimes.
RunOutcome bent_run(Gaussian& e, int max_regimes) {
    SeriesRun bent(bent_series(e));
    bent.ctx.settings.model.n_observations = 450;
    bent.ctx.settings.model.max_regimes = max_regimes;
    return estimation_run(bent.ctx);
}

}  // namespace

// A bent series whose single-regime fit is an explosive map (the lag coefficient falls linearly
// in z = x[t-1], so x[t] is a downward parabola in x[t-1]): bootstrap paths from it that run off
// are drawn again and counted, not taken as huge F*, so the clear bend is still found.
TEST(RegimeTestsRun, DivergedBootstrapPathsAreDrawnAgain) {
    Gaussian gaussian(11);
    const RunOutcome two = bent_run(gaussian, 2);
    ASSERT_TRUE(two.model);
    const RegimeTests r = regime_tests(*two.model, 19, 5);
    ASSERT_EQ(r.tests.size(), 1u);
    EXPECT_GT(r.tests[0].diverged, 0);
    EXPECT_EQ(r.tests[0].completed, 19);
    EXPECT_EQ(r.tests[0].p_value, 1.0 / 20.0);
    EXPECT_EQ(r.chosen, 2);
}

// The robust form: sup Wald (HC3) over a threshold added to H0's, wild bootstrap. It finds the
// same bend; on a linear AR(1) whose shocks' spread jumps tenfold half way through it does not
// reject; the same seed gives the same test, and the classical form's draws are not touched.
TEST(RegimeTestsRun, RobustFormWithTheWildBootstrap) {
    Gaussian gaussian(11);
    const RunOutcome model = bent_run(gaussian, 3);
    ASSERT_TRUE(model.model);
    const RegimeTests robust = regime_tests(*model.model, 19, 5, true, {}, true);
    EXPECT_TRUE(robust.robust);
    ASSERT_GE(robust.tests.size(), 1u);
    EXPECT_EQ(robust.tests[0].p_value, 1.0 / 20.0);
    EXPECT_GT(robust.tests[0].statistic, 0.0);
    EXPECT_GE(robust.chosen, 2);
    const RegimeTests again = regime_tests(*model.model, 19, 5, true, {}, true);
    EXPECT_EQ(again.tests[0].statistic, robust.tests[0].statistic);
    EXPECT_EQ(again.tests.back().p_value, robust.tests.back().p_value);
    const RegimeTests classical = regime_tests(*model.model, 19, 5, true);
    EXPECT_FALSE(classical.robust);
    EXPECT_NE(classical.tests[0].statistic, robust.tests[0].statistic);

    std::vector<double> linear{0.0};
    while (linear.size() < 450)
        linear.push_back(0.5 * linear.back() + (linear.size() < 225 ? 0.3 : 3.0) * gaussian());
    SeriesRun changing(linear);
    changing.ctx.settings.model.n_observations = 450;
    changing.ctx.settings.model.max_regimes = 2;
    const RunOutcome flat = estimation_run(changing.ctx);
    ASSERT_TRUE(flat.model);
    const RegimeTests r = regime_tests(*flat.model, 19, 5, true, {}, true);
    ASSERT_EQ(r.tests.size(), 1u);
    EXPECT_GT(r.tests[0].p_value, 0.05);
    EXPECT_EQ(r.chosen, 1);
}

// The streamed searches give the F statistic of fitting every candidate, and the bootstrap the
// same tests on one thread as on two (each replication draws from its own stream).
TEST(RegimeTestsRun, StatisticOfEveryCandidateAndTheSameTestsOnAnyThreads) {
    Gaussian gaussian(11);
    const RunOutcome model = bent_run(gaussian, 3);
    ASSERT_TRUE(model.model);
    const RegimeTests one = regime_tests(*model.model, 9, 5, false, {}, false, 1);
    const RegimeTests two = regime_tests(*model.model, 9, 5, false, {}, false, 2);
    ASSERT_EQ(one.tests.size(), 2u);
    ASSERT_EQ(two.tests.size(), 2u);
    for (std::size_t i = 0; i < one.tests.size(); ++i) {
        EXPECT_EQ(one.tests[i].statistic, two.tests[i].statistic);
        EXPECT_EQ(one.tests[i].exceedances, two.tests[i].exceedances);
        EXPECT_EQ(one.tests[i].diverged, two.tests[i].diverged);
        EXPECT_EQ(one.tests[i].p_value, two.tests[i].p_value);
    }
    const RegimeTests robust_one = regime_tests(*model.model, 9, 5, false, {}, true, 1);
    const RegimeTests robust_two = regime_tests(*model.model, 9, 5, false, {}, true, 2);
    ASSERT_EQ(robust_one.tests.size(), robust_two.tests.size());
    for (std::size_t i = 0; i < robust_one.tests.size(); ++i)
        EXPECT_EQ(robust_one.tests[i].p_value, robust_two.tests[i].p_value);

    const ModelRun run = model_run(*model.model);
    const RunPlan& plan = run.plan;
    const int n = plan.n;
    const std::span<const double> z = run.sample.z();
    const auto lowest = [&](int k, int p) {
        double best = std::numeric_limits<double>::infinity();
        for (const Candidate& c : exhaustive_candidates(run.sample.sort_order, n, k + 1, plan.model().min_obs,
                                                        plan.model().max_ar_order, plan.fit.delay)) {
            if (c.k != k) continue;
            RegimeBounds b{};
            b[0] = z[run.sample.sort_order[0]];
            for (int j = 0; j < k; ++j) b[j + 1] = z[run.sample.sort_order[c.positions[j]]];
            b[k + 1] = z[run.sample.sort_order[n - 1]];
            if (const auto ssr = fixed_order_ssr(run.sample.series, b, k + 1, plan.fit, p, z)) best = std::min(best, *ssr);
        }
        return best;
    };
    const auto used = [&](int R, int p) {
        int k = 0;
        for (int c = 0; c < (p + 1) * (R + 1); ++c) k += design_column_used(c, R + 1, plan.fit.constant_option);
        return k;
    };
    for (const RegimeTest& t : one.tests) {
        const int m = t.regimes, p = t.order;
        const double s0 = lowest(m - 1, p), s1 = lowest(m, p);
        const int q = used(m + 1, p) - used(m, p), df = n - plan.fit.first_t - used(m + 1, p);
        EXPECT_EQ(t.statistic, ((s0 - s1) / q) / (s1 / df)) << m;
    }
}

// The regime tests reject one regime for a clear two-regime series at the smallest p-value B
// allows and go on to 2 v 3; on a linear AR(1) they do not reject, and --select-regimes then
// publishes the single-regime optimum, the model of an exhaustive run with max_regimes 1. A stop
// request ends the sequence with the test under way cancelled, which then chooses its m.
TEST(RegimeTestsRun, SequenceChoosesTheRegimeCountAndThePublishedModelFollows) {
    // x[t] = 0.1 + (0.5 - 1.5 x[t-1]^+) x[t-1] + e[t]: the lag coefficient bends at 0.
    std::vector<double> hinge{0.0};
    test::Noise shocks(4);
    while (hinge.size() < 200)
        hinge.push_back(0.1 + (0.5 - 1.5 * std::max(hinge.back(), 0.0)) * hinge.back() + 3.0 * shocks.next());
    SeriesRun bent(hinge);
    const RunOutcome two = estimation_run(bent.ctx);
    ASSERT_TRUE(two.model);
    const RegimeTests r = regime_tests(*two.model, 19, 5);
    ASSERT_EQ(r.tests.size(), 2u);
    EXPECT_EQ(r.tests[0].regimes, 1);
    EXPECT_EQ(r.tests[0].p_value, 1.0 / 20.0);
    EXPECT_GT(r.tests[0].statistic, 0.0);
    EXPECT_EQ(r.tests[1].against, 3);
    EXPECT_EQ(r.chosen, r.tests[1].p_value <= 0.05 ? 3 : 2);
    const RegimeTests again = regime_tests(*two.model, 19, 5);
    EXPECT_EQ(again.tests[1].statistic, r.tests[1].statistic);
    EXPECT_EQ(again.tests[1].p_value, r.tests[1].p_value);

    const RegimeTests cut = regime_tests(*two.model, 19, 5, false, [](int m, int done, int) { return m < 2 || done < 3; });
    ASSERT_EQ(cut.tests.size(), 2u);
    EXPECT_TRUE(cut.tests[1].cancelled);
    EXPECT_EQ(cut.tests[1].completed, 3);
    EXPECT_TRUE(std::isnan(cut.tests[1].p_value));
    EXPECT_EQ(cut.chosen, 2);

    std::vector<double> linear{0.0};
    test::Noise noise(21);
    while (linear.size() < 200) linear.push_back(0.5 * linear.back() + noise.next());
    SeriesRun chosen(linear);
    chosen.ctx.select_regimes_replications = 19;
    const RunOutcome published = estimation_run(chosen.ctx);
    ASSERT_TRUE(published.model && published.regime_tests);
    ASSERT_EQ(published.regime_tests->tests.size(), 1u);  // the sequence stops at the first acceptance
    EXPECT_GT(published.regime_tests->tests[0].p_value, 0.05);
    EXPECT_EQ(published.regime_tests->chosen, 1);
    EXPECT_TRUE(published.model->thresholds.empty());
    SeriesRun single(linear);
    single.ctx.settings.model.max_regimes = 1;
    const RunOutcome one = estimation_run(single.ctx);
    ASSERT_TRUE(one.model);
    EXPECT_EQ(published.model->coefficients, one.model->coefficients);
    EXPECT_EQ(test::read_file(chosen.dir.path() / "Residuals.txt"), test::read_file(single.dir.path() / "Residuals.txt"));

    // Under the robust option the sequence that chooses is the robust one, the same tests as asked
    // of the published model.
    SeriesRun robust(linear);
    robust.ctx.select_regimes_replications = 19;
    robust.ctx.select_regimes_robust = true;
    const RunOutcome robust_choice = estimation_run(robust.ctx);
    ASSERT_TRUE(robust_choice.model && robust_choice.regime_tests);
    EXPECT_TRUE(robust_choice.regime_tests->robust);
    SeriesRun plain(linear);
    const RunOutcome first = estimation_run(plain.ctx);
    ASSERT_TRUE(first.model);
    const auto seed = static_cast<std::uint64_t>(first.seed.value_or(plain.ctx.clock()));
    const RegimeTests asked = regime_tests(*first.model, 19, seed, true, {}, true);
    ASSERT_EQ(robust_choice.regime_tests->tests.size(), asked.tests.size());
    EXPECT_EQ(robust_choice.regime_tests->tests[0].statistic, asked.tests[0].statistic);
    EXPECT_EQ(robust_choice.regime_tests->tests[0].p_value, asked.tests[0].p_value);
    EXPECT_EQ(robust_choice.regime_tests->chosen, asked.chosen);
}

// Every run sets its model beside the linear AR of the same rows. The default ExchangeRate run
// (seed 1) publishes four regimes that BIC, counting the thresholds, does not support: one line
// says so and points to the regime tests. A series with a strong threshold says nothing of the kind.
TEST(EstimationRun, ModelChoiceAgainstTheLinearAr) {
    test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/ExchangeRate.txt", dir.path() / "ExchangeRate.txt");
    Context ctx = test::make_context(450, 50);
    ctx.work_dir = dir.path();
    ctx.clock = [] { return std::int64_t{1}; };
    ctx.settings.model.course_file = "ExchangeRate.txt";
    const RunOutcome rate = estimation_run(ctx);
    ASSERT_TRUE(rate.model && rate.model_choice);
    const ModelChoice& c = *rate.model_choice;
    EXPECT_TRUE(c.bic_prefers_linear());
    EXPECT_LT(c.linear_bic, c.threshold_bic);
    const std::string text = model_choice_text(c);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_NE(text.find(format("  BIC prefers the linear AR(%d) to the published threshold model: check the number "
                               "of regimes with --select-regimes\n",
                               c.linear_order)),
              std::string::npos)
        << text;

    // x[t] = -0.8 x[t-1] + 0.3 up to 0, 0.5 x[t-1] - 0.6 above: the series crosses 0 again and
    // again, and the threshold is plain to every criterion.
    std::vector<double> x{0.1};
    test::Noise noise(4);
    while (x.size() < 500) {
        const double prev = x.back();
        x.push_back((prev <= 0.0 ? -0.8 * prev + 0.3 : 0.5 * prev - 0.6) + 0.3 * noise.next());
    }
    std::string values;
    for (const double v : x) values += format("%.17g\n", v);
    dir.write("kinked.txt", values);
    ctx.settings.model.course_file = "kinked.txt";
    ctx.settings.ga.n_iterations = 10;
    const RunOutcome kinked = estimation_run(ctx);
    ASSERT_TRUE(kinked.model && kinked.model_choice);
    EXPECT_FALSE(kinked.model_choice->bic_prefers_linear());
    EXPECT_TRUE(model_choice_warning(*kinked.model_choice, false).empty());
    EXPECT_EQ(model_choice_text(*kinked.model_choice).find("prefers"), std::string::npos);
}
