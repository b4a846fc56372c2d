// The main window: the run behind OK on its worker thread with its refreshes, messages and
// "Error" boxes, Stop, the way the program ends (also during a run), input during a run, the
// about box, and full runs on a small series.

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <algorithm>
#include <ranges>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "ui/charts_window.hpp"
#include "ui/gorva_dlg.hpp"
#include "main_window_util.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;
using namespace gorva::ui::test;

namespace {

// Runs `f` on the window's thread and waits for it: called from a run, it sees the window as the
// calls queued before it left it.
void on_window_thread(CGorvaDlg& d, const std::function<void()>& f) {
    QMetaObject::invokeMethod(&d, f, Qt::BlockingQueuedConnection);
}

// The values a model was fitted to, ascending.
std::vector<double> sorted_observations(const PublishedModel& m) {
    std::vector<double> x(m.observations().begin(), m.observations().end());
    std::ranges::sort(x);
    return x;
}

// Passes everything on to the window's toolkit, and lets each generation take a while, so that
// a test can act during a search.
class SlowToolkit final : public Toolkit {
public:
    explicit SlowToolkit(Toolkit& inner) : inner_(inner) {}
    void refresh(const ResultTexts& texts) override { inner_.refresh(texts); }
    void message(std::string_view text) override { inner_.message(text); }
    void progress(int generation, int last) override {
        inner_.progress(generation, last);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    bool stop_requested() override { return inner_.stop_requested(); }

private:
    Toolkit& inner_;
};

RunOutcome slow_estimation_run(Context& ctx) {
    Toolkit* window = ctx.toolkit;
    SlowToolkit slow(*window);
    ctx.toolkit = &slow;
    RunOutcome out = estimation_run(ctx);
    ctx.toolkit = window;
    return out;
}

// A stand-in search of up to `last` generations that ends early when asked to stop; it notes the
// last generation it scored.
std::function<RunOutcome(Context&)> stoppable_search(int last, std::atomic<int>& scored) {
    return [last, &scored](Context& ctx) {
        RunOutcome out;
        out.searched = true;
        for (int g = 0; g <= last; ++g) {
            ctx.toolkit->progress(g, last);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            scored = g;
            ctx.texts.iteration_text = std::to_string(g);
            if (ctx.toolkit->stop_requested()) break;
        }
        ctx.toolkit->refresh(ctx.texts);
        return out;
    };
}

}  // namespace

class MainDialog : public QObject {
    Q_OBJECT

private slots:
    void starts_empty_with_caption_and_icon();
    void run_shows_progress_and_texts_while_it_goes_on();
    void error_box_returns_to_the_window_data();
    void error_box_returns_to_the_window();
    void boxes_of_an_earlier_model_are_cleared();
    void seed_of_the_search_is_shown();
    void exit_ends_the_program_escape_does_not_data();
    void exit_ends_the_program_escape_does_not();
    void stop_and_exit_during_a_search_data();
    void stop_and_exit_during_a_search();
    void no_input_is_replayed_after_a_run();
    void about_box_from_the_context_menu();
    void full_run_fills_the_texts();
    void stopped_search_reports_the_best_so_far();
    void progress_bar_on_both_roads();
    void exhaustive_run_publishes_the_model();
    void exhaustive_search_follows_candidates_and_stops();
    void file_problems_are_told_data();
    void file_problems_are_told();
};

void MainDialog::starts_empty_with_caption_and_icon() {
    CGorvaDlg d;
    QCOMPARE(d.windowTitle(), QStringLiteral("  GORVA"));
    QVERIFY(!d.windowIcon().isNull());
    QVERIFY(d.windowIcon().availableSizes().contains(QSize(16, 16)));
    QVERIFY(d.windowIcon().availableSizes().contains(QSize(32, 32)));
    for (int id : kResultTexts) QCOMPARE(shown(d, id), QString());
    QCOMPARE(d.context().settings.model_set, 0);
    QCOMPARE(d.context().settings.ga_set, 0);
    QVERIFY(!d.progress_bar()->isTextVisible());  // no "0%" before any run
    QVERIFY(!d.charts_action()->isEnabled());     // nothing to draw yet
}

// Refreshes and progress reach the window while the run goes on, a plain message blocks the run
// until its box has closed, the window shows that a search runs, and the texts stay after it.
void MainDialog::run_shows_progress_and_texts_while_it_goes_on() {
    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    d.show();
    QStringList during;
    std::vector<std::pair<int, int>> bar;  // value, maximum
    QString ok_text;
    bool dialogs_enabled = true, busy = false;
    bool box_closed_before_run_went_on = false;
    d.hooks().message_box = [&seen](const QString& t) {
        QTest::qWait(50);  // the box stays open a while; the run must wait for it
        seen.messages << t;
    };
    d.hooks().run = [&](Context& ctx) {
        RunOutcome out;
        out.searched = true;
        for (int g = 0; g <= 2; ++g) {
            ctx.toolkit->progress(g, 2);
            ctx.texts.iteration_text = std::to_string(g);
            ctx.toolkit->refresh(ctx.texts);
            on_window_thread(d, [&] {
                bar.emplace_back(d.progress_bar()->value(), d.progress_bar()->maximum());
                during << shown(d, 1018);
            });
        }
        on_window_thread(d, [&] {
            ok_text = qobject_cast<QAbstractButton*>(d.control(1))->text();
            dialogs_enabled = d.control(1000)->isEnabled() || d.control(1011)->isEnabled();
            busy = d.cursor().shape() == Qt::BusyCursor;
        });
        ctx.toolkit->message("no threshold model fits the settings");
        box_closed_before_run_went_on = seen.messages.size() == 1;
        ctx.texts.fitness_text = "0.500000";
        ctx.texts.regime_text[3] = "line 1\nline 2";
        return out;
    };
    QVERIFY(run_to_end(d));

    QCOMPARE(during, (QStringList{"0", "1", "2"}));
    QCOMPARE(bar, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    QCOMPARE(ok_text, QStringLiteral("Stop"));
    QVERIFY(!dialogs_enabled);
    QVERIFY(busy);
    QVERIFY(box_closed_before_run_went_on);
    QCOMPARE(d.progress_bar()->value(), d.progress_bar()->maximum());
    QCOMPARE(seen.messages, QStringList{"no threshold model fits the settings"});
    QVERIFY(seen.errors.isEmpty());
    QVERIFY(!seen.ended);
    QVERIFY(d.isVisible());
    QCOMPARE(shown(d, 1024), QStringLiteral("0.500000"));
    QCOMPARE(shown(d, 1017), QStringLiteral("line 1\nline 2"));
    QCOMPARE(qobject_cast<QAbstractButton*>(d.control(1))->text(), QStringLiteral("OK"));
    QVERIFY(d.control(1000)->isEnabled() && d.control(1011)->isEnabled());
    QCOMPARE(d.cursor().shape(), Qt::ArrowCursor);

    // A second run overwrites only what it writes.
    d.hooks().run = [](Context& ctx) {
        ctx.texts.iteration_text = "7";
        ctx.toolkit->refresh(ctx.texts);
        return RunOutcome{};
    };
    QVERIFY(run_to_end(d));
    QCOMPARE(shown(d, 1018), QStringLiteral("7"));
    QCOMPARE(shown(d, 1024), QStringLiteral("0.500000"));
}

void MainDialog::error_box_returns_to_the_window_data() {
    QTest::addColumn<QString>("course_file");
    QTest::addColumn<int>("n_thresholds");
    QTest::addColumn<double>("threshold");  // added to the median of the first 60 values
    QTest::addColumn<QString>("error");     // the start of the text in the box
    QTest::newRow("missing course file") << "missing.txt" << 0 << 0.0 << "File missing.txt could not be opened";
    QTest::newRow("too few values") << "short.txt" << 0 << 0.0 << "Element of time series less of";
    QTest::newRow("no threshold") << "series.txt" << 0 << 0.0 << "The number of threshold should be at least 1";
    QTest::newRow("not a sample value") << "series.txt" << 1 << 1e-9
                                        << "Element of series do not exist: ";
}

// A run that fails shows its "Error" box and ends; the program goes on with the texts, the
// published model and the charts of the run before it, and the next run works.
void MainDialog::error_box_returns_to_the_window() {
    QFETCH(QString, course_file);
    QFETCH(int, n_thresholds);
    QFETCH(double, threshold);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_series(dir.filePath("series.txt"), 80);
    write_series(dir.filePath("short.txt"), 30);

    CGorvaDlg d;
    Seen seen;
    watch(d, seen, /*keep_default_end=*/true);
    Context& ctx = d.context();
    small_search(ctx, dir, 1);
    d.show();
    QVERIFY(run_to_end(d));
    QVERIFY2(seen.errors.isEmpty(), qPrintable(seen.errors.join('\n')));
    QVERIFY(d.published_model().has_value());
    d.show_charts();
    QVERIFY(d.charts_window() && d.charts_window()->isVisible());
    const ResultTexts texts = ctx.texts;
    const std::vector<double> bounds = d.published_model()->bounds;
    QStringList shown_before;
    for (int id : kResultTexts) shown_before << shown(d, id);

    ctx.settings.model.course_file = course_file.toStdString();
    if (course_file == "series.txt") {
        ctx.settings.model.select_model = 0;
        ctx.settings.model.n_thresholds = n_thresholds;
        const std::vector<double> x = sorted_observations(*d.published_model());
        ctx.settings.model.user_thresholds[0] = x[x.size() / 2] + threshold;
    }
    QVERIFY(run_to_end(d));

    QCOMPARE(seen.errors.size(), 1);
    QVERIFY2(seen.errors.front().startsWith(error), qPrintable(seen.errors.front()));
    QVERIFY(d.isVisible());
    QCOMPARE(d.exit_code(), 0);
    QVERIFY(ctx.texts == texts);
    QStringList shown_after;
    for (int id : kResultTexts) shown_after << shown(d, id);
    QCOMPARE(shown_after, shown_before);
    QVERIFY(d.published_model().has_value());
    QCOMPARE(d.published_model()->bounds, bounds);
    QVERIFY(d.charts_action()->isEnabled());
    QVERIFY(d.control(1051)->isEnabled());
    QVERIFY(d.charts_window()->isVisible());
    for (int id : {1, 2, 1000, 1011}) QVERIFY(d.control(id)->isEnabled());

    // The window goes on: the next run, on good settings, publishes again.
    small_search(ctx, dir, 1);
    QVERIFY(run_to_end(d));
    QCOMPARE(seen.errors.size(), 1);
    QVERIFY(d.published_model().has_value());
}

// Texts of a run that publishes a model replace all of the earlier model's: the coefficient boxes
// of regimes the new model lacks, and (without a search) the generation count, are emptied.
void MainDialog::boxes_of_an_earlier_model_are_cleared() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_series(dir.filePath("series.txt"), 80);

    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    Context& ctx = d.context();
    small_search(ctx, dir, 1);
    d.show();

    // A four-regime model as a search leaves it.
    d.hooks().run = [](Context& c) {
        for (std::size_t i = 0; i < 4; ++i) c.texts.regime_text[i] = "regime " + std::to_string(i + 1);
        c.texts.threshold_text = "1\n2\n3\n";
        c.texts.iteration_text = "100";
        RunOutcome out;
        out.searched = true;
        out.model.emplace();
        out.model->bounds = {0, 1, 2, 3, 4};
        out.model->order = 1;
        return out;
    };
    QVERIFY(run_to_end(d));
    QCOMPARE(shown(d, 1017), QStringLiteral("regime 4"));

    // The real run with one typed threshold: a two-regime model.
    d.hooks().run = estimation_run;
    std::vector<double> x;
    {
        std::ifstream in(dir.filePath("series.txt").toStdString());
        for (double v; x.size() < 60 && in >> v;) x.push_back(v);
    }
    std::ranges::sort(x);
    ctx.settings.model.select_model = 0;
    ctx.settings.model.n_thresholds = 1;
    ctx.settings.model.user_thresholds[0] = x[30];
    QVERIFY(run_to_end(d));
    QVERIFY2(seen.errors.isEmpty() && seen.messages.isEmpty(), qPrintable((seen.errors + seen.messages).join('\n')));
    QVERIFY(d.published_model().has_value());
    QCOMPARE(d.published_model()->thresholds.size(), std::size_t{1});
    for (int id : {1014, 1015, 1023}) QVERIFY2(!shown(d, id).isEmpty(), qPrintable(QString::number(id)));
    for (int id : {1016, 1017, 1018}) QCOMPARE(shown(d, id), QString());
    QVERIFY(ctx.texts.regime_text[2].empty() && ctx.texts.regime_text[3].empty() && ctx.texts.iteration_text.empty());

    // A single-regime model has no threshold: its text goes too.
    d.hooks().run = [](Context& c) {
        c.texts.regime_text[0] = "only";
        RunOutcome out;
        out.searched = true;
        out.model.emplace();
        out.model->bounds = {0, 4};
        out.model->order = 1;
        return out;
    };
    QVERIFY(run_to_end(d));
    QCOMPARE(shown(d, 1014), QStringLiteral("only"));
    for (int id : {1015, 1023}) QCOMPARE(shown(d, id), QString());
}

// The seed set in the GA dialog starts the search, and the window shows the seed used.
void MainDialog::seed_of_the_search_is_shown() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_series(dir.filePath("series.txt"), 80);

    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    small_search(d.context(), dir, 1);
    d.show();
    auto* seed = qobject_cast<QLabel*>(d.control(1056));
    QVERIFY(seed);
    QCOMPARE(seed->text(), QString());
    QVERIFY(run_to_end(d));
    QCOMPARE(seed->text(), QStringLiteral("Seed: 1000"));  // the test's clock

    on_next_modal([](QDialog& dlg) {
        set_text(dlg, 1055, "4242");
        qobject_cast<QAbstractButton*>(dlg.findChild<QWidget*>("c1"))->click();
    });
    d.open_ga_dialog();
    QCOMPARE(d.context().clock(), std::int64_t{4242});
    d.context().settings.ga.n_chromosomes = 4;
    d.context().settings.ga.n_iterations = 1;
    QVERIFY(run_to_end(d));
    QCOMPARE(seed->text(), QStringLiteral("Seed: 4242"));
    const std::vector<double> first = d.published_model()->bounds;
    QVERIFY(run_to_end(d));
    QCOMPARE(d.published_model()->bounds, first);  // the same seed, the same search

    // A run without a search has no seed to show.
    d.context().settings.model.select_model = 0;
    d.context().settings.model.n_thresholds = 1;
    d.context().settings.model.user_thresholds[0] = sorted_observations(*d.published_model())[30];
    QVERIFY(run_to_end(d));
    QCOMPARE(seed->text(), QString());
}

void MainDialog::exit_ends_the_program_escape_does_not_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Exit") << false;
    QTest::newRow("Escape") << true;
}

// Exit ends the program; Escape never closes the main window (it would discard a model).
void MainDialog::exit_ends_the_program_escape_does_not() {
    QFETCH(bool, escape);
    CGorvaDlg d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    if (escape)
        QTest::keyClick(&d, Qt::Key_Escape);
    else
        press(d, 2);
    QCOMPARE(d.isVisible(), escape);
    QCOMPARE(d.exit_code(), 0);
}

enum class During { Stop, Escape, Exit, Close };
Q_DECLARE_METATYPE(During)

void MainDialog::stop_and_exit_during_a_search_data() {
    QTest::addColumn<During>("action");
    QTest::addColumn<bool>("ends");
    QTest::newRow("OK reads Stop") << During::Stop << false;
    QTest::newRow("Escape") << During::Escape << false;
    QTest::newRow("Exit") << During::Exit << true;
    QTest::newRow("close button") << During::Close << true;
}

// Each of them ends the search after the generation being scored; Exit and closing the window
// then end the program with exit code 0, only once the run has ended.
void MainDialog::stop_and_exit_during_a_search() {
    QFETCH(During, action);
    QFETCH(bool, ends);
    CGorvaDlg d;
    Seen seen;
    watch(d, seen, /*keep_default_end=*/true);
    std::optional<bool> run_over_at_end;
    const auto real_end = d.hooks().end_program;
    d.hooks().end_program = [&](int code) {
        run_over_at_end = !d.running();
        real_end(code);
    };
    std::atomic<int> scored{-1};
    d.hooks().run = stoppable_search(1000, scored);
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));

    QSignalSpy finished(&d, &CGorvaDlg::run_finished);
    press(d, 1);
    QTRY_VERIFY(d.progress_bar()->value() >= 3);
    switch (action) {
    case During::Stop: press(d, 1); break;
    case During::Escape: QTest::keyClick(&d, Qt::Key_Escape); break;
    case During::Exit: press(d, 2); break;
    case During::Close: d.close(); break;
    }
    QVERIFY(finished.count() > 0 || finished.wait(10000));
    QVERIFY(scored < 1000);
    QCOMPARE(shown(d, 1018), QString::number(scored));
    QCOMPARE(d.progress_bar()->format(), QStringLiteral("Stopped after generation %1 of 1000").arg(scored));
    QCOMPARE(!d.isVisible(), ends);
    QCOMPARE(run_over_at_end.has_value(), ends);
    if (ends) QVERIFY(*run_over_at_end);
    QCOMPARE(d.exit_code(), 0);
    QVERIFY(seen.errors.isEmpty());
}

// Clicks and keys during a run go to a live window that refuses the dialogs; nothing of them is
// acted on once the run has ended.
void MainDialog::no_input_is_replayed_after_a_run() {
    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    std::atomic<bool> release{false};
    d.hooks().run = [&release](Context& ctx) {
        RunOutcome out;
        out.searched = true;
        ctx.toolkit->progress(0, 1);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return out;
    };
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QSignalSpy finished(&d, &CGorvaDlg::run_finished);
    press(d, 1);
    QVERIFY(d.running());

    for (int id : {1000, 1011}) QTest::mouseClick(d.control(id), Qt::LeftButton);
    QTest::keyClick(d.control(1000), Qt::Key_Space);
    QTest::qWait(50);
    release = true;
    QVERIFY(finished.wait(10000));

    // Whatever the window still had queued would run now: watch for a dialog for a while.
    bool dialog_seen = false;
    QTimer watch_modal;
    QObject::connect(&watch_modal, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w != &d) {
            dialog_seen = true;
            w->close();
        }
    });
    watch_modal.start(5);
    QTest::qWait(300);
    QVERIFY(!dialog_seen);
    QCOMPARE(d.context().settings.model_set, 0);
    QCOMPARE(d.context().settings.ga_set, 0);
    QVERIFY(d.isVisible());
    QVERIFY(!seen.ended);
}

// The context menu's last item opens the about box (F1 opens the guide); closing it leaves the
// window as it was.
void MainDialog::about_box_from_the_context_menu() {
    CGorvaDlg d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));

    QString caption;
    QStringList labels;
    on_next_modal([&](QDialog& about) {
        caption = about.windowTitle();
        for (auto* l : about.findChildren<QLabel*>())
            if (!l->text().isEmpty()) labels << l->text();
        about.accept();
    });
    d.about_action()->trigger();
    QCOMPARE(caption, QStringLiteral("Informazioni su GORVA"));
    QVERIFY(labels.contains(QStringLiteral("GORVA Versione 1.0")));
    QVERIFY(d.isVisible());

    // The menu and its separator live only while the menu is open: note what it offers then.
    QStringList items;  // "-" for a separator
    bool last_is_about = false;
    QTimer::singleShot(0, &d, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
            last_is_about = !menu->actions().isEmpty() && menu->actions().last() == d.about_action();
            menu->close();
        }
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(300, 10), d.mapToGlobal(QPoint(300, 10)));
    QCoreApplication::sendEvent(&d, &click);
    QCOMPARE(items, (QStringList{"&Charts", "&Guide", "-", "Infor&mazioni su GORVA..."}));
    QVERIFY(last_is_about);
}

// OK on a small series runs the real estimation and shows its texts.
void MainDialog::full_run_fills_the_texts() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_series(dir.filePath("series.txt"), 80);

    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    Context& ctx = d.context();
    small_search(ctx, dir, 1);
    d.show();

    QVERIFY(run_to_end(d));

    QVERIFY2(seen.errors.isEmpty(), qPrintable(seen.errors.join('\n')));
    QVERIFY(!seen.ended);
    const ResultTexts& t = ctx.texts;
    QCOMPARE(t.iteration_text, std::string("1"));
    for (const std::string* text : {&t.variance_text, &t.fitness_text, &t.regime_text[0]})
        QVERIFY(!text->empty());
    QCOMPARE(shown(d, 1018), QString::fromStdString(t.iteration_text));
    QCOMPARE(shown(d, 1035), QString::fromStdString(t.variance_text));
    QCOMPARE(shown(d, 1024), QString::fromStdString(t.fitness_text));
    QCOMPARE(shown(d, 1014), QString::fromStdString(t.regime_text[0]));
    QCOMPARE(d.progress_bar()->value(), d.progress_bar()->maximum());
    QVERIFY(d.published_model().has_value());
    QVERIFY(d.charts_action()->isEnabled());
}

// A real search stopped after a few generations goes through the final report with the best
// chromosome found so far: texts, files and the published model, and the window stays.
void MainDialog::stopped_search_reports_the_best_so_far() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_series(dir.filePath("series.txt"), 80);

    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    Context& ctx = d.context();
    small_search(ctx, dir, 1000);
    d.hooks().run = slow_estimation_run;
    d.show();

    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.control(1)->setFocus();
    QSignalSpy finished(&d, &CGorvaDlg::run_finished);
    press(d, 1);
    QTRY_VERIFY(d.progress_bar()->value() >= 3);
    press(d, 1);  // Stop
    QVERIFY(finished.wait(20000));
    QCOMPARE(QApplication::focusWidget(), d.control(1));

    const int last = std::stoi(ctx.texts.iteration_text);
    QVERIFY(last >= 3 && last < 1000);
    QCOMPARE(shown(d, 1018), QString::number(last));
    QVERIFY(!ctx.texts.fitness_text.empty() && ctx.texts.fitness_text != "0.000000");
    QVERIFY(!ctx.texts.regime_text[0].empty());
    QCOMPARE(shown(d, 1014), QString::fromStdString(ctx.texts.regime_text[0]));
    QVERIFY(QFileInfo(dir.filePath("Output.xls")).size() > 0);
    QVERIFY(d.published_model().has_value());
    QCOMPARE(QString::fromStdString(ctx.texts.fitness_text), QString::asprintf("%f", d.published_model()->fitness));
    QVERIFY(d.isVisible());
    QVERIFY(!seen.ended);
    QVERIFY(seen.errors.isEmpty());
    QCOMPARE(qobject_cast<QAbstractButton*>(d.control(1))->text(), QStringLiteral("OK"));
    // The report says that the search was stopped, and where.
    d.show_charts();
    QVERIFY(d.charts_window()->report().contains(QStringLiteral("stopped after generation %1 of 1000\n").arg(last)));
}

// The bar starts empty at every OK; a search shows its generations, the user road no percentage
// and no stale generation text.
void MainDialog::progress_bar_on_both_roads() {
    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    d.show();
    std::vector<std::pair<int, bool>> at_start;  // value, text shown
    auto note_start = [&] {
        on_window_thread(d, [&] { at_start.emplace_back(d.progress_bar()->value(), d.progress_bar()->isTextVisible()); });
    };
    d.hooks().run = [&](Context& ctx) {
        note_start();
        ctx.toolkit->progress(0, 1);
        ctx.toolkit->progress(1, 1);
        RunOutcome out;
        out.searched = true;
        return out;
    };
    QVERIFY(run_to_end(d));
    QCOMPARE(d.progress_bar()->format(), QStringLiteral("Generation 1 of 1"));
    QVERIFY(d.progress_bar()->isTextVisible());

    d.context().settings.model_set = 1;
    d.context().settings.model.select_model = 0;
    bool ok_enabled_during = true;
    d.hooks().run = [&](Context&) {
        note_start();
        on_window_thread(d, [&] { ok_enabled_during = d.control(1)->isEnabled(); });
        return RunOutcome{};
    };
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.control(1)->setFocus();
    QVERIFY(run_to_end(d));
    QVERIFY(!ok_enabled_during);
    // The focus left OK while it was off; it is back, so that Return does not land on Exit.
    QCOMPARE(QApplication::focusWidget(), d.control(1));
    QCOMPARE(at_start, (std::vector<std::pair<int, bool>>{{0, false}, {0, false}}));
    QVERIFY(!d.progress_bar()->isTextVisible());
    QCOMPARE(d.progress_bar()->value(), d.progress_bar()->maximum());
    // The user road has nothing to stop: OK stays OK, and is not pressed twice.
    QCOMPARE(qobject_cast<QAbstractButton*>(d.control(1))->text(), QStringLiteral("OK"));
}

// The exhaustive search from the window, for real on a small series: the model is published
// and the bar ends on the last candidate.
void MainDialog::exhaustive_run_publishes_the_model() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_series(dir.filePath("series.txt"), 80);

    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    Context& ctx = d.context();
    small_search(ctx, dir, 1);
    ctx.settings.model.select_model = 2;
    ctx.settings.model.max_regimes = 3;
    d.show();

    QVERIFY(run_to_end(d));
    QVERIFY2(seen.errors.isEmpty(), qPrintable(seen.errors.join('\n')));
    QVERIFY(d.published_model().has_value());
    QVERIFY(d.charts_action()->isEnabled());
    const QRegularExpression done(QStringLiteral("^Candidate (\\d+) of (\\d+)$"));
    const auto match = done.match(d.progress_bar()->format());
    QVERIFY2(match.hasMatch(), qPrintable(d.progress_bar()->format()));
    QCOMPARE(match.captured(1), match.captured(2));
    QVERIFY(match.captured(2).toInt() > 1);
    QCOMPARE(d.progress_bar()->value(), d.progress_bar()->maximum());
    QCOMPARE(QString::fromStdString(ctx.texts.fitness_text), QString::asprintf("%f", d.published_model()->fitness));
    QCOMPARE(qobject_cast<QAbstractButton*>(d.control(1))->text(), QStringLiteral("OK"));
    // The Iteration box holds the candidate count, and the line below it says so.
    QCOMPARE(shown(d, 1018), match.captured(2));
    QCOMPARE(qobject_cast<QLabel*>(d.control(CGorvaDlg::kSeedId))->text(), QStringLiteral("Iteration: candidates scored"));
    d.show_charts();
    QVERIFY(d.charts_window()->report().contains(
        QStringLiteral("Thresholds from: exhaustive search, %1 candidates scored\n").arg(match.captured(2))));
}

// During an exhaustive search OK reads "Stop", the bar counts candidates, and Stop (or Escape)
// ends it (the window stays); the bar then says how far it got.
// What the window tells of result files a run could not replace: all kept, or only partly new.
void MainDialog::file_problems_are_told_data() {
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<QString>("told");
    QTest::newRow("none replaced") << false
                                   << "The result files could not be written (disk full); the previous ones are kept.";
    QTest::newRow("partly replaced")
        << true << "The result files were only partly replaced (disk full); new: Residuals.txt, the others are the "
                   "previous ones.";
}

void MainDialog::file_problems_are_told() {
    QFETCH(bool, mixed);
    QFETCH(QString, told);
    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    d.hooks().run = [mixed](Context&) {
        RunOutcome o;
        o.file_failure = "disk full";
        o.files_mixed = mixed;
        o.files = {{"Residuals.txt", mixed, std::nullopt}, {"Output.xls", false, "disk full"}};
        return o;
    };
    d.show();
    QVERIFY(run_to_end(d));
    QCOMPARE(seen.messages, QStringList{told});
}

void MainDialog::exhaustive_search_follows_candidates_and_stops() {
    for (const bool by_escape : {false, true}) {
        CGorvaDlg d;
        Seen seen;
        watch(d, seen);
        d.context().settings.model = model_opening_values();
        d.context().settings.model.select_model = 2;
        d.context().settings.model_set = 1;
        std::atomic<int> scored{-1};
        QString ok_text_during;
        d.hooks().run = [&](Context& ctx) {
            on_window_thread(d, [&] { ok_text_during = qobject_cast<QAbstractButton*>(d.control(1))->text(); });
            RunOutcome out;
            out.searched = true;
            const int total = 5000;
            for (int k = 0; k <= total; k += 10) {
                ctx.toolkit->progress(k, total);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                scored = k;
                if (ctx.toolkit->stop_requested()) break;
            }
            return out;
        };
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QSignalSpy finished(&d, &CGorvaDlg::run_finished);
        press(d, 1);
        QTRY_VERIFY(scored >= 30);
        QVERIFY(d.progress_bar()->format().startsWith(QStringLiteral("Candidate ")));
        QVERIFY(d.progress_bar()->format().endsWith(QStringLiteral(" of 5000")));
        if (by_escape)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            press(d, 1);  // Stop
        QVERIFY(finished.wait(20000));
        QCOMPARE(ok_text_during, QStringLiteral("Stop"));
        QVERIFY(scored < 5000);
        QCOMPARE(d.progress_bar()->format(),
                 QStringLiteral("Stopped after %1 of 5000 candidates").arg(scored.load()));
        QVERIFY(!seen.ended);  // Escape during a search stops it, as Stop does; the window stays
        QVERIFY(d.isVisible());
    }
}

QTEST_MAIN(MainDialog)
#include "test_main_dialog.moc"
