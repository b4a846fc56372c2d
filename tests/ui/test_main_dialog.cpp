// The main window: the run behind OK with its refreshes, messages and "Error" boxes, the way the
// program ends, the about box, and a full run on a small series.

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>

#include "base/error.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;
using namespace gorva::ui::test;

namespace {

constexpr int kResultTexts[] = {1014, 1015, 1016, 1017, 1018, 1020, 1021, 1022,
                                1023, 1024, 1035, 1036, 1037, 1040, 1041, 1042};

QString shown(const CGorvaDlg& d, int id) { return qobject_cast<QLabel*>(d.control(id))->text(); }

// What the window's seams saw.
struct Seen {
    QStringList errors, messages;
    std::optional<int> ended;
};

void watch(CGorvaDlg& d, Seen& seen, bool keep_default_end = false) {
    d.hooks().error_box = [&seen](const QString& t) { seen.errors << t; };
    d.hooks().message_box = [&seen](const QString& t) { seen.messages << t; };
    if (!keep_default_end) d.hooks().end_program = [&seen](int code) { seen.ended = code; };
}

void press(CGorvaDlg& d, int id) { qobject_cast<QAbstractButton*>(d.control(id))->click(); }

}  // namespace

class MainDialog : public QObject {
    Q_OBJECT

private slots:
    void starts_empty_with_caption_and_icon();
    void run_shows_progress_and_texts_while_it_goes_on();
    void error_box_ends_the_program_with_code_0();
    void exit_and_escape_end_the_program_data();
    void exit_and_escape_end_the_program();
    void window_stays_open_during_a_run();
    void about_box_from_f1_and_context_menu();
    void full_run_fills_the_texts();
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
}

// Refreshes reach the labels during the run, the bar follows the generations, a plain message
// lets the run go on, and the texts stay after the run.
void MainDialog::run_shows_progress_and_texts_while_it_goes_on() {
    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    d.show();
    QStringList during;
    std::vector<std::pair<int, int>> bar;  // value, maximum
    d.hooks().run = [&](Context& ctx) {
        RunOutcome out;
        out.searched = true;
        for (int g = 0; g <= 2; ++g) {
            ctx.toolkit->progress(g, 2);
            bar.emplace_back(d.progress_bar()->value(), d.progress_bar()->maximum());
            ctx.texts.iteration_text = std::to_string(g);
            ctx.refresh();
            during << shown(d, 1018);
        }
        ctx.message("no threshold model fits the settings");
        ctx.texts.fitness_text = "0.500000";
        ctx.texts.regime_text[3] = "line 1\nline 2";
        return out;
    };
    press(d, 1);

    QCOMPARE(during, (QStringList{"0", "1", "2"}));
    QCOMPARE(bar, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    QCOMPARE(d.progress_bar()->value(), d.progress_bar()->maximum());
    QCOMPARE(seen.messages, QStringList{"no threshold model fits the settings"});
    QVERIFY(seen.errors.isEmpty());
    QVERIFY(!seen.ended);
    QVERIFY(d.isVisible());
    QCOMPARE(shown(d, 1024), QStringLiteral("0.500000"));
    QCOMPARE(shown(d, 1017), QStringLiteral("line 1\nline 2"));

    // A second run overwrites only what it writes.
    d.hooks().run = [](Context& ctx) {
        ctx.texts.iteration_text = "7";
        ctx.refresh();
        return RunOutcome{};
    };
    press(d, 1);
    QCOMPARE(shown(d, 1018), QStringLiteral("7"));
    QCOMPARE(shown(d, 1024), QStringLiteral("0.500000"));
}

// The exact text in an "Error" box, then the program ends with exit code 0: the window closes.
void MainDialog::error_box_ends_the_program_with_code_0() {
    CGorvaDlg d;
    Seen seen;
    watch(d, seen, /*keep_default_end=*/true);
    d.show();
    d.hooks().run = [](Context&) -> RunOutcome { throw RunError("File missing.txt could not be opened"); };
    press(d, 1);
    QCOMPARE(seen.errors, QStringList{"File missing.txt could not be opened"});
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QCOMPARE(d.exit_code(), 0);
}

void MainDialog::exit_and_escape_end_the_program_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Exit") << false;
    QTest::newRow("Escape") << true;
}

void MainDialog::exit_and_escape_end_the_program() {
    QFETCH(bool, escape);
    CGorvaDlg d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    if (escape)
        QTest::keyClick(&d, Qt::Key_Escape);
    else
        press(d, 2);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.exit_code(), 0);
}

void MainDialog::window_stays_open_during_a_run() {
    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    d.show();
    d.hooks().run = [&d](Context&) {
        d.close();
        return RunOutcome{};
    };
    press(d, 1);
    QVERIFY(d.isVisible());
}

// F1 and the context menu's last item open the about box; closing it leaves the window as it was.
void MainDialog::about_box_from_f1_and_context_menu() {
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
    QTest::keyClick(&d, Qt::Key_F1);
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
    QCOMPARE(items, (QStringList{"-", "Infor&mazioni su GORVA..."}));
    QVERIFY(last_is_about);
}

// OK on a small series runs the real estimation and shows its texts.
void MainDialog::full_run_fills_the_texts() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        // A two-regime autoregression with a fixed, irregular disturbance.
        std::ofstream out(dir.filePath("series.txt").toStdString());
        double x = 0.0;
        for (int t = 0; t < 80; ++t) {
            const double e = static_cast<double>((t * 7919 + 13) % 101) / 50.0 - 1.0;
            x = (x <= 0.0 ? 0.6 * x : -0.5 * x) + e;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.6f\n", x);
            out << buf;
        }
    }

    CGorvaDlg d;
    Seen seen;
    watch(d, seen);
    Context& ctx = d.context();
    ctx.work_dir = dir.path().toStdString();
    ctx.clock = [] { return std::int64_t{1000}; };
    auto& s = ctx.settings;
    s.model = model_opening_values();
    s.model.course_file = "series.txt";
    s.model.select_model = 1;
    s.model.n_observations = 60;
    s.model.n_predictions = 5;
    s.model.max_regimes = 2;
    s.model.min_obs = 20;
    s.model.max_ar_order = 2;
    s.model.n_autocorrelations = 5;
    s.ga = ga_opening_values();
    s.ga.n_iterations = 1;
    s.ga.n_chromosomes = 4;
    s.model_set = s.ga_set = 1;
    d.show();

    press(d, 1);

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
}

QTEST_MAIN(MainDialog)
#include "test_main_dialog.moc"
