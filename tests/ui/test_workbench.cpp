// The window as a statistician works with it: nothing lost (an Escape after a run, settings
// kept across starts, "Reset to defaults"), nothing misleading (a run without a model, a typed
// plain file after a table, a value that does not exist) and the report with its header, saved
// as text or HTML.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "model/residual_diagnostics.hpp"
#include "ui/algoritmo_genetico_dlg.hpp"
#include "ui/charts_window.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/modello_dlg.hpp"
#include "ui/report_file.hpp"
#include "ui/statistic_task.hpp"
#include "main_window_util.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;
using namespace gorva::ui::test;

namespace {

// A window set up for a small search on a series of 80 values in a folder of its own.
struct SmallRun {
    QTemporaryDir dir;
    CGorvaDlg d;
    Seen seen;
    SmallRun() {
        write_series(dir.filePath("series.txt"), 80);
        watch(d, seen);
        small_search(d.context(), dir, 1);
    }
};

void click(const QDialog& d, int id) {
    qobject_cast<QAbstractButton*>(d.findChild<QWidget*>(QStringLiteral("c%1").arg(id)))->click();
}

std::unique_ptr<QSettings> store_in(const QTemporaryDir& dir) {
    return std::make_unique<QSettings>(dir.filePath(QStringLiteral("gorva.ini")), QSettings::IniFormat);
}

// The first `n` values of the test series, ascending.
std::vector<double> sorted_start(const QString& path, std::size_t n) {
    std::vector<double> x;
    std::ifstream in(path.toStdString());
    for (double v; x.size() < n && in >> v;) x.push_back(v);
    std::ranges::sort(x);
    return x;
}

}  // namespace

class Workbench : public QObject {
    Q_OBJECT

private slots:
    void escape_never_discards_the_model();
    void closing_with_unexported_results_asks_first_data();
    void closing_with_unexported_results_asks_first();
    void run_without_a_model_clears_every_box();
    void mse_without_held_out_values_is_a_dash();
    void report_names_the_run_and_is_saved_data();
    void report_names_the_run_and_is_saved();
    void report_states_the_delays_tried();
    void settings_are_remembered_across_starts();
    void a_refused_store_starts_fresh();
    void a_damaged_or_unreadable_store_starts_fresh();
    void chooser_folder_and_recent_files_are_remembered();
    void reset_to_defaults();
    void typed_plain_file_clears_the_table_choice();
    void f1_opens_the_guide();
};

// Escape in the main window stops a run and otherwise does nothing: pressed just after a run or
// long after it (and with the charts window open), the program goes on with its model.
void Workbench::escape_never_discards_the_model() {
    SmallRun run;
    CGorvaDlg& d = run.d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QVERIFY(run_to_end(d));
    QVERIFY(d.published_model().has_value());
    const PublishedModel model = *d.published_model();
    for (const int wait_ms : {0, 1500}) {
        QTest::qWait(wait_ms);
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QVERIFY(!run.seen.ended);
    }
    d.show_charts();
    QTest::keyClick(d.charts_window(), Qt::Key_Escape);
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(d.isVisible() && d.charts_window()->isVisible());
    QVERIFY(d.published_model() && d.published_model()->thresholds == model.thresholds);
    QVERIFY(!run.seen.ended);
    QCOMPARE(d.exit_code(), 0);
}

void Workbench::closing_with_unexported_results_asks_first_data() {
    QTest::addColumn<bool>("forecast");
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("comparison");   // the forecast comparison with the linear AR
    QTest::addColumn<QString>("exported");  // how: "", "report", "copy", "spreadsheet"
    QTest::addColumn<bool>("answer");       // the question's answer: close
    QTest::addColumn<QString>("lost");      // what the question names; empty: not asked
    QTest::newRow("nothing computed") << false << false << false << "" << false << "";
    QTest::newRow("forecast, kept open") << true << false << false << "" << false << "a forecast that was";
    QTest::newRow("forecast, closed") << true << false << false << "" << true << "a forecast that was";
    QTest::newRow("test, kept open") << false << true << false << "" << false << "a linearity test result that was";
    QTest::newRow("both, closed")
        << true << true << false << "" << true << "a forecast and a linearity test result that were";
    QTest::newRow("both in the saved report") << true << true << false << "report" << false << "";
    QTest::newRow("both copied") << true << true << false << "copy" << false << "";
    QTest::newRow("spreadsheet holds the forecast only")
        << true << true << false << "spreadsheet" << false << "a linearity test result that was";
    QTest::newRow("comparison, kept open") << false << false << true << "" << false << "a forecast comparison that was";
    QTest::newRow("test and comparison, closed")
        << false << true << true << "" << true << "a linearity test result and a forecast comparison that were";
    QTest::newRow("all three copied") << true << true << true << "copy" << false << "";
    QTest::newRow("spreadsheet holds neither test nor comparison")
        << true << true << true << "spreadsheet" << false
        << "a linearity test result and a forecast comparison that were";
}

// Exit while the charts window holds a forecast, a test result or a forecast comparison that no
// saved report, "Copy all" or spreadsheet holds asks first; "Cancel" keeps the window, "Close" closes it. With nothing
// of the kind it closes without asking.
void Workbench::closing_with_unexported_results_asks_first() {
    QFETCH(bool, forecast);
    QFETCH(bool, test);
    QFETCH(bool, comparison);
    QFETCH(QString, exported);
    QFETCH(bool, answer);
    QFETCH(QString, lost);
    SmallRun run;
    CGorvaDlg& d = run.d;
    QStringList asked;
    d.hooks().confirm_close = [&](const QString& text) {
        asked << text;
        return answer;
    };
    d.show();
    QVERIFY(run_to_end(d));
    d.show_charts();
    ChartsWindow& w = *d.charts_window();
    if (forecast) {
        w.forecast_button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.forecast().has_value(), 60000);
    }
    if (test) {
        w.replications_field()->setValue(9);
        w.linearity_button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.linearity_running(), 60000);
        QVERIFY(w.linearity().has_value());
    }
    if (comparison) {
        w.evaluation_task()->button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w.evaluation_task()->running(), 60000);
        QVERIFY(w.evaluation().has_value());
    }
    const auto button = [&w](const QString& text) {
        for (auto* b : w.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return static_cast<QPushButton*>(nullptr);
    };
    if (exported == "report") {
        d.hooks().choose_report_path = [&run] { return run.dir.filePath("report.txt"); };
        button(QStringLiteral("Save report..."))->click();
    } else if (exported == "copy") {
        button(QStringLiteral("Copy all"))->click();
    } else if (exported == "spreadsheet") {
        QVERIFY(!w.export_spreadsheet(run.dir.filePath("model.xlsx")));
    }
    QVERIFY2(run.seen.messages.isEmpty(), qPrintable(run.seen.messages.join('\n')));

    press(d, 2);  // Exit
    if (lost.isEmpty()) {
        QVERIFY(asked.isEmpty());
        QVERIFY(!d.isVisible());
        return;
    }
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0], QStringLiteral("The charts window holds %1 not saved, copied or exported. Close GORVA anyway?")
                           .arg(lost));
    QCOMPARE(d.isVisible(), !answer);
    if (!answer) {
        // Still there, and still asked about the next time.
        QVERIFY(w.isVisible());
        d.close();  // the window's close button
        QCOMPARE(asked.size(), 2);
        QVERIFY(d.isVisible());
    }
}

// A model is published, then a typed threshold leaves a regime smaller than Min. Oss: nothing of
// the first model stays in the boxes, and the bar says why there is none.
void Workbench::run_without_a_model_clears_every_box() {
    SmallRun run;
    CGorvaDlg& d = run.d;
    d.show();
    QVERIFY(run_to_end(d));
    QVERIFY(d.published_model().has_value());
    for (int id : {1014, 1020, 1021, 1024, 1035, 1042}) QVERIFY(!shown(d, id).isEmpty());
    // The reference's Ljung-Box counts all n rows; the fitted rows' statistic is told beside it.
    const auto* note = qobject_cast<QLabel*>(d.control(CGorvaDlg::kLjungBoxNoteId));
    QVERIFY(note && note->text().startsWith(QStringLiteral("(all n rows)\nfitted rows: ")));
    QCOMPARE(note->text().section(QStringLiteral(": "), 1).section(QStringLiteral(","), 0, 0).toDouble(),
             QString::number(gorva::residual_diagnostics(*d.published_model()).ljung_box, 'g', 6).toDouble());

    auto& m = d.context().settings.model;
    m.select_model = 0;
    m.n_thresholds = 1;
    m.user_thresholds[0] = sorted_start(run.dir.filePath("series.txt"), 60)[5];  // 5 values below it
    QVERIFY(run_to_end(d));
    for (int id : kResultTexts) QVERIFY2(shown(d, id).isEmpty(), qPrintable(QString::number(id)));
    // The bar names the regime short of Min. Oss.
    const QString why = d.progress_bar()->format();
    QVERIFY2(why.startsWith(QStringLiteral("No model: the fit with these thresholds was rejected: regime 1 holds ")),
             qPrintable(why));
    QVERIFY2(why.endsWith(QStringLiteral(" observations, fewer than Min. Oss (%1); no result file was touched")
                              .arg(m.min_obs)),
             qPrintable(why));
    QVERIFY(d.progress_bar()->isTextVisible());
    QVERIFY(note->text().isEmpty());
    QVERIFY(d.published_model().has_value());  // the charts keep the model they show
}

void Workbench::mse_without_held_out_values_is_a_dash() {
    SmallRun run;
    CGorvaDlg& d = run.d;
    d.context().settings.model.n_predictions = 0;
    QVERIFY(run_to_end(d));
    QCOMPARE(shown(d, 1041), QStringLiteral("-"));
    QVERIFY(!d.context().texts.mse_text.empty() && d.context().texts.mse_text != "-");  // the files' text stays
    d.context().settings.model.n_predictions = 5;
    QVERIFY(run_to_end(d));
    QCOMPARE(shown(d, 1041), QString::fromStdString(d.context().texts.mse_text));
}

void Workbench::report_names_the_run_and_is_saved_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("html");
    QTest::newRow("text") << "report.txt" << false;
    QTest::newRow("HTML") << "report.HTML" << true;
}

// The report starts with the program, the seed, the input, the threshold variable, the road and
// every setting; saved, it is the same text (escaped in the page), and a link in the file's place
// is replaced, never written through.
void Workbench::report_names_the_run_and_is_saved() {
    QFETCH(QString, name);
    QFETCH(bool, html);
    SmallRun run;
    CGorvaDlg& d = run.d;
    const QTemporaryDir& dir = run.dir;
    QStringList& messages = run.seen.messages;
    QVERIFY(run_to_end(d));
    d.show_charts();
    const QString report = d.charts_window()->report();
    for (const char* line : {"GORVA 1.0 (gorva)\n", "Seed: 1000\n", "Course file: series.txt, plain numbers\n",
                             "Dates: none", "Threshold variable: x[t-1] (lag)\n",
                             "Thresholds from: genetic search, generations 0 to 1\n", "  n_observations=60\n",
                             "  p_selection=0.6\n", "GORVA threshold model\n"})
        QVERIFY2(report.contains(QString::fromUtf8(line)), line);

    const QString target = dir.filePath(name);
    QFile outside(dir.filePath("outside.txt"));
    QVERIFY(outside.open(QIODevice::WriteOnly) && outside.write("keep") == 4);
    outside.close();
    QVERIFY(QFile::link(outside.fileName(), target));
    d.hooks().choose_report_path = [&target] { return target; };
    auto* save = d.charts_window()->findChild<QAbstractButton*>();
    for (auto* b : d.charts_window()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Save report...")) save = b;
    QCOMPARE(save->text(), QStringLiteral("Save report..."));
    save->click();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    QVERIFY(!QFileInfo(target).isSymLink());
    QFile in(target);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(in.readAll());
    QCOMPARE(saved, html ? report_html(report) : report);
    if (html) QVERIFY(saved.startsWith(QStringLiteral("<!DOCTYPE html>")));
    QFile kept(outside.fileName());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));

    // A folder that cannot take the file: told, nothing written.
    d.hooks().choose_report_path = [&dir] { return dir.filePath("missing/report.txt"); };
    save->click();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages[0].startsWith(QStringLiteral("The report could not be saved (")));
}

// "Choose up to": the report names the delay chosen and every delay tried with its fitness.
void Workbench::report_states_the_delays_tried() {
    SmallRun run;
    run.d.context().select_delay_up_to = 2;
    QVERIFY(run_to_end(run.d));
    QVERIFY(run.d.published_model().has_value());
    run.d.show_charts();
    const QString report = run.d.charts_window()->report();
    const int chosen = run.d.published_model()->settings.model.delay;
    QVERIFY(report.contains(QStringLiteral("Delay chosen by the search: %1 (best fitness among delays 1 to 2)\n").arg(chosen)));
    for (int delay : {1, 2}) QVERIFY(report.contains(QStringLiteral("\n  delay %1: fitness ").arg(delay)));
}

// What the dialogs installed, the seed and the chooser's folder come back at the next start.
void Workbench::settings_are_remembered_across_starts() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        CGorvaDlg first(nullptr, store_in(dir));
        QCOMPARE(first.context().settings.model_set, 0);  // an empty store: a first start
        first.context().settings.model.column = "sales";   // as a table's chooser leaves it
        on_next_modal([](QDialog& dlg) {
            set_text(dlg, 1001, "100");
            set_text(dlg, 1044, "14");
            set_text(dlg, CModelloDlg::kDelayUpToId, "3");
            click(dlg, 1);
        });
        first.open_model_dialog();
        on_next_modal([](QDialog& dlg) {
            set_text(dlg, 1009, "7");
            set_text(dlg, 1007, "0.75");
            set_text(dlg, CAlgoritmoGeneticoDlg::kSeedId, "4242");
            click(dlg, 1034);
            click(dlg, 1);
        });
        first.open_ga_dialog();
    }
    CGorvaDlg second(nullptr, store_in(dir));
    const Settings& s = second.context().settings;
    QCOMPARE(s.model_set, 1);
    QCOMPARE(s.ga_set, 1);
    QCOMPARE(s.model.n_observations, 100);
    QCOMPARE(s.model.n_predictions, 14);
    QCOMPARE(s.model.column, std::string("sales"));
    QCOMPARE(s.model.course_file, std::string("ExchangeRate.txt"));
    QCOMPARE(second.context().select_delay_up_to, 3);
    QCOMPARE(s.ga.n_chromosomes, 7);
    QCOMPARE(s.ga.p_selection, 0.75);
    QCOMPARE(s.ga.fitness_kind, 1);
    QCOMPARE(second.context().clock(), std::int64_t{4242});
    QString shown_n, shown_seed;
    on_next_modal([&](QDialog& dlg) {
        shown_n = text_of(dlg, 1001);
        dlg.reject();
    });
    second.open_model_dialog();
    on_next_modal([&](QDialog& dlg) {
        shown_seed = text_of(dlg, CAlgoritmoGeneticoDlg::kSeedId);
        dlg.reject();
    });
    second.open_ga_dialog();
    QCOMPARE(shown_n, QStringLiteral("100"));
    QCOMPARE(shown_seed, QStringLiteral("4242"));
}

// A store holding a value the settings refuse (edited by hand) gives that record as a first
// start has it.
void Workbench::a_refused_store_starts_fresh() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        auto store = store_in(dir);
        store->setValue("model/n_observations", "5");
        store->setValue("ga/n_chromosomes", "12");
    }
    CGorvaDlg d(nullptr, store_in(dir));
    const CGorvaDlg fresh;
    QCOMPARE(d.context().settings.model_set, 0);
    QCOMPARE(d.context().settings.model, fresh.context().settings.model);
    QCOMPARE(d.context().settings.ga_set, 1);
    QCOMPARE(d.context().settings.ga.n_chromosomes, 12);
}

// A store damaged by hand or by a crash, or one that cannot be read: every record it cannot give
// whole is as a first start has it; nothing is thrown and the window opens.
void Workbench::a_damaged_or_unreadable_store_starts_fresh() {
    const CGorvaDlg fresh;
    struct Case {
        const char* name;
        QByteArray ini;
    };
    const Case cases[] = {
        {"garbage", QByteArray("\x00\xff[model\n=\n\x01\x02 n_observations\n", 30)},
        {"huge numbers", "[model]\nn_observations=99999999999999999999999\ndelay=1e400\nchoose_up_to=99999999999\n"
                         "[ga]\nn_chromosomes=-99999999999999999\nseed=999999999999999999999999999\n"},
        {"wrong types", "[model]\nn_observations=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)\n"
                        "max_regimes=1, 2, 3\nuser_thresholds=@ByteArray(\\xff)\n"
                        "[ga]\nn_chromosomes=true\n[chooser]\nrecent_files=@Rect(1 2 3 4)\nlast_folder=1, 2\n"},
        {"empty values", "[model]\nn_observations=\ncourse_file=\n[ga]\nseed=\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("gorva.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(c.ini) == c.ini.size());
        file.close();
        CGorvaDlg d(nullptr, store_in(dir));
        QVERIFY2(d.context().settings.model_set == 0, c.name);
        QVERIFY2(d.context().settings.model == fresh.context().settings.model, c.name);
        QVERIFY2(d.context().settings.ga_set == 0, c.name);
    }
    // A store that cannot be read (no permission; root reads it anyway, so the test skips then).
    if (::geteuid() != 0) {
        QTemporaryDir dir;
        {
            auto store = store_in(dir);
            store->setValue("model/n_observations", "100");
        }
        QFile::setPermissions(dir.filePath(QStringLiteral("gorva.ini")), QFileDevice::WriteOwner);
        CGorvaDlg d(nullptr, store_in(dir));
        QCOMPARE(d.context().settings.model_set, 0);
    }
}

// A file taken (here dropped on the window) makes its folder the chooser's next start, also at the
// next start of the program, and heads the recent files of the "..." menu.
void Workbench::chooser_folder_and_recent_files_are_remembered() {
    QTemporaryDir store_dir, data_dir;
    QVERIFY(store_dir.isValid() && data_dir.isValid());
    const QString first = data_dir.filePath("a.txt"), second = data_dir.filePath("b.txt");
    write_series(first, 60);
    write_series(second, 60);
    {
        CGorvaDlg d(nullptr, store_in(store_dir));
        d.set_course_file(first);
        d.set_course_file(second);
        d.set_course_file(first);
    }
    auto store = store_in(store_dir);
    QCOMPARE(store->value("chooser/recent_files").toStringList(), (QStringList{first, second}));
    CGorvaDlg d(nullptr, std::move(store));
    QCOMPARE(d.context().settings.model.course_file, first.toStdString());  // outside the working folder: absolute
    QString start;
    on_next_modal([&start](QDialog& dlg) {
        auto& model = static_cast<CModelloDlg&>(dlg);
        model.choose_file = [&start](const QString& dir) {
            start = dir;
            return QString();
        };
        model.choose_course_file();
        dlg.reject();
    });
    d.open_model_dialog();
    QCOMPARE(QDir(start).canonicalPath(), QDir(data_dir.path()).canonicalPath());
}

// "Reset to defaults" shows what a run uses when nothing was set; OK installs it.
void Workbench::reset_to_defaults() {
    CGorvaDlg main;
    auto& s = main.context().settings;
    s.model = model_opening_values();
    s.model.n_observations = 100;
    s.model.course_file = "LynxCanadian.txt";
    s.model.column = "sales";
    s.model_set = 1;
    main.context().select_delay_up_to = 4;
    on_next_modal([](QDialog& dlg) {
        click(dlg, CModelloDlg::kResetId);
        click(dlg, 1);
    });
    main.open_model_dialog();
    Settings fresh;
    fresh.apply_first_run_rule();
    QCOMPARE(s.model, fresh.model);
    QCOMPARE(main.context().select_delay_up_to, 0);

    s.ga = ga_opening_values();
    s.ga.n_chromosomes = 7;
    s.ga_set = 1;
    QString shown_selection, shown_seed;
    on_next_modal([&](QDialog& dlg) {
        set_text(dlg, CAlgoritmoGeneticoDlg::kSeedId, "99");
        click(dlg, CAlgoritmoGeneticoDlg::kResetId);
        shown_selection = text_of(dlg, 1007);
        shown_seed = text_of(dlg, CAlgoritmoGeneticoDlg::kSeedId);
        click(dlg, 1);
    });
    main.open_ga_dialog();
    QCOMPARE(shown_selection, QStringLiteral("0.9"));
    QCOMPARE(shown_seed, QString());
    QCOMPARE(s.ga, fresh.ga);
}

// After a table was chosen, a plain file's name typed into Course File drops the column and
// start (and a threshold variable read from another column); a table's name asks for them.
void Workbench::typed_plain_file_clears_the_table_choice() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write_series(dir.filePath("plain.txt"), 60);
    {
        std::ofstream csv(dir.filePath("other.csv").toStdString());
        csv << "date,sales,price\n2001-01,1,2\n2001-02,3,4\n";
    }
    ModelParameters table = model_opening_values();
    table.course_file = "data.csv";
    table.column = "sales";
    table.start = "2001-03";
    table.threshold_variable = "column:price";

    struct Case {
        const char* typed;
        int asked;
        const char* column;
        const char* threshold_variable;
    };
    for (const Case c : {Case{"plain.txt", 0, "", "lag"}, Case{"data.csv", 0, "sales", "column:price"},
                         Case{"other.csv", 1, "price", "difference"}}) {
        CModelloDlg dlg(nullptr);
        dlg.set_work_dir(dir.path());
        dlg.set_values(table);
        int asked = 0;
        dlg.ask_table = [&asked](const Table&, const QString&, const TableChoice&) {
            ++asked;
            return std::optional<TableChoice>(TableChoice{"price", "", "difference"});
        };
        set_text(dlg, 1013, QString::fromUtf8(c.typed));
        click(dlg, 1);
        QCOMPARE(asked, c.asked);
        QCOMPARE(dlg.values().course_file, std::string(c.typed));
        QCOMPARE(dlg.values().column, std::string(c.column));
        QCOMPARE(dlg.values().threshold_variable, std::string(c.threshold_variable));
        if (c.asked == 0 && std::string(c.column).empty()) QCOMPARE(dlg.values().start, std::string());
    }
}

// F1 opens the guide made from docs/guide.md; the about box stays in the context menu.
void Workbench::f1_opens_the_guide() {
    CGorvaDlg d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QTest::keyClick(&d, Qt::Key_F1);
    auto* guide = d.findChild<QTextBrowser*>(QStringLiteral("guide"));
    QVERIFY(guide && guide->isVisible());
    QVERIFY(guide->toPlainText().contains(QStringLiteral("GORVA user guide")));
    QVERIFY(d.about_action()->shortcut().isEmpty());
}

QTEST_MAIN(Workbench)
#include "test_workbench.moc"
