/*
 * Tests one threshold model fit along two roads: report mode, which fills the texts, the published
 * model and the result files, and plain evaluation, which gives only a fitness. A shared fixture
 * builds a seeded series, sorts its fitted part and resolves a run plan from the settings, so a
 * test first changes the settings and then fits. Expected texts are fixed strings tied to that
 * seed and those settings, and the numbers behind them are checked against the published model.
 * Other tests cover rejected models, missing held-out values and blocked result files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <vector>

#include "ga/chromosome.hpp"
#include "run/publish.hpp"
#include "run/score.hpp"
#include "model_fixture.hpp"
#include "numeric/format.hpp"
#include "report/texts.hpp"
#include "base/error.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// The series has kN + kH = 130 values: the first 120 are sorted and fitted, the last 10 are held
// out for the forecasts.
constexpr int kN = 120, kH = 10;

// One context serves the whole test. user_fit changes its settings and texts and leaves them
// changed, so a second fit in the same test starts from what the first one left.
struct Fixture {
    test::TempDir dir;
    std::vector<double> x = test::two_regime_series(kN + kH, 8);
    std::vector<int> order = std::vector<int>(kN);
    std::vector<double> sorted = std::vector<double>(kN);
    test::RecordingToolkit toolkit;
    Context ctx = test::make_context(kN, kH);

    Fixture() {
        sort_series(x, kN, order, sorted);
        ctx.work_dir = dir.path();
        // The context points at this object's own toolkit, so a copied Fixture would still report
        // to the original's.
        ctx.toolkit = &toolkit;
        // With order 2 the first two values serve only as lags, so the fit covers t = 2 to 119,
        // which is 118 observations.
        ctx.settings.model.max_ar_order = 2;
        ctx.settings.model.min_obs = 20;
    }
    // Resolved anew on each call, so that a setting changed between two fits takes effect in the
    // second.
    RunPlan plan() const { return resolve(ctx.settings, ctx.work_dir); }
    // Report mode for the typed thresholds; its files are replaced at once, as the run does at
    // its end.
    double user_fit(std::vector<double> thresholds, PublishedModel* out = nullptr) {
        ctx.settings.model.select_model = static_cast<int>(ModelSelection::UserThresholds);
        ctx.settings.model.n_thresholds = static_cast<int>(thresholds.size());
        for (std::size_t j = 0; j < thresholds.size(); ++j) ctx.settings.model.user_thresholds[j] = thresholds[j];
        const RunPlan p = plan();
        const Sample sample = prepare_sample(p, x);
        return report(p, sample, [&] { return user_bounds(p, sample); }, out, true);
    }
    // Report mode for a chromosome of the search; the files are left to the caller.
    double chromosome_report(const std::vector<int>& genes, ReportFiles& files) {
        const RunPlan p = plan();
        const Sample sample = prepare_sample(p, x);
        RunView view(ctx.texts, ctx.toolkit, p.progress_unit);
        const auto model = report_model(p, sample, [&] { return chromosome_bounds(p, sample, genes); }, view, files);
        // A rejected model counts as fitness 0, so tests use a positive fitness as the sign that a
        // model was fitted.
        return model ? model->fitness : 0.0;
    }
    // The search's first evaluation of a chromosome: the file checks, then the plain score.
    double evaluate(const std::vector<int>& genes) {
        const RunPlan p = plan();
        const Sample sample = prepare_sample(p, x);
        PlainScorer plain(p, sample);
        CheckedScorer scorer(p, plain);
        return scorer.score(genes).fitness;
    }
    double report(const RunPlan& p, const Sample& sample, const std::function<ModelBounds()>& bounds,
                  PublishedModel* out, bool replace) {
        RunView view(ctx.texts, ctx.toolkit, p.progress_unit);
        ReportFiles files;
        // report_model only collects the files; the ones on disk change when replace_files runs.
        const auto model = report_model(p, sample, bounds, view, files);
        if (replace) {
            EXPECT_FALSE(replace_files(files.files, p.output_xls_path.parent_path()).failure);
        }
        // On a rejected model *out keeps its old content, so check the fitness before reading it.
        if (model && out) *out = *model;
        return model ? model->fitness : 0.0;
    }
    std::vector<int> chromosome(std::vector<int> inner) const {
        std::vector<int> genes(kN, 0);
        // The first and last genes are 1 in every chromosome built here; inner ones mark
        // thresholds by sorted position. chromosome({60}) has ones at 0, 60 and 119, which means
        // one threshold and two regimes.
        genes[0] = genes[kN - 1] = 1;
        for (int h : inner) genes[static_cast<std::size_t>(h)] = 1;
        return genes;
    }
};

}  // namespace

TEST(Evaluate, ReportModeWritesEveryTextAndTheResidualRows) {
    Fixture f;
    PublishedModel m;
    const double fitness = f.user_fit({f.sorted[60]}, &m);
    ASSERT_GT(fitness, 0.0);
    const ResultTexts& t = f.ctx.texts;
    // The texts of this fixture as the window shows them (the reference's formats: four decimals,
    // "%f", two-digit exponents), each read back against the published value it rounds.
    EXPECT_EQ(t.threshold_text, "Threshold:1\n-0.1137\n");
    EXPECT_NEAR(f.sorted[60], -0.1137, 0.00005);
    // Position 60 puts 61 of the 120 values at or below the threshold. The regime of x[t] depends
    // on x[t - 1], so only x[1] to x[118] are sorted into regimes. Of the two left out, x[0] and
    // x[119], one lies on each side: 61 - 1 = 60 and 59 - 1 = 58.
    EXPECT_EQ(t.observations_text, "Regime:1\n60\nRegime:2\n58");
    EXPECT_EQ((std::vector<int>{60, 58}), m.regime_counts);
    EXPECT_EQ(m.regime_counts[0] + m.regime_counts[1], kN - 2);
    EXPECT_EQ(t.aic_text, "-288.206711\n");
    // The tolerances here are half a unit of the last digit shown: six decimals give 5e-7, and
    // 6.88e-02 gives 5e-5.
    EXPECT_NEAR(m.aic, -288.206711, 5e-7);
    EXPECT_EQ(t.naic_text, "-2.44e+00\n");
    EXPECT_EQ(t.mse_text, "6.88e-02\n");
    EXPECT_NEAR(m.mse, 6.88e-02, 5e-5);
    EXPECT_EQ(t.ljung_box_text, "3.2904\n");
    EXPECT_NEAR(m.ljung_box, 3.2904, 5e-5);
    EXPECT_EQ(t.residual_variance_text, "7.99e-02");
    EXPECT_NEAR(m.residual_variance, 7.99e-02, 5e-5);
    EXPECT_FALSE(t.regime_text[0].empty());
    EXPECT_TRUE(t.regime_text[2].empty());
    // Worked through: -288.206711 / 118 is about -2.4424, and exp(0.024424) is about 1.0247. A
    // fitness above 1 is therefore normal with AIC.
    EXPECT_EQ(fitness, std::exp(-m.naic / 100));
    EXPECT_EQ(m.naic, m.aic / (kN - 2));
    // Refreshes: thresholds, two coefficient texts, observations, variance, R square, the rest.
    EXPECT_EQ(f.toolkit.refreshes.size(), 7u);
    // No text may change after the last refresh, or the window would show an outdated one.
    EXPECT_EQ(f.toolkit.refreshes.back(), t);

    // The user road's residuals file, folders created; the leading rows repeat the observation.
    std::istringstream rows(test::read_file(f.dir.path() / "Gorva/Output/Residuals.txt"));
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, " Series\t         Fit\t         Residuals");
    for (int t_index = 0; t_index < kN; ++t_index) {
        ASSERT_TRUE(std::getline(rows, line));
        EXPECT_EQ(line, format("%8.5f\t%8.5f\t%8.5f", f.x[t_index], f.x[t_index] - m.residuals[t_index],
                               m.residuals[t_index]));
        if (t_index < 2) {
            // The literal is zero in %8.5f, seven characters padded to eight. It also rules out a
            // negative zero, which would print a minus sign.
            EXPECT_EQ(line, format("%8.5f\t%8.5f\t 0.00000", f.x[t_index], f.x[t_index]));
        }
    }
    // Exactly kN rows follow the heading; the held-out values get none.
    EXPECT_FALSE(std::getline(rows, line));
    EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "Output.xls"));
    EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "Predictions.txt"));
}

TEST(Evaluate, EvaluationIsSilentAndGivesTheReportFitness) {
    Fixture f;
    const std::vector<int> genes = f.chromosome({60});
    // Old content is planted so that a file emptied or rewritten by the evaluation would show.
    f.dir.write("Residuals.txt", "previous run\n");
    f.dir.write("Predictions.txt", "previous run\n");
    // This has to come before the report, which fills the texts and would hide an evaluation that
    // is not silent.
    const double silent = f.evaluate(genes);
    EXPECT_TRUE(f.toolkit.refreshes.empty());
    EXPECT_EQ(f.ctx.texts, ResultTexts{});
    // An evaluation touches no file.
    EXPECT_EQ(test::read_file(f.dir.path() / "Residuals.txt"), "previous run\n");
    EXPECT_EQ(test::read_file(f.dir.path() / "Predictions.txt"), "previous run\n");
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "Output.xls"));
    ReportFiles files;
    EXPECT_EQ(f.chromosome_report(genes, files), silent);
    EXPECT_EQ(test::read_file(f.dir.path() / "Residuals.txt"), "previous run\n");  // replaced by the run, later
    ASSERT_EQ(files.files.size(), 3u);
    EXPECT_EQ(files.files[0].path, f.dir.path() / "Residuals.txt");
    EXPECT_EQ(files.files[1].path, f.dir.path() / "Output.xls");
    EXPECT_EQ(files.files[2].path, f.dir.path() / "Predictions.txt");
}

TEST(Evaluate, NoPrintingLeavesTheResidualsFileEmptyAndWritesNoOutputFile) {
    Fixture f;
    // With this flag at 1 the fit still runs and fills the texts; only the file output is cut.
    f.ctx.settings.ga.print_flag = 1;
    ASSERT_GT(f.user_fit({f.sorted[60]}), 0.0);
    EXPECT_EQ(test::read_file(f.dir.path() / "Gorva/Output/Residuals.txt"), "");
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "Output.xls"));
    EXPECT_FALSE(f.ctx.texts.aic_text.empty());
}

TEST(Evaluate, RejectedModelInReportModeWritesOnlyTheThresholdText) {
    Fixture f;
    // A planted text shows that a rejected fit leaves later texts as they were instead of clearing
    // them.
    f.ctx.texts.aic_text = "earlier run";
    EXPECT_EQ(f.user_fit({f.sorted[10]}), 0.0);  // ten values below: under min_obs
    EXPECT_EQ(f.ctx.texts.threshold_text, "Threshold:1\n-0.5005\n");
    EXPECT_EQ(f.ctx.texts.aic_text, "earlier run");
    EXPECT_TRUE(f.ctx.texts.observations_text.empty());
    EXPECT_TRUE(f.toolkit.messages.empty());
}

TEST(Evaluate, MseFitnessAndItsFailureWithoutHeldOutValues) {
    Fixture f;
    f.ctx.settings.ga.fitness_kind = 1;
    PublishedModel m;
    const double fitness = f.user_fit({f.sorted[60]}, &m);
    // The squared error is never negative, so this fitness cannot exceed exp(-1), about 0.368, and
    // is not comparable with an AIC fitness.
    EXPECT_EQ(fitness, std::exp(-(1.0 + m.mse)));
    EXPECT_EQ(m.holdout_predictions.size(), static_cast<std::size_t>(kH));

    f.ctx.settings.model.n_predictions = 0;
    // Cleared because the successful fit above filled it; otherwise the check after the error
    // would prove nothing.
    f.ctx.texts.aic_text.clear();
    try {
        f.user_fit({f.sorted[60]});
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), "Number of forecast are zero");
    }
    EXPECT_TRUE(f.ctx.texts.aic_text.empty());  // ends before the overall texts

    f.ctx.settings.ga.fitness_kind = 0;  // with AIC no hold-out is needed: MSE shows 0
    f.user_fit({f.sorted[60]});
    EXPECT_EQ(f.ctx.texts.mse_text, "0.00e+00\n");
}

// A result file that could not be opened ends the run at the evaluation that would have opened
// it, with its text; nothing is written.
TEST(Evaluate, ResultFilesThatCannotBeOpenedEndTheRun) {
    struct Case {
        const char* blocked;
        const char* text;
    };
    for (const Case& c : {Case{"Residuals.txt", "Gorva Directory do not exist or Residuals.txt File could not be opened\n"},
                          Case{"Predictions.txt",
                               "Drumo Directory do not exist or Predictions.txt File could not be opened\n"}}) {
        // A new fixture for each case keeps only one of the two names blocked at a time.
        Fixture f;
        f.dir.write(std::string(c.blocked) + "/blocker", "");  // a folder where the file should be
        try {
            f.evaluate(f.chromosome({}));
            // Does not end the test, unlike FAIL, so the second file is still tried.
            ADD_FAILURE() << "no error for " << c.blocked;
        } catch (const RunError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(Evaluate, RegimeStatisticsFollowSortedPositions) {
    Fixture f;
    PublishedModel m;
    ASSERT_GT(f.user_fit({f.sorted[50], f.sorted[80]}, &m), 0.0);
    // Without ties the position split holds exactly the value rule's regimes.
    for (int i = 0; i < 3; ++i) {
        std::vector<double> xs, es;
        for (int t = 2; t < kN; ++t) {
            const double z = f.x[t - 1];
            // bounds[0] is the lower end of the range, so the thresholds start at index 1. A value
            // equal to a threshold belongs to the regime below it.
            const int regime = z <= m.bounds[1] ? 0 : z <= m.bounds[2] ? 1 : 2;
            if (regime != i) continue;
            xs.push_back(f.x[t]);
            es.push_back(m.residuals[t]);
        }
        EXPECT_EQ(static_cast<int>(xs.size()), m.regime_counts[i]);
        double sse = 0.0;
        for (double e : es) sse += e * e;
        // The variance divides by the plain number of observations, with no correction for the
        // fitted coefficients. The tolerance leaves room only for rounding in the sum.
        EXPECT_NEAR(m.regime_variance[i], sse / xs.size(), 1e-15);
    }
}
