// Choosing the course file: the model dialog's "..." chooser (starting in the working directory,
// writing a path relative to it when the file lies inside) and a file dropped on the main window.

#include <QAbstractButton>
#include <QComboBox>
#include <QTableWidget>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLineSeries>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>

#include "base/error.hpp"
#include "numeric/acf.hpp"
#include "numeric/pacf.hpp"
#include "run/table.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/modello_dlg.hpp"
#include "ui/table_choice_dlg.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;
using namespace gorva::ui::test;

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("1\n2\n");
}

}  // namespace

class CourseFile : public QObject {
    Q_OBJECT

private slots:
    void relative_inside_the_working_directory_data();
    void relative_inside_the_working_directory();
    void chooser_result_lands_in_the_field();
    void cancelled_chooser_leaves_the_field();
    void right_click_on_the_chooser_offers_the_files_chosen_last();
    void series_preview_shows_what_a_run_reads_data();
    void series_preview_shows_what_a_run_reads();
    void dropped_file_becomes_the_course_file();
    void table_column_and_start_are_chosen_in_a_preview();
    void threshold_variable_offers_the_other_numeric_columns_data();
    void threshold_variable_offers_the_other_numeric_columns();
    void without_a_choice_only_a_column_threshold_variable_is_dropped_data();
    void without_a_choice_only_a_column_threshold_variable_is_dropped();
};

void CourseFile::relative_inside_the_working_directory_data() {
    QTest::addColumn<QString>("chosen");  // under the temporary folder
    QTest::addColumn<QString>("expected");  // "@" stands for the temporary folder
    QTest::newRow("in the folder") << "work/a.txt" << "a.txt";
    QTest::newRow("below it") << "work/sub/b.txt" << "sub/b.txt";
    QTest::newRow("beside it") << "other/c.txt" << "@/other/c.txt";
    QTest::newRow("name starting with two dots") << "work/..d.txt" << "..d.txt";
    QTest::newRow("through a link to the folder") << "link/sub/b.txt" << "sub/b.txt";
}

void CourseFile::relative_inside_the_working_directory() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    for (const char* f : {"work/a.txt", "work/sub/b.txt", "other/c.txt", "work/..d.txt"}) touch(root + '/' + f);
    QVERIFY(QFile::link(root + "/work", root + "/link"));
    expected.replace('@', root);
    QCOMPARE(course_file_name(root + '/' + chosen, root + "/work"), expected);
}

// The real chooser opens in the working directory; the file picked there is written relative to it.
void CourseFile::chooser_result_lands_in_the_field() {
    QTemporaryDir tmp;
    const QString work = QDir(tmp.path()).canonicalPath();
    touch(work + "/data/series.txt");

    CModelloDlg dlg(nullptr);
    dlg.set_values(model_opening_values());
    dlg.set_work_dir(work);
    dlg.show();
    QString opened_in;
    on_next_modal([&](QDialog& modal) {
        auto* chooser = qobject_cast<QFileDialog*>(&modal);
        if (!chooser) return modal.reject();
        opened_in = chooser->directory().canonicalPath();
        chooser->selectFile(work + "/data/series.txt");
        modal.accept();  // QFileDialog::accept, reached through its public base
    });
    qobject_cast<QAbstractButton*>(dlg.control(CModelloDlg::kChooseId))->click();
    QCOMPARE(opened_in, work);
    QCOMPARE(edit_of(dlg.control(1013))->text(), QStringLiteral("data/series.txt"));

    // OK installs it like a typed name.
    qobject_cast<QAbstractButton*>(dlg.control(1))->click();
    QCOMPARE(dlg.values().course_file, std::string("data/series.txt"));
}

void CourseFile::cancelled_chooser_leaves_the_field() {
    CModelloDlg dlg(nullptr);
    dlg.set_values(model_opening_values());
    int asked = 0;
    dlg.choose_file = [&asked](const QString&) {
        ++asked;
        return QString();
    };
    qobject_cast<QAbstractButton*>(dlg.control(CModelloDlg::kChooseId))->click();
    QCOMPARE(asked, 1);
    QCOMPARE(edit_of(dlg.control(1013))->text(), QStringLiteral("ExchangeRate.txt"));
}

// A right click on "..." opens a menu: "Choose a file...", then the files chosen last, newest
// first, a file that is gone greyed out; taking one writes it into Course File (relative to the
// working folder) and names it to the window, as the chooser does.
void CourseFile::right_click_on_the_chooser_offers_the_files_chosen_last() {
    QTemporaryDir tmp;
    const QString work = QDir(tmp.path()).canonicalPath();
    touch(work + "/a.txt");
    touch(work + "/sub/b.txt");
    CModelloDlg dlg(nullptr);
    dlg.set_values(model_opening_values());
    dlg.set_work_dir(work);
    dlg.set_recent_files({work + "/sub/b.txt", work + "/gone.txt", work + "/a.txt"});
    QStringList taken;
    dlg.file_taken = [&taken](const QString& path) { taken << path; };
    int chooser_asked = 0;
    dlg.choose_file = [&chooser_asked](const QString&) {
        ++chooser_asked;
        return QString();
    };
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QWidget* choose = dlg.control(CModelloDlg::kChooseId);

    // Opens the menu, notes its entries and triggers entry `pick` (by its text).
    const auto right_click = [&](const QString& pick) {
        QStringList entries;
        QList<bool> enabled;
        QTimer::singleShot(0, qApp, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                entries << a->text();
                enabled << a->isEnabled();
            }
            for (QAction* a : menu->actions())
                if (a->text() == pick) a->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), choose->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(choose, &event);
        return std::pair{entries, enabled};
    };

    const auto [entries, enabled] = right_click(work + "/sub/b.txt");
    QCOMPARE(entries, (QStringList{"Choose a file...", work + "/sub/b.txt", work + "/gone.txt", work + "/a.txt"}));
    QCOMPARE(enabled, (QList<bool>{true, true, false, true}));
    QCOMPARE(edit_of(dlg.control(1013))->text(), QStringLiteral("sub/b.txt"));
    QCOMPARE(taken, QStringList{work + "/sub/b.txt"});

    // "Choose a file..." is the chooser; cancelled, it changes nothing.
    right_click(QStringLiteral("Choose a file..."));
    QCOMPARE(chooser_asked, 1);
    QCOMPARE(edit_of(dlg.control(1013))->text(), QStringLiteral("sub/b.txt"));

    // No files kept: the chooser alone.
    dlg.set_recent_files({});
    QCOMPARE(right_click(QString()).first, QStringList{"Choose a file..."});
}

void CourseFile::series_preview_shows_what_a_run_reads_data() {
    QTest::addColumn<QString>("typed");   // Course File as typed
    QTest::addColumn<QString>("held");    // the course file the dialog's column and start belong to
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("first");       // the first value drawn: 0-based row of the file's values
    QTest::addColumn<int>("count");       // how many; 0: the preview fails
    QTest::addColumn<QString>("title");
    QTest::newRow("plain numbers") << "plain.txt" << "plain.txt" << "" << "" << 0 << 80 << "Series: plain.txt";
    QTest::newRow("table column from a date") << "table.csv" << "table.csv" << "sales" << "2020-06-30" << 5 << 35
                                              << "Series: table.csv, column sales from 2020-06-30";
    QTest::newRow("another file typed: no column of its own") << "plain.txt" << "table.csv" << "sales" << "3" << 0
                                                               << 80 << "Series: plain.txt";
    QTest::newRow("bad value") << "bad.txt" << "bad.txt" << "" << "" << 0 << 0 << "";
    QTest::newRow("missing file") << "none.txt" << "none.txt" << "" << "" << 0 << 0 << "";
}

// "Series..." draws the values a run would read (the table's column from its start, with the dates
// on the time axis), their autocorrelations and partial autocorrelations; nothing is fitted and
// no file is written. A file the reader refuses gets the reader's own message and no preview.
void CourseFile::series_preview_shows_what_a_run_reads() {
    QFETCH(QString, typed);
    QFETCH(QString, held);
    QFETCH(QString, column);
    QFETCH(QString, start);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QString, title);
    QTemporaryDir tmp;
    const QString work = QDir(tmp.path()).canonicalPath();
    write_series(work + "/plain.txt", 80);
    {
        QFile table(work + "/table.csv");
        QVERIFY(table.open(QIODevice::WriteOnly));
        QByteArray text = "date,sales,price\n";
        for (int i = 0; i < 40; ++i) {
            const QDate month_end = QDate(2020 + i / 12, i % 12 + 1, 1).addMonths(1).addDays(-1);
            text += QStringLiteral("%1,%2,%3\n").arg(month_end.toString(Qt::ISODate)).arg(std::sin(0.7 * i) + 0.01 * i)
                        .arg(i).toUtf8();
        }
        table.write(text);
        QFile bad(work + "/bad.txt");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("1.5\n2.5\nabc\n3\n");
    }
    CModelloDlg dlg(nullptr);
    ModelParameters values = model_opening_values();
    values.course_file = held.toStdString();
    values.column = column.toStdString();
    values.start = start.toStdString();
    dlg.set_values(values);
    dlg.set_work_dir(work);
    edit_of(dlg.control(1013))->setText(typed);
    QStringList failures;
    dlg.preview_failure = [&failures](const QString& text) { failures << text; };
    int shown = 0;
    std::vector<double> drawn;
    std::vector<double> bars[2];
    QString shown_title, x_title;
    dlg.show_preview = [&](SeriesPreviewDialog& preview) {
        ++shown;
        shown_title = preview.windowTitle();
        auto* line = qobject_cast<QLineSeries*>(preview.chart(0)->series().front());
        for (const QPointF& p : line->points()) drawn.push_back(p.y());
        x_title = preview.chart(0)->axes(Qt::Horizontal).front()->titleText();
        const auto sets = qobject_cast<QBarSeries*>(preview.chart(1)->series().front())->barSets();
        for (int c = 0; c < 2 && c < sets.size(); ++c)
            for (int k = 0; k < sets[c]->count(); ++k) bars[c].push_back(sets[c]->at(k));
    };
    qobject_cast<QAbstractButton*>(dlg.control(CModelloDlg::kSeriesId))->click();

    const bool same = typed == held;
    const std::string path = (work + '/' + typed).toStdString();
    if (count == 0) {
        QCOMPARE(shown, 0);
        QCOMPARE(failures.size(), 1);
        QString expected;
        try {
            read_course(path, typed.toStdString(), {}, {}, std::nullopt);
        } catch (...) {
            expected = QString::fromStdString(describe_current_error().text);
        }
        QVERIFY(!expected.isEmpty());
        QCOMPARE(failures[0], expected);
        return;
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(shown, 1);
    QCOMPARE(shown_title, title);
    const CourseValues all = read_course(path, typed.toStdString(), same ? column.toStdString() : std::string(), {},
                                         std::nullopt);
    const std::vector<double> expected(all.values.begin() + first, all.values.end());
    QCOMPARE(static_cast<int>(expected.size()), count);
    QCOMPARE(drawn, expected);
    QCOMPARE(x_title, all.dates.empty() ? QStringLiteral("observation number") : QStringLiteral("date"));
    std::vector<double> acf(25, 0.0);
    const int lags = std::min(24, count / 4);
    autocorrelations(acf, count, expected, lags);
    acf.resize(static_cast<std::size_t>(lags) + 1);
    const std::vector<double> pacf = partial_autocorrelations(acf, lags);
    QCOMPARE(bars[0], std::vector<double>(acf.begin() + 1, acf.end()));
    QCOMPARE(bars[1], std::vector<double>(pacf.begin() + 1, pacf.end()));
    // Nothing fitted, nothing written, the dialog's values as they were.
    for (const char* file : {"Output.xls", "Residuals.txt", "Predictions.txt"}) QVERIFY(!QFile::exists(work + '/' + file));
    QCOMPARE(dlg.values().course_file, held.toStdString());
}

// A dropped file is the course file of the next run (which otherwise keeps the first-run values,
// and the threshold variable, since a change of the series needs no table), and the model dialog
// opens with it and keeps the threshold variable it does not show.
void CourseFile::dropped_file_becomes_the_course_file() {
    QTemporaryDir tmp;
    const QString work = QDir(tmp.path()).canonicalPath();
    touch(work + "/dropped.txt");
    CGorvaDlg d;
    d.context().work_dir = work.toStdString();
    d.context().settings.model.threshold_variable = "difference";
    d.show();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(work + "/dropped.txt")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &drop);
    QVERIFY(drop.isAccepted());
    // The main window names the file and, beside it, the threshold variable kept.
    QCOMPARE(qobject_cast<QLabel*>(d.control(1053))->toolTip(),
             QStringLiteral("Course file: dropped.txt (z = x[t-1] - x[t-2])"));

    // Two files, or a folder, are not a course file.
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(work + "/dropped.txt"), QUrl::fromLocalFile(work + "/dropped.txt")});
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(work)});
    for (QMimeData* refused : {&two, &folder}) {
        QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, refused, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &e);
        QVERIFY(!e.isAccepted());
    }

    std::string run_reads;
    ModelParameters run_model;
    d.hooks().run = [&](Context& ctx) {
        ctx.settings.apply_first_run_rule();
        run_model = ctx.settings.model;
        return RunOutcome{};
    };
    QSignalSpy finished(&d, &CGorvaDlg::run_finished);
    qobject_cast<QAbstractButton*>(d.control(1))->click();
    QVERIFY(finished.wait(10000));
    ModelParameters want = model_starting_values();
    apply_model_first_run(want);
    want.course_file = "dropped.txt";
    want.threshold_variable = "difference";
    QCOMPARE(run_model, want);

    QString shown;
    on_next_modal([&](QDialog& modal) {
        shown = text_of(modal, 1013);
        modal.reject();
    });
    qobject_cast<QAbstractButton*>(d.control(1000))->click();
    QCOMPARE(shown, QStringLiteral("dropped.txt"));
    QCOMPARE(d.context().settings.model.course_file, std::string("dropped.txt"));
    on_next_modal([](QDialog& modal) { modal.accept(); });
    qobject_cast<QAbstractButton*>(d.control(1000))->click();
    QCOMPARE(d.context().settings.model.threshold_variable, std::string("difference"));
}

// A table opens the preview: its first rows under the header, the line numbers of the file, the
// date column preselected away from; the choice (with the threshold variable) is held for OK. A
// plain file clears the column and start, and a column threshold variable with them.
void CourseFile::table_column_and_start_are_chosen_in_a_preview() {
    QTemporaryDir tmp;
    const QString work = QDir(tmp.path()).canonicalPath();
    {
        QFile f(work + "/data.csv");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("date,sales,price\n2020-01,1,5\n\n2020-02,2,6\n");
    }
    touch(work + "/plain.txt");

    CModelloDlg dlg(nullptr);
    dlg.set_values(model_opening_values());
    dlg.set_work_dir(work);
    QString chosen = work + "/data.csv";
    dlg.choose_file = [&chosen](const QString&) { return chosen; };
    on_next_modal([&](QDialog& modal) {
        auto* choice = dynamic_cast<TableChoiceDialog*>(&modal);
        if (!choice) return modal.reject();
        QCOMPARE(choice->preview()->columnCount(), 3);
        QCOMPARE(choice->preview()->rowCount(), 2);
        // Rows count values as "Start at" does; the file's line is the tooltip.
        QCOMPARE(choice->preview()->verticalHeaderItem(1)->text(), QStringLiteral("2"));
        QCOMPARE(choice->preview()->verticalHeaderItem(1)->toolTip(), QStringLiteral("line 4 of the file"));
        QCOMPARE(choice->preview()->item(1, 1)->text(), QStringLiteral("2"));
        QCOMPARE(choice->column_box()->currentText(), QStringLiteral("sales"));
        choice->column_box()->setCurrentIndex(2);
        choice->start_edit()->setText(QStringLiteral("2020-02"));
        choice->threshold_box()->setCurrentIndex(choice->threshold_box()->findData(QStringLiteral("column:sales")));
        modal.accept();
    });
    qobject_cast<QAbstractButton*>(dlg.control(CModelloDlg::kChooseId))->click();
    QCOMPARE(edit_of(dlg.control(1013))->text(), QStringLiteral("data.csv"));
    qobject_cast<QAbstractButton*>(dlg.control(1))->click();
    QCOMPARE(dlg.values().column, std::string("price"));
    QCOMPARE(dlg.values().start, std::string("2020-02"));
    QCOMPARE(dlg.values().threshold_variable, std::string("column:sales"));

    chosen = work + "/plain.txt";
    qobject_cast<QAbstractButton*>(dlg.control(CModelloDlg::kChooseId))->click();
    qobject_cast<QAbstractButton*>(dlg.control(1))->click();
    QCOMPARE(dlg.values().course_file, std::string("plain.txt"));
    QCOMPARE(dlg.values().column, std::string());
    QCOMPARE(dlg.values().start, std::string());
    QCOMPARE(dlg.values().threshold_variable, std::string("lag"));
}

namespace {

// Dates, two numeric columns and one of words.
constexpr char kSalesTable[] = "date,sales,price,region\n2020-01,1,5,north\n2020-02,2,6,south\n";

QStringList offered(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemData(i).toString();
    return out;
}

}  // namespace

void CourseFile::threshold_variable_offers_the_other_numeric_columns_data() {
    QTest::addColumn<QString>("current");      // the setting when the dialog opens
    QTest::addColumn<QString>("series");       // the series column chosen (empty: the preselected one)
    QTest::addColumn<QStringList>("offers");   // the entries, as settings
    QTest::addColumn<QString>("preselected");  // the entry selected then
    QTest::addColumn<QString>("pick");         // the entry the user takes (empty: none)
    QTest::addColumn<QString>("result");
    const QStringList sales_series{"lag", "difference", "column:price"};
    const QStringList price_series{"lag", "difference", "column:sales"};
    QTest::newRow("lag") << "lag" << "" << sales_series << "lag" << "" << "lag";
    QTest::newRow("change") << "difference" << "" << sales_series << "difference" << "" << "difference";
    QTest::newRow("column by name") << "column:price" << "" << sales_series << "column:price" << "" << "column:price";
    QTest::newRow("column by number") << "column:3" << "" << sales_series << "column:price" << "" << "column:price";
    QTest::newRow("column of another table") << "column:volume" << "" << sales_series << "lag" << "" << "lag";
    QTest::newRow("not a setting") << "lagged" << "" << sales_series << "lag" << "" << "lag";
    QTest::newRow("column picked") << "lag" << "" << sales_series << "lag" << "column:price" << "column:price";
    QTest::newRow("change picked") << "column:price" << "" << sales_series << "column:price" << "difference"
                                   << "difference";
    // The series' own column is not offered: choosing it as the series takes it off the list.
    QTest::newRow("series moved onto it") << "column:price" << "price" << price_series << "lag" << "" << "lag";
    QTest::newRow("change kept as the series moves") << "difference" << "price" << price_series << "difference" << ""
                                                     << "difference";
    QTest::newRow("the other column picked") << "lag" << "price" << price_series << "lag" << "column:sales"
                                             << "column:sales";
}

void CourseFile::threshold_variable_offers_the_other_numeric_columns() {
    QFETCH(QString, current);
    QFETCH(QString, series);
    QFETCH(QStringList, offers);
    QFETCH(QString, preselected);
    QFETCH(QString, pick);
    QFETCH(QString, result);
    const Table table = parse_table(kSalesTable, "data.csv");
    TableChoiceDialog dlg(table, QStringLiteral("data.csv"), {QString(), QString(), current}, nullptr);
    QCOMPARE(dlg.column_box()->currentText(), QStringLiteral("sales"));
    if (!series.isEmpty()) dlg.column_box()->setCurrentText(series);
    QComboBox* box = dlg.threshold_box();
    QCOMPARE(offered(box), offers);
    QCOMPARE(box->currentData().toString(), preselected);
    if (!pick.isEmpty()) box->setCurrentIndex(box->findData(pick));
    const TableChoice choice = dlg.choice();
    QCOMPARE(choice.threshold_variable, result);
    QCOMPARE(choice.column, series.isEmpty() ? QStringLiteral("sales") : series);
}

void CourseFile::without_a_choice_only_a_column_threshold_variable_is_dropped_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("outcome");  // 0 a plain file, 1 the dialog cancelled, 2 a choice
    QTest::addColumn<QString>("after");
    QTest::newRow("plain, lag") << "lag" << 0 << "lag";
    QTest::newRow("plain, change") << "difference" << 0 << "difference";
    QTest::newRow("plain, column") << "column:price" << 0 << "lag";
    QTest::newRow("cancelled, change") << "difference" << 1 << "difference";
    QTest::newRow("cancelled, column") << "column:price" << 1 << "lag";
    QTest::newRow("chosen") << "difference" << 2 << "column:sales";
}

void CourseFile::without_a_choice_only_a_column_threshold_variable_is_dropped() {
    QFETCH(QString, before);
    QFETCH(int, outcome);
    QFETCH(QString, after);
    ModelParameters m = model_opening_values();
    m.column = "price";
    m.start = "3";
    m.threshold_variable = before.toStdString();
    const std::optional<TableChoice> choice =
        outcome == 0 ? std::nullopt
        : outcome == 1 ? std::optional<TableChoice>(TableChoice{})
                       : std::optional<TableChoice>(TableChoice{"price", "2", "column:sales"});
    apply_table_choice(m, choice);
    QCOMPARE(QString::fromStdString(m.threshold_variable), after);
    QCOMPARE(m.column, std::string(outcome == 2 ? "price" : ""));
    QCOMPARE(m.start, std::string(outcome == 2 ? "2" : ""));
}

QTEST_MAIN(CourseFile)

#include "test_course_file.moc"
