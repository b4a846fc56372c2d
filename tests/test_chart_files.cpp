// The charts of gorva-batch --charts: the model handed to the chart helper and back, and what
// becomes of the folder when the helper fails, hangs, is stopped, or finds links at the names.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include "charts/chart_files.hpp"
#include "charts/chart_input.hpp"
#include "report/run_report.hpp"
#include "run/context.hpp"
#include "run/estimation.hpp"
#include "run/model_statistics.hpp"
#include "test_util.hpp"

using namespace gorva;
using namespace gorva::charts;

namespace {

// The lynx series with one typed threshold, 14 values held out, and a forecast of 3 steps.
struct Lynx {
    PublishedModel model;
    Forecast forecast;
};

const Lynx& lynx() {
    static const Lynx fitted = [] {
        gorva::test::TempDir dir;
        std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
        Context ctx;
        ctx.settings.model = model_opening_values();
        ctx.settings.ga = ga_opening_values();
        ctx.settings.model_set = ctx.settings.ga_set = 1;
        ModelParameters& p = ctx.settings.model;
        p.course_file = "LynxCanadian.txt";
        p.n_observations = 100;
        p.n_predictions = 14;
        p.min_obs = 20;
        p.max_ar_order = 2;
        p.delay = 2;
        p.select_model = 0;
        p.n_thresholds = 1;
        p.user_thresholds = {3.32613095671079, 0.0, 0.0};
        ctx.work_dir = dir.path();
        SilentToolkit silent;
        ctx.toolkit = &silent;
        const RunOutcome out = estimation_run(ctx);
        Lynx l{*out.model, {}};
        l.model.inference.threshold_intervals = threshold_intervals_published(l.model);
        l.forecast = forecast_published(l.model, 3, 200, 7);
        return l;
    }();
    return fitted;
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files[e.path().filename().string()] =
            e.is_symlink() ? "link to " + std::filesystem::read_symlink(e.path()).string() : gorva::test::read_file(e.path());
    return files;
}

std::filesystem::path script(const gorva::test::TempDir& dir, const std::string& name, const std::string& body) {
    const auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace

// Every value the charts read comes back exactly; a cut, altered or padded stream is refused.
TEST(ChartInput, RoundTripsAndRefusesBrokenStreams) {
    const Lynx& l = lynx();
    const std::string bytes = encode_chart_input(l.model, &l.forecast);
    std::string error;
    const auto back = decode_chart_input(bytes, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(encode_chart_input(back->model, &*back->forecast), bytes);
    EXPECT_EQ(back->model.series, l.model.series);
    EXPECT_EQ(back->model.coefficients, l.model.coefficients);
    EXPECT_EQ(back->model.settings.model, l.model.settings.model);
    EXPECT_EQ(back->model.settings.ga, l.model.settings.ga);
    PublishedModel column = l.model;
    column.threshold = {ThresholdKind::Column, "price"};
    const auto column_back = decode_chart_input(encode_chart_input(column, nullptr), error);
    ASSERT_TRUE(column_back) << error;
    EXPECT_EQ(column_back->model.threshold, column.threshold);
    // The bootstrap intervals the lag plot draws; more of them than thresholds are refused.
    PublishedModel boot = l.model;
    boot.inference.threshold_bootstrap = threshold_bootstrap_published(l.model, 39, 3);
    const auto boot_back = decode_chart_input(encode_chart_input(boot, nullptr), error);
    ASSERT_TRUE(boot_back && boot_back->model.inference.threshold_bootstrap) << error;
    EXPECT_FALSE(back->model.inference.threshold_bootstrap);
    const auto& sent = boot.inference.threshold_bootstrap->thresholds;
    const auto& got = boot_back->model.inference.threshold_bootstrap->thresholds;
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t j = 0; j < sent.size(); ++j) {
        ASSERT_EQ(got[j].interval.has_value(), sent[j].interval.has_value());
        if (!sent[j].interval) continue;
        EXPECT_EQ(got[j].interval->lower, sent[j].interval->lower);
        EXPECT_EQ(got[j].interval->upper, sent[j].interval->upper);
    }
    // Every member the JSON shows comes back, the bootstrap's grids and the robust errors included.
    PublishedModel full = boot;
    full.inference.robust = RobustStandardErrors{full.inference.standard_errors, full.inference.t_values,
                                                 full.inference.p_values};
    const auto full_back = decode_chart_input(encode_chart_input(full, nullptr), error);
    ASSERT_TRUE(full_back) << error;
    EXPECT_EQ(model_json(full_back->model), model_json(full));
    EXPECT_NE(model_json(full).find("\"grid\""), std::string::npos);
    boot.inference.threshold_bootstrap->thresholds.emplace_back();
    EXPECT_FALSE(decode_chart_input(encode_chart_input(boot, nullptr), error));
    EXPECT_EQ(error, "bootstrap intervals that do not match the thresholds");
    ASSERT_EQ(back->forecast->steps.size(), 3u);
    EXPECT_EQ(back->forecast->steps[2].upper95, l.forecast.steps[2].upper95);

    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, bytes.size() / 2, bytes.size() - 1})
        EXPECT_FALSE(decode_chart_input(bytes.substr(0, cut), error)) << cut;
    EXPECT_FALSE(decode_chart_input(bytes + "x", error));
    // A coefficient row one entry short would make the charts read past it.
    PublishedModel bad = l.model;
    bad.coefficients[0].pop_back();
    EXPECT_FALSE(decode_chart_input(encode_chart_input(bad, nullptr), error));
    EXPECT_EQ(error, "a coefficient row of the wrong length");

    const Picture pictures[] = {{"series.png", "abc"}, {"qq-plot.svg", std::string(3, '\0')}};
    const auto pictures_back = decode_pictures(encode_pictures(pictures), error);
    ASSERT_TRUE(pictures_back) << error;
    EXPECT_EQ((*pictures_back)[1].bytes, pictures[1].bytes);
    for (const char* name : {"../series.png", ".gorva.lock", "series.txt", "Series.png", "-x.png", ".png", "a/b.svg"}) {
        const Picture evil[] = {{name, "x"}};
        EXPECT_FALSE(decode_pictures(encode_pictures(evil), error)) << name;
    }
}

// A helper that cannot start, fails, dies by a signal or answers nonsense: a reason, the folder
// as it was, and no wait.
TEST(ChartFiles, HelperFailuresLeaveTheFolderAsItWas) {
    gorva::test::TempDir dir;
    const auto charts = dir.path() / "charts";
    std::filesystem::create_directory(charts);
    dir.write("charts/series.png", "the previous picture");
    const auto before = snapshot(charts);
    struct Case {
        std::filesystem::path helper;
        const char* reason;
    };
    const Case cases[] = {
        {dir.path() / "missing-helper", "could not start: No such file or directory"},
        {script(dir, "fails", "cat >/dev/null; echo 'no display' >&2; exit 1"), "failed (exit code 1): no display"},
        {script(dir, "aborts", "cat >/dev/null; kill -ABRT $$"), "ended by signal 6"},
        {script(dir, "nonsense", "cat >/dev/null; echo hello"), "gave no pictures: not a chart stream"},
        {script(dir, "reads-nothing", "exit 0"), "gave no pictures"},
        {"gorva-charts", "was not found"},  // never looked up in PATH
        {dir.write("not-executable", "#!/bin/sh\nexit 0\n"), "could not start: Permission denied"},
        {script(dir, "slow-garbage", "cat >/dev/null; sleep 0.3; head -c 100000 /dev/urandom"), "gave no pictures"},
        {script(dir, "half-stream", "cat >/dev/null; printf 'GORVA-PICTURES'"), "gave no pictures"},
    };
    for (const Case& c : cases) {
        const ChartsOutcome out = write_charts(c.helper, lynx().model, nullptr, charts);
        ASSERT_TRUE(out.failure) << c.helper;
        EXPECT_NE(out.failure->find(c.reason), std::string::npos) << *out.failure;
        EXPECT_FALSE(out.stopped);
        EXPECT_EQ(snapshot(charts), before) << c.helper;
    }
}

// A stop signal while the helper runs ends it within a moment; nothing is written.
TEST(ChartFiles, StopEndsAHangingHelper) {
    gorva::test::TempDir dir;
    const auto hangs = script(dir, "hangs", "cat >/dev/null; exec sleep 600");
    const auto start = std::chrono::steady_clock::now();
    const ChartsOutcome out = write_charts(hangs, lynx().model, nullptr, dir.path(), [start] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
    });
    EXPECT_TRUE(out.stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "series.png"));
}

#ifdef GORVA_CHART_HELPER
// The real helper: every chart as PNG and SVG; a link named like a chart, or a dangling one, is
// replaced by the picture and the file it points to is neither written nor made.
TEST(ChartFiles, ChartsReplaceLinksNeverWriteThroughThem) {
    gorva::test::TempDir dir;
    const auto charts = dir.path() / "charts";
    std::filesystem::create_directory(charts);
    const auto target = dir.write("precious.txt", "keep me");
    std::filesystem::create_symlink(target, charts / "series.png");
    std::filesystem::create_symlink(dir.path() / "made-by-link", charts / "regimes.svg");
    const ChartsOutcome out = write_charts(GORVA_CHART_HELPER, lynx().model, &lynx().forecast, charts);
    ASSERT_FALSE(out.failure) << *out.failure;
    EXPECT_EQ(gorva::test::read_file(target), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "made-by-link"));
    for (const char* name : {"series", "regimes", "coefficients", "autocorrelations", "squared-autocorrelations",
                             "qq-plot", "histogram"})
        for (const char* ending : {".png", ".svg"}) {
            const auto p = charts / (std::string(name) + ending);
            EXPECT_FALSE(std::filesystem::is_symlink(p)) << p;
            EXPECT_GT(std::filesystem::file_size(p), 1000u) << p;
        }
    // Nothing but the charts and the lock: no temporary left.
    EXPECT_EQ(snapshot(charts).size(), 15u);
}

// Two runs drawing into one folder at once: both succeed, one after the other under the folder's
// lock, and the folder holds every chart whole and no temporary.
TEST(ChartFiles, TwoRunsIntoOneFolderLeaveWholeCharts) {
    gorva::test::TempDir dir;
    ChartsOutcome outs[2];
    {
        std::jthread first([&] { outs[0] = write_charts(GORVA_CHART_HELPER, lynx().model, nullptr, dir.path()); });
        std::jthread second([&] { outs[1] = write_charts(GORVA_CHART_HELPER, lynx().model, &lynx().forecast, dir.path()); });
    }
    for (const ChartsOutcome& out : outs) EXPECT_FALSE(out.failure) << *out.failure;
    const auto files = snapshot(dir.path());
    EXPECT_EQ(files.size(), 15u);  // seven charts as PNG and SVG, and the lock
    for (const auto& [name, bytes] : files) {
        if (name == ".gorva.lock") continue;
        if (name.ends_with(".png")) {
            EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND") << name;
        } else {
            EXPECT_NE(bytes.find("</svg>"), std::string::npos) << name;
        }
    }
}
#endif
