// The charts window's statistics, each a worker task of the analysis behind gorva-batch: the
// report's statistics are gorva-batch's text for the same seed, a forecast of a million paths
// shows its progress and stops on Cancel, a task that throws leaves a message and the model, and
// Exit ends the program at once while a regime test runs.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <thread>

#include "analysis/analysis.hpp"
#include "base/error.hpp"
#include "ui/charts_window.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/selection_page.hpp"
#include "ui/statistic_task.hpp"
#include "main_window_util.hpp"

using namespace gorva;
using namespace gorva::ui;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kSeed = 20240611;

// gorva-batch's request on the lynx series (100 values, 14 held out), two thresholds searched
// exhaustively, with `statistics` asked for.
struct BatchRun {
    QTemporaryDir dir;
    Request request;
    BatchRun() {
        std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt",
                                   std::filesystem::path(dir.path().toStdString()) / "LynxCanadian.txt");
        Settings& s = request.settings;
        s.model = model_opening_values();
        s.model.course_file = "LynxCanadian.txt";
        s.model.n_observations = 100;
        s.model.n_predictions = 14;
        s.model.max_ar_order = 2;
        s.model.max_regimes = 2;
        s.model.select_model = 2;
        s.ga = ga_opening_values();
        s.model_set = s.ga_set = 1;
        request.options.set("workdir", 0, dir.path().toStdString());
        request.options.set("seed", kSeed);
        request.replace_result_files = false;
    }
    Analysis run() const {
        Observer quiet;
        return analyse(request, quiet);
    }
};

// The published model alone, as the window receives it from a run.
PublishedModel bare_model(const Analysis& a) {
    PublishedModel m = *a.report.model;
    m.inference.threshold_bootstrap.reset();
    m.inference.robust.reset();
    m.inference.threshold_intervals.clear();
    return m;
}

bool run_task(StatisticTask* task) {
    task->button()->click();
    return task->running() && QTest::qWaitFor([task] { return !task->running(); }, 300000);
}

}  // namespace

class StatisticTasks : public QObject {
    Q_OBJECT

private slots:
    void report_statistics_are_gorva_batchs_text_data();
    void report_statistics_are_gorva_batchs_text();
    void forecast_of_a_million_paths_shows_progress_and_cancels();
    void a_task_that_throws_keeps_the_model_data();
    void a_task_that_throws_keeps_the_model();
    void exit_during_a_regime_test_ends_at_once_data();
    void exit_during_a_regime_test_ends_at_once();
};

// Every statistic of the window, computed one task at a time, gives the text gorva-batch prints
// after its result texts for the same seed and statistics, in gorva-batch's order; the report ends
// with it. Robust: the HC3 table and the robust linearity and regime tests.
void StatisticTasks::report_statistics_are_gorva_batchs_text_data() {
    QTest::addColumn<bool>("robust");
    QTest::newRow("classical") << false;
    QTest::newRow("robust") << true;
}

void StatisticTasks::report_statistics_are_gorva_batchs_text() {
    QFETCH(bool, robust);
    BatchRun batch;
    Options& o = batch.request.options;
    o.set("forecast", 6);
    o.set("forecast_paths", 300);
    o.set("linearity_test", 19);
    if (robust) o.set("robust", 0);
    o.set("model_selection", 0);
    o.set("regime_tests", 9);
    o.set("evaluate", 0);
    o.set("threshold_bootstrap", 19);
    const Analysis a = batch.run();
    QVERIFY(a.report.model && !a.report.model->thresholds.empty());
    QVERIFY(a.report.statistics.forecast && a.report.statistics.linearity && a.report.statistics.regime_tests &&
            a.report.statistics.model_selection && a.report.statistics.forecast_evaluation &&
            a.report.model->inference.threshold_bootstrap);
    // gorva-batch's text after its result texts and messages: the statistics.
    Analysis statistics_only;
    statistics_only.report.model = a.report.model;
    statistics_only.report.statistics = a.report.statistics;
    const QString want = QString::fromStdString(analysis_text(statistics_only));
    QVERIFY(QString::fromStdString(analysis_text(a)).endsWith(want));

    ChartsWindow w;
    w.show_model(bare_model(a), a.report.statistics.seed);
    w.robust_box()->setChecked(robust);
    w.horizon_field()->setValue(6);
    w.paths_field()->setValue(300);
    w.replications_field()->setValue(19);
    w.bootstrap_replications_field()->setValue(19);
    w.selection_page()->regime_tests_box()->setChecked(true);
    w.selection_page()->replications_field()->setValue(9);
    // Started in an order of their own: the report keeps gorva-batch's.
    for (StatisticTask* task : {w.evaluation_task(), w.selection_page()->task(), w.bootstrap_task(),
                                w.forecast_task(), w.analysis().task(StatisticKind::Linearity)})
        QVERIFY(run_task(task));
    QCOMPARE(w.statistics_text(), want);
    QVERIFY(w.report().endsWith(QLatin1Char('\n') + want));
    QVERIFY(want.contains(QStringLiteral("Statistics seed\n  %1\n").arg(a.report.statistics.seed)));
    QCOMPARE(want.contains(QStringLiteral("HC3")), robust);
}

// 100 steps of a million paths: the bar counts the steps while the window stays live, and Cancel
// ends the forecast within a second, leaving no forecast and saying so.
void StatisticTasks::forecast_of_a_million_paths_shows_progress_and_cancels() {
    BatchRun batch;
    const Analysis a = batch.run();
    ChartsWindow w;
    w.show_model(bare_model(a), 5);
    const QString before = w.report();
    w.horizon_field()->setValue(100);
    w.paths_field()->setValue(1000000);
    StatisticTask* task = w.forecast_task();
    task->button()->click();
    QVERIFY(task->running());
    QVERIFY(task->progress()->isVisible() || !w.isVisible());
    QVERIFY(!task->button()->isVisible() || !w.isVisible());
    QVERIFY(!w.horizon_field()->isEnabled() && !w.paths_field()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(task->progress()->value() >= 1, 30000);
    QCOMPARE(task->progress()->maximum(), 100);
    QVERIFY(task->progress()->text().startsWith(QStringLiteral("Step ")));
    QElapsedTimer clock;
    clock.start();
    task->cancel_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!task->running(), 1000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!w.forecast());
    QCOMPARE(task->status()->text(), QStringLiteral("Forecast cancelled."));
    QCOMPARE(w.report(), before);
    QVERIFY(w.horizon_field()->isEnabled());
}

// A task whose work throws (memory running out, an error of the core) says so in its status line;
// the model, the report and the other results stay, and the task can be started again.
void StatisticTasks::a_task_that_throws_keeps_the_model_data() {
    QTest::addColumn<bool>("out_of_memory");
    QTest::addColumn<QString>("status");
    QTest::newRow("bad_alloc") << true << QStringLiteral("Out of memory: the statistic could not be computed");
    QTest::newRow("core error") << false << QStringLiteral("a value the core refused (the model is kept)");
}

void StatisticTasks::a_task_that_throws_keeps_the_model() {
    QFETCH(bool, out_of_memory);
    QFETCH(QString, status);
    BatchRun batch;
    const Analysis a = batch.run();
    ChartsWindow w;
    w.show_model(bare_model(a), 5);
    w.paths_field()->setValue(200);
    QVERIFY(run_task(w.forecast_task()));
    QVERIFY(w.forecast());
    const QString before = w.report();
    HeldAnalysis::Compute computes = w.analysis().compute;
    w.analysis().compute = [out_of_memory](const PublishedModel&, const Request&, std::uint64_t,
                                           const std::function<void(Stage, int, int)>&,
                                           const std::function<bool()>&) -> Analysis {
        if (out_of_memory) throw std::bad_alloc();
        throw Error(ErrorKind::BadSetting, "a value the core refused");
    };
    StatisticTask* test = w.analysis().task(StatisticKind::Linearity);
    w.replications_field()->setValue(9);
    QVERIFY(run_task(test));
    QVERIFY2(test->status()->text().startsWith(status), qPrintable(test->status()->text()));
    QVERIFY(w.model().has_value());
    QVERIFY(w.forecast());
    QVERIFY(!w.linearity());
    QCOMPARE(w.report(), before);
    w.analysis().compute = computes;
    QVERIFY(run_task(test));
    QVERIFY(w.linearity());
}

// Exit while the Model selection tab's regime tests run: both windows close at once and the
// statistics end within a second, so the program ends within two. With the core's own tests
// Cancel reaches them at once; a replication that never looks at Cancel is left behind.
void StatisticTasks::exit_during_a_regime_test_ends_at_once_data() {
    QTest::addColumn<bool>("deaf");  // the work never looks at Cancel
    QTest::newRow("regime tests") << false;
    QTest::newRow("a replication deaf to Cancel") << true;
}

void StatisticTasks::exit_during_a_regime_test_ends_at_once() {
    QFETCH(bool, deaf);
    BatchRun batch;
    const PublishedModel model = bare_model(batch.run());
    CGorvaDlg d;
    test::Seen seen;
    test::watch(d, seen, /*keep_default_end=*/true);
    d.hooks().run = [model](Context&) {
        RunOutcome out;
        out.model = model;
        return out;
    };
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QVERIFY(test::run_to_end(d));
    d.show_charts();
    ChartsWindow& w = *d.charts_window();
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (deaf)
        w.analysis().compute = [done](const PublishedModel&, const Request&, std::uint64_t,
                                      const std::function<void(Stage, int, int)>& progress,
                                      const std::function<bool()>&) {
            progress(Stage::RegimeTests, 0, 99999);
            for (int i = 0; i < 60; ++i) std::this_thread::sleep_for(50ms);  // 3 s without a look at Cancel
            *done = true;
            return Analysis{};
        };
    SelectionPage& page = *w.selection_page();
    page.regime_tests_box()->setChecked(true);
    page.replications_field()->setValue(99999);
    page.compute_button()->click();
    QTRY_VERIFY(page.progress()->value() >= 0 && page.running());
    QTest::qWait(300);
    QVERIFY(page.running());

    QElapsedTimer clock;
    clock.start();
    test::press(d, 2);  // Exit
    QVERIFY(!d.isVisible());
    QVERIFY(!w.isVisible());
    const bool ended = d.stop_statistics(1000ms);  // what the program does once the window has closed
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ended, !deaf);
    QVERIFY(!page.running());
    QCOMPARE(d.exit_code(), 0);
    if (deaf) QVERIFY(!*done);  // left behind, still computing: the program ends without it
}

QTEST_MAIN(StatisticTasks)
#include "test_statistic_tasks.moc"
