// Choosing the course file: the model dialog's "..." chooser (starting in the working directory,
// writing a path relative to it when the file lies inside) and a file dropped on the main window.

#include <QAbstractButton>
#include <QComboBox>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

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
    void dropped_file_becomes_the_course_file();
    void table_column_and_start_are_chosen_in_a_preview();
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

// A dropped file is the course file of the next run (which otherwise keeps the first-run values),
// and the model dialog opens with it.
void CourseFile::dropped_file_becomes_the_course_file() {
    QTemporaryDir tmp;
    const QString work = QDir(tmp.path()).canonicalPath();
    touch(work + "/dropped.txt");
    CGorvaDlg d;
    d.context().work_dir = work.toStdString();
    d.show();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(work + "/dropped.txt")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &drop);
    QVERIFY(drop.isAccepted());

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
    QCOMPARE(run_model, want);

    QString shown;
    on_next_modal([&](QDialog& modal) {
        shown = text_of(modal, 1013);
        modal.reject();
    });
    qobject_cast<QAbstractButton*>(d.control(1000))->click();
    QCOMPARE(shown, QStringLiteral("dropped.txt"));
    QCOMPARE(d.context().settings.model.course_file, std::string("dropped.txt"));
}

QTEST_MAIN(CourseFile)
// A table opens the preview: its first rows under the header, the line numbers of the file, the
// date column preselected away from; the choice is held for OK. A plain file clears it.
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
        QCOMPARE(choice->preview()->verticalHeaderItem(1)->text(), QStringLiteral("4"));
        QCOMPARE(choice->preview()->item(1, 1)->text(), QStringLiteral("2"));
        QCOMPARE(choice->column_box()->currentText(), QStringLiteral("sales"));
        choice->column_box()->setCurrentIndex(2);
        choice->start_edit()->setText(QStringLiteral("2020-02"));
        modal.accept();
    });
    qobject_cast<QAbstractButton*>(dlg.control(CModelloDlg::kChooseId))->click();
    QCOMPARE(edit_of(dlg.control(1013))->text(), QStringLiteral("data.csv"));
    qobject_cast<QAbstractButton*>(dlg.control(1))->click();
    QCOMPARE(dlg.values().column, std::string("price"));
    QCOMPARE(dlg.values().start, std::string("2020-02"));

    chosen = work + "/plain.txt";
    qobject_cast<QAbstractButton*>(dlg.control(CModelloDlg::kChooseId))->click();
    qobject_cast<QAbstractButton*>(dlg.control(1))->click();
    QCOMPARE(dlg.values().course_file, std::string("plain.txt"));
    QCOMPARE(dlg.values().column, std::string());
    QCOMPARE(dlg.values().start, std::string());
}

#include "test_course_file.moc"
