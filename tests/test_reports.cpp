#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <filesystem>
#include <vector>

#include "model/assess.hpp"
#include "model/one_step.hpp"
#include "model_fixture.hpp"
#include "numeric/acf.hpp"
#include "numeric/format.hpp"
#include "base/setting_values.hpp"
#include "report/files.hpp"
#include "report/model_report.hpp"
#include "report/statistics_texts.hpp"
#include "run/estimation.hpp"
#include "report/texts.hpp"
#include "report/result_texts.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// A two-regime model of order 1 with threshold 3 that can be followed by hand:
// regime 1: 0.5 + (0.25 + 0.125 z) x[t-1]; regime 2: -1 + (0.5 - 0.25 z) x[t-1].
struct SmallModel {
    std::vector<double> series{2, 4, 1, 3, 5, 2, 4, 6, 1};  // six in the sample, three held out
        dmatrix coefficients{0, 1, 0, 3};
    SmallModel() {
        const double rows[2][4] = {{0.5, 0.25, 0.0, 0.125}, {-1.0, 0.5, 99.0, -0.25}};  // element 2 is never read
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 4; ++j) coefficients[i][j] = rows[i][j];
    }
};

OneStepModel one_step(const SmallModel& m, int delay) {
    static const double thresholds[] = {3.0};
    return {m.coefficients, 2, 1, delay, thresholds};
}

}  // namespace

// Expected values worked by hand from the coefficient table above.
TEST(InSample, OneStepPredictionsAndOutputFile) {
    test::TempDir dir;
    SmallModel m;
    const InSample in = in_sample_predictions(one_step(m, 1), m.series, 6, 1);
    EXPECT_EQ(in.residuals, (std::vector<double>{0, 2.5, 4, 2.125, 2.625, 6.75}));  // z = 3 uses the lower regime
    EXPECT_EQ(in.predictions, (std::vector<double>{2, 1.5, -3, 0.875, 2.375, -4.75}));
    EXPECT_EQ(in.residual_variance, 79.21875 / 5);
    const std::span<const double> sample(m.series.data(), 6);
    EXPECT_EQ(output_xls_text(sample, in.predictions, in.residuals), test::read_file(GORVA_GOLDEN "/small_output.xls"));
}

TEST(InSample, DelayAboveSampleStartKeepsTheDivisor) {
    SmallModel m;
    const InSample in = in_sample_predictions(one_step(m, 2), m.series, 6, 1);
    const std::vector<double>& e = in.residuals;
    EXPECT_EQ(e[0], 0.0);
    EXPECT_EQ(e[1], 0.0);
    // t = 2: z = x[0] = 2, regime 1: 0.5 + 0.5 * 4 = 2.5.
    EXPECT_EQ(e[2], 1 - 2.5);
    double sum = 0.0;
    for (double r : e) sum += r * r;
    EXPECT_EQ(in.residual_variance, sum / 5);  // n - t0, not n - delay
}

TEST(HoldOutPredictions, UseObservedValuesAndTheLastRegimeAboveTheSample) {
    test::TempDir dir;
    SmallModel m;
    const HoldOut h = hold_out_predictions(one_step(m, 1), m.series, 6, 3);
    // x[7] is predicted from the observed x[6] = 4; x[8] from z = 6, above the sample maximum 5.
    EXPECT_EQ(h.predictions, (std::vector<double>{1.5, -3, -7}));
    EXPECT_EQ(h.mse, (6.25 + 81.0 + 64.0) / 3);
    const std::span<const double> held_out(m.series.data() + 6, 3);
    EXPECT_EQ(predictions_text(held_out, h.predictions, h.errors), test::read_file(GORVA_GOLDEN "/small_predictions.txt"));
}

TEST(ResultFiles, CanReplaceChecksWithoutTouching) {
    test::TempDir dir;
    dir.write("old.txt", "kept");
    dir.write("folder/inside", "");
    EXPECT_TRUE(can_replace(dir.path() / "old.txt"));
    EXPECT_TRUE(can_replace(dir.path() / "new.txt"));
    EXPECT_FALSE(can_replace(dir.path() / "folder"));                 // a folder where the file should be
    EXPECT_FALSE(can_replace(dir.path() / "missing folder" / "a.txt"));  // no folder to put it in
    EXPECT_EQ(test::read_file(dir.path() / "old.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.txt"));
}

// The names in a folder, hidden ones included.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(ResultFiles, AreReplacedAllOrNone) {
    test::TempDir dir;
    dir.write("a.txt", "old a");
    dir.write("b.txt", "old b");
    const std::vector<ResultFile> both{{dir.path() / "a.txt", "new a"}, {dir.path() / "b.txt", "new b"}};
    const Replacement done = replace_files(both, dir.path());
    EXPECT_FALSE(done.failure);
    ASSERT_EQ(done.files.size(), 2u);
    for (const auto& f : done.files) EXPECT_TRUE(f.written && !f.reason) << f.path;
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "new a");
    EXPECT_EQ(test::read_file(dir.path() / "b.txt"), "new b");

    // The second target is a folder: nothing is renamed, the failure names it, and no temporary
    // stays behind.
    dir.write("c/inside", "");
    const std::vector<ResultFile> blocked{{dir.path() / "a.txt", "newer a"}, {dir.path() / "c", "c"}};
    const Replacement failed = replace_files(blocked, dir.path());
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(*failed.failure, "c: Is a directory");
    EXPECT_FALSE(failed.files[0].written);
    EXPECT_EQ(failed.files[0].reason, "not replaced, as c: Is a directory");
    EXPECT_EQ(failed.files[1].reason, "Is a directory");
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "new a");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{".gorva.lock", "a.txt", "b.txt", "c"}));

    // A folder that takes no file: nothing is written at all.
    const std::vector<ResultFile> missing{{dir.path() / "b.txt", "newer b"}, {dir.path() / "no" / "x.txt", "x"}};
    EXPECT_TRUE(replace_files(missing, dir.path()).failure);
    EXPECT_EQ(test::read_file(dir.path() / "b.txt"), "new b");
}

// A rename that fails part way (another user's file in a sticky folder, say): the files already
// replaced get their old contents back, a file that was missing is missing again, and neither
// temporaries nor backups stay behind.
TEST(ResultFiles, RenameFailingPartWayPutsBackWhatWasReplaced) {
    test::TempDir dir;
    dir.write("a.txt", "old a");
    dir.write("c.txt", "old c");
    const std::vector<ResultFile> set{
        {dir.path() / "a.txt", "new a"}, {dir.path() / "b.txt", "new b"}, {dir.path() / "c.txt", "new c"}};
    int renames = 0;
    ReplaceHooks hooks;
    hooks.rename = [&](const char* from, const char* to) {
        if (++renames == 3) {
            errno = EPERM;
            return -1;
        }
        return std::rename(from, to);
    };
    const Replacement r = replace_files(set, dir.path(), hooks);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(*r.failure, "c.txt: Operation not permitted");
    EXPECT_FALSE(r.mixed);
    for (const auto& f : r.files) EXPECT_FALSE(f.written) << f.path;
    EXPECT_EQ(r.files[2].reason, "Operation not permitted");
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "old a");
    EXPECT_EQ(test::read_file(dir.path() / "c.txt"), "old c");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{".gorva.lock", "a.txt", "c.txt"}));
}

// A replaced file keeps its permission bits; a new one gets the mode the umask gives; a symbolic
// link is replaced by the file and the file it points to is not written.
TEST(ResultFiles, ReplacedFilesKeepTheirModes) {
    test::TempDir dir;
    dir.write("private.txt", "old");
    dir.write("shared.txt", "old");
    dir.write("pointed.txt", "pointed");
    std::filesystem::create_symlink("pointed.txt", dir.path() / "link.txt");
    ::chmod((dir.path() / "private.txt").c_str(), 0600);
    ::chmod((dir.path() / "shared.txt").c_str(), 0664);
    const mode_t old_mask = ::umask(027);
    const std::vector<ResultFile> set{{dir.path() / "private.txt", "new"},
                                      {dir.path() / "shared.txt", "new"},
                                      {dir.path() / "fresh.txt", "new"},
                                      {dir.path() / "link.txt", "new"}};
    const Replacement r = replace_files(set, dir.path());
    ::umask(old_mask);
    ASSERT_FALSE(r.failure) << *r.failure;
    const auto mode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::lstat((dir.path() / name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("private.txt"), 0600u);
    EXPECT_EQ(mode("shared.txt"), 0664u);
    EXPECT_EQ(mode("fresh.txt"), 0640u);
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "link.txt"));
    EXPECT_EQ(test::read_file(dir.path() / "link.txt"), "new");
    EXPECT_EQ(test::read_file(dir.path() / "pointed.txt"), "pointed");
}

namespace {
volatile std::sig_atomic_t terms_seen = 0;
extern "C" void count_term(int) { terms_seen = terms_seen + 1; }
}  // namespace

// Two stop signals during the replacement are held until it is over: the set is complete when
// the first one is handled.
TEST(ResultFiles, StopSignalsAreHeldDuringTheReplacement) {
    test::TempDir dir;
    dir.write("a.txt", "old a");
    struct sigaction action {}, previous {};
    action.sa_handler = count_term;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &action, &previous), 0);
    terms_seen = 0;
    int seen_inside = -1;
    ReplaceHooks hooks;
    hooks.before_rename = [&] {
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        seen_inside = terms_seen;
    };
    const std::vector<ResultFile> set{{dir.path() / "a.txt", "new a"}, {dir.path() / "b.txt", "new b"}};
    const Replacement r = replace_files(set, dir.path(), hooks);
    const int seen_after = terms_seen;
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_FALSE(r.failure);
    EXPECT_EQ(seen_inside, 0);
    EXPECT_EQ(seen_after, 1);  // both were pending; the mask let them through at the end
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "new a");
    EXPECT_EQ(test::read_file(dir.path() / "b.txt"), "new b");
}

// Temporaries of the result files found under the lock are stale and removed: this run's form
// always, the earlier ".NAME.tmp-PID-N" form when process PID is gone. Other files stay.
TEST(ResultFiles, StaleTemporariesAreRemovedUnderTheLock) {
    test::TempDir dir;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    dir.write(".a.txt.gorva-Xy12Zq", "stale");
    dir.write(".a.txt.tmp-" + std::to_string(gone) + "-0", "stale");
    dir.write(".a.txt.tmp-" + std::to_string(::getpid()) + "-0", "a live process's");
    dir.write(".other.txt.gorva-Xy12Zq", "not ours");
    dir.write("notes.txt", "kept");
    const std::vector<ResultFile> set{{dir.path() / "a.txt", "new a"}};
    EXPECT_FALSE(replace_files(set, dir.path()).failure);
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{".gorva.lock", ".a.txt.tmp-" + std::to_string(::getpid()) + "-0",
                                     ".other.txt.gorva-Xy12Zq", "a.txt", "notes.txt"}));
}

// While another holder has the folder's lock, a replacement waits: the old file stays until the
// lock is released, then the new one is there.
TEST(ResultFiles, ReplacementWaitsForTheFolderLock) {
    test::TempDir dir;
    dir.write("a.txt", "old a");
    const int fd = ::open((dir.path() / ".gorva.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const std::vector<ResultFile> set{{dir.path() / "a.txt", "new a"}};
    std::optional<Replacement> r;
    std::thread writer([&] { r = replace_files(set, dir.path()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "old a");
    ::close(fd);  // releases the lock
    writer.join();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->failure);
    EXPECT_EQ(test::read_file(dir.path() / "a.txt"), "new a");
}

// A series in small units keeps its digits: a column whose largest value would show fewer than
// four significant digits in the fixed form is written in scientific form; other columns stay.
TEST(ResultFiles, SmallUnitsKeepTheirDigits) {
    const std::vector<double> series{1.5e-5, -2.25e-5, 3e-5};
    const std::vector<double> residuals{1e-6, -2e-6, 0};
    EXPECT_EQ(residuals_file_text(series, residuals),
              " Series\t         Fit\t         Residuals\n"
              "1.5000e-05\t1.4000e-05\t1.0000e-06\n"
              "-2.2500e-05\t-2.0500e-05\t-2.0000e-06\n"
              "3.0000e-05\t3.0000e-05\t0.0000e+00\n");
    // Output.xls: the series shows four digits in %.4f (1.2345), the residuals do not.
    const std::vector<double> big{1.2345, -0.5, 0.25};
    const std::vector<double> one_step{1.0, -0.25, 0.5};
    const std::vector<double> small{0.0012, -0.0003, 0.0001};
    EXPECT_EQ(output_xls_text(big, one_step, small),
              "Time Series\tOne Step Predict\tResidual\n"
              "1.2345\t1.0000\t1.2000e-03\n"
              "-0.5000\t-0.2500\t-3.0000e-04\n"
              "0.2500\t0.5000\t1.0000e-04\n");
    // Four significant digits exactly stay fixed (0.1234 in %.4f; 0.01234 in %8.5f).
    EXPECT_EQ(predictions_text(std::vector<double>{0.01234}, std::vector<double>{0.01}, std::vector<double>{0.00234}),
              format("%-8s\t%-8s\t%-8s\n", " Series", " Predictions", "Error") +  " 0.01234\t 0.01000\t2.3400e-03\n");
}

TEST(Autocorrelations, DivideEveryLagByTheTotalSumOfSquares) {
    const std::vector<double> v{1, 2, 3, 4};
    std::vector<double> acf(6);
    autocorrelations(acf, 4, v, 5);
    EXPECT_EQ(acf[0], 1.0);
    EXPECT_EQ(acf[1], 0.25);
    EXPECT_EQ(acf[2], -0.3);
    EXPECT_EQ(acf[4], 0.0);  // lags of n or more have an empty sum
    EXPECT_EQ(acf[5], 0.0);

    const std::vector<double> constant{2, 2, 2};
    std::vector<double> nan_acf(2);
    autocorrelations(nan_acf, 3, constant, 1);
    EXPECT_TRUE(std::isnan(nan_acf[0]) && std::isnan(nan_acf[1]));
}

TEST(Statistics, NonNegligibleCoefficientsAreStrictlyAboveOneMillionth) {
    const std::vector<double> a{1e-6, -1e-6, 1.0000001e-6, -1.0000001e-6, 0.0, 3.0};
    EXPECT_EQ(count_nonzero(a), 3);
}

TEST(ResultTexts, RegimeListsForOneToFourRegimes) {
    struct Case {
        std::vector<int> counts;
        std::vector<double> values;
        std::string counts_text, variance_text, r_square_text;
    };
    const Case cases[] = {
        {{420}, {0.5}, "Regime:1\n420\n", "Regime:1\n5.00e-01\n", "Regime:1\n0.5000\n"},
        {{200, 220},
         {0.5, 0.25},
         "Regime:1\n200\nRegime:2\n220",
         "Regime:1\n5.00e-01\nRegime:2\n2.50e-01",
         "Regime:1\n0.5000\nRegime:2\n0.2500"},
        {{1, 2, 3},
         {1, 2, 3},
         "Regime:1\n1\nRegime:2\n2\nRegime:3\n3\n",
         "Regime:1\n1.00e+00\nRegime:2\n2.00e+00\nRegime:3\n3.00e+00\n",
         "Regime:1\n1.0000\nRegime:2\n2.0000\nRegime:3\n3.0000\n"},
        {{1, 2, 3, 4},
         {1, 2, 3, NAN},
         "Regime:1\n1\nRegime:2\n2\nRegime:3\n3\nRegime:4\n4\n",
         "Regime:1\n1.00e+00\nRegime:2\n2.00e+00\nRegime:3\n3.00e+00\nRegime:4\nnan\n",
         "Regime:1\n1.0000\nRegime:2\n2.0000\nRegime:3\n3.0000\nRegime:4\nnan\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regime_counts_text(c.counts), c.counts_text);
        EXPECT_EQ(regime_values_text("%.2e", c.values), c.variance_text);
        EXPECT_EQ(regime_values_text("%.4f", c.values), c.r_square_text);
    }
    const double thresholds[] = {0.12345, -1.5, 2.0};
    EXPECT_EQ(thresholds_text(std::span(thresholds, 1)), "Threshold:1\n0.1235\n");
    EXPECT_EQ(thresholds_text(thresholds), "Threshold:1\n0.1235\nThreshold:2\n-1.5000\nThreshold:3\n2.0000\n");
}

TEST(CoefficientTexts, FormatsByOrderWithTheirIrregularities) {
    dmatrix table(0, 3, 0, 41);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= 41; ++j) table[i][j] = (i + 1) + j / 100.0;
    table[0][1] = -0.1234;
    table[0][3] = 0.005;
    struct Case {
        int regime, last_regime, order;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, 1, " Regime : 1\nConstant=1.0000\nP(1) = (-0.1234; 0.0050)\n"},
        {1, 1, 2, " Regime : 2\nConstant = 2.0000\nP(1) = (2.0100; 2.0400)\nP(2) =(2.0200; 2.0500)\n"},
        {1, 2, 2, " Regime : 2\nConstant = 2.0000\nP(1) = (2.0100; 2.0400)\nP(2) =(2.0200; 2.0500)\n "},
        {2, 2, 2, " Regime : 3\nConstant = 3.0000\nP(1) = (3.0100; 3.0400)\nP(2) =(3.0200; 3.0500)\n"},
        {1, 3, 2, " Regime : 2\nConstant = 2.0000\nP(1) = (2.0100; 2.0400)\nP(2) =(2.0200; 2.0500)\n"},
        {3, 3, 3,
         " Regime : 4\nConstant = 4.0000\nP(1) = (4.0100; 4.0500)\nP(2) = (4.0200; 4.0600)\nP(3) = (4.0300; 4.0700)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(coefficient_text(c.regime, c.last_regime, c.order, table), c.text)
            << c.regime << "/" << c.last_regime << "/" << c.order;

    // Order 10: twelve lines; orders 11 to 20 continue the regular format.
    const std::string ten = coefficient_text(0, 0, 10, table);
    EXPECT_EQ(std::count(ten.begin(), ten.end(), '\n'), 12);
    EXPECT_NE(ten.find("\nP(10) = (1.1000; 1.2100)\n"), std::string::npos);
    const std::string twenty = coefficient_text(0, 0, 20, table);
    EXPECT_NE(twenty.find("\nP(20) = (1.2000; 1.4100)\n"), std::string::npos);
}

// A coefficient text per regime for up to four regimes and orders 1 to 20; none otherwise.
TEST(CoefficientTexts, ModelTextsHoldATextPerShownRegime) {
    struct Case {
        int regimes, order, shown;
    };
    for (const Case c : {Case{2, 3, 2}, Case{4, 10, 4}, Case{4, 21, 0}, Case{5, 1, 0}}) {
        FitResult fit;
        fit.n_regimes = c.regimes;
        fit.order = c.order;
        fit.coefficients = dmatrix(0, 4, 0, 43);
        ModelBounds bounds;
        bounds.n_regimes = c.regimes;
        Assessment a;
        a.regime_variance.assign(static_cast<std::size_t>(c.regimes), 0.0);
        a.r_square.assign(static_cast<std::size_t>(c.regimes), 0.0);
        const ModelTexts t = model_texts(bounds, fit, a);
        int shown = 0;
        for (const auto& text : t.regimes) shown += text.has_value();
        EXPECT_EQ(shown, c.shown) << c.regimes << " regimes, order " << c.order;
        if (c.shown == 2) {
            EXPECT_EQ(t.regimes[1]->substr(0, 12), " Regime : 2\n");
        }
        EXPECT_EQ(t.observations.has_value(), c.regimes <= 4);
    }
}

namespace {

// The exhaustive two-regime model of a simulated series, 200 values fitted and 5 held out.
PublishedModel small_published_model() {
    Settings s = first_run_settings();
    s.model.n_observations = 200;
    s.model.n_predictions = 5;
    s.model.select_model = 2;
    s.model.max_regimes = 2;
    s.model.max_ar_order = 1;
    RunPlan plan = resolve(s);
    plan.check_files = false;
    ResultTexts texts;
    RunOutcome outcome = estimate(plan, test::two_regime_series(205, 3), 1, texts, nullptr).outcome;
    EXPECT_TRUE(outcome.model);
    return outcome.model ? *outcome.model : PublishedModel{};
}

// The line of `text` that starts with `start`, or an empty text.
std::string line_starting(const std::string& text, const std::string& start) {
    const auto at = text.find("\n" + start);
    if (at == std::string::npos) return {};
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

}  // namespace

// Tables print 6 significant digits in columns of 12; the thresholds stay the text that reads
// back; held-out rows and forecast steps are told by 1-based observation numbers, or by dates.
TEST(ModelReport, NumbersAndPositionsAsPeopleReadThem) {
    PublishedModel m = small_published_model();
    ASSERT_EQ(m.thresholds.size(), 1U);
    std::string report = model_report_text(m);
    EXPECT_NE(report.find("  r1 = " + shortest(m.thresholds[0]) + "\n"), std::string::npos) << report;
    std::string row = "1       ";
    for (const double v : m.coefficients[0]) row += " " + format("%12.6g", v);
    while (row.back() == ' ') row.pop_back();
    EXPECT_NE(report.find("\n" + row + "\n"), std::string::npos) << row << "\n" << report;
    EXPECT_EQ(line_starting(report, "AIC "), format("%-24s %12.6g", "AIC", m.aic));
    // The first held-out value is observation 201.
    EXPECT_EQ(line_starting(report, "201 "),
              format("%-12s %12.6g %12.6g %12.6g", "201", m.series[200], m.holdout_predictions[0], m.holdout_errors[0]));
    EXPECT_EQ(line_starting(report, "observation "), "observation      held out   prediction        error");

    m.dates.clear();
    for (int t = 0; t < 205; ++t) m.dates.push_back(std::to_string(1800 + t));
    report = model_report_text(m);
    EXPECT_NE(line_starting(report, "date        "), "");
    EXPECT_NE(line_starting(report, "2000 "), "") << report;  // value 201
    EXPECT_EQ(line_starting(report, "201 "), "");

    Forecast f;
    f.origin = 205;
    f.paths = 10;
    f.horizon = 2;
    f.steps.resize(2);
    const std::string numbered = forecast_text(f);
    EXPECT_NE(numbered.find("\n  step  observation "), std::string::npos) << numbered;
    EXPECT_NE(numbered.find("\n  1     206  "), std::string::npos) << numbered;
    EXPECT_NE(numbered.find("\n  2     207  "), std::string::npos) << numbered;
    const std::string dated = forecast_text(f, {"2005", "2006"});
    EXPECT_NE(dated.find("\n  step  date "), std::string::npos) << dated;
    EXPECT_NE(dated.find("\n  2     2006 "), std::string::npos) << dated;
}

// With no more lags than the order, the Ljung-Box test has no degree of freedom: the p-value is
// told in words, never printed as a number that is not one.
TEST(StatisticsTexts, LjungBoxWithoutDegreesOfFreedomSaysSo) {
    ResidualDiagnostics d;
    d.n = 90;
    d.lags = 2;
    d.order = 2;
    d.degrees_of_freedom = 2;
    d.ljung_box = 1.5;
    d.ljung_box_p_value = std::nan("");
    d.mcleod_li = 2.0;
    d.mcleod_li_p_value = 0.37;
    const std::string text = residual_diagnostics_text(d);
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_NE(text.find("none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  (no Ljung-Box p-value: 2 lags leave no degree of freedom after the order 2)\n"),
              std::string::npos)
        << text;
}
