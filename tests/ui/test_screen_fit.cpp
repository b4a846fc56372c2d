// Where the charts window goes: all of it on the screen, on a desktop of 1600x1000 with a panel
// and on smaller ones, centred over the main window where there is room. The main window and the
// dialogs fit the screen they open on (also run on a 1600x1000 screen at scale factors 1.5 and 2),
// with the controls that matter in view.

#include <QCheckBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "ui/algoritmo_genetico_dlg.hpp"
#include "ui/charts_window.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/modello_dlg.hpp"
#include "ui/screen_fit.hpp"
#include "ui/statistic_task.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;

class ScreenFit : public QObject {
    Q_OBJECT

private slots:
    void fit_within_data();
    void fit_within();
    void charts_window_is_on_the_screen();
    void windows_fit_the_screen_data();
    void windows_fit_the_screen();
};

using MakeWindow = std::function<std::unique_ptr<QDialog>()>;
Q_DECLARE_METATYPE(MakeWindow)
using Ids = std::vector<int>;
Q_DECLARE_METATYPE(Ids)

void ScreenFit::windows_fit_the_screen_data() {
    QTest::addColumn<MakeWindow>("make");
    QTest::addColumn<Ids>("in_view");
    QTest::newRow("main window") << MakeWindow([] { return std::make_unique<CGorvaDlg>(); })
                                 << Ids{1, 2, CGorvaDlg::kChartsId, CGorvaDlg::kProgressId};
    QTest::newRow("model dialog") << MakeWindow([] { return std::make_unique<CModelloDlg>(nullptr); })
                                  << Ids{1, 2, CModelloDlg::kResetId, 1013, 1044};
    QTest::newRow("GA dialog") << MakeWindow([] { return std::make_unique<CAlgoritmoGeneticoDlg>(nullptr); })
                               << Ids{1, 2, CAlgoritmoGeneticoDlg::kResetId, 1009};
}

void ScreenFit::windows_fit_the_screen() {
    QFETCH(MakeWindow, make);
    QFETCH(Ids, in_view);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The scaled runs must see the 1600x1000 screen their configuration gives.
    if (qgetenv("QT_SCALE_FACTOR") == "2") QCOMPARE(screen.size(), QSize(800, 500));
    const auto window = make();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect frame = window->frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1x%2 at %3,%4 on %5x%6")
                                                    .arg(frame.width()).arg(frame.height())
                                                    .arg(frame.x()).arg(frame.y())
                                                    .arg(screen.width()).arg(screen.height())));
    for (int id : in_view) {
        const QWidget* c = window->findChild<QWidget*>(QStringLiteral("c%1").arg(id));
        QVERIFY(c);
        const QRect at(c->mapTo(window.get(), QPoint(0, 0)), c->size());
        QVERIFY2(window->rect().contains(at), qPrintable(QString::number(id)));
    }
    // The window can be resized: smaller (its page scrolls) and back.
    QVERIFY(window->minimumSize().width() < window->maximumSize().width());
    QVERIFY(window->minimumSize().height() < window->maximumSize().height());
}

void ScreenFit::fit_within_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<QRect>("expected");
    // 1600x1000 with a panel of 40 at the bottom.
    const QRect desk(0, 0, 1600, 960);
    QTest::newRow("room: centred") << desk << QSize(1110, 750) << QPoint(800, 480) << QRect(246, 106, 1110, 750);
    QTest::newRow("main window low: pushed up") << desk << QSize(1110, 750) << QPoint(700, 900)
                                                << QRect(146, 210, 1110, 750);
    QTest::newRow("main window at the right: pushed left") << desk << QSize(1110, 750) << QPoint(1550, 100)
                                                           << QRect(490, 0, 1110, 750);
    QTest::newRow("taller than the screen: shrunk") << desk << QSize(1110, 1200) << QPoint(800, 480)
                                                    << QRect(246, 0, 1110, 960);
    QTest::newRow("small screen with a panel at the top") << QRect(0, 30, 800, 570) << QSize(1110, 750)
                                                          << QPoint(400, 300) << QRect(0, 30, 800, 570);
    QTest::newRow("second screen to the right") << QRect(1600, 0, 1280, 1024) << QSize(1110, 750)
                                                << QPoint(1700, 900) << QRect(1600, 274, 1110, 750);
}

void ScreenFit::fit_within() {
    QFETCH(QRect, available);
    QFETCH(QSize, wanted);
    QFETCH(QPoint, centre);
    QFETCH(QRect, expected);
    const QRect r = gorva::ui::fit_within(available, wanted, centre);
    QCOMPARE(r, expected);
    QVERIFY(available.contains(r));
}

// The charts window opened from the main window lies within the screen's available area, with
// the screen smaller than the window's own size.
void ScreenFit::charts_window_is_on_the_screen() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    test::write_series(dir.filePath("series.txt"), 80);
    CGorvaDlg d;
    d.hooks().message_box = [](const QString&) {};
    test::small_search(d.context(), dir, 1);
    d.show();
    // The main window near the bottom right corner of the screen.
    const QRect screen = d.screen()->availableGeometry();
    d.move(screen.right() - d.frameGeometry().width(), screen.bottom() - d.frameGeometry().height());

    QSignalSpy finished(&d, &CGorvaDlg::run_finished);
    d.run_estimation();
    QVERIFY(finished.count() > 0 || finished.wait(20000));
    QVERIFY(d.published_model().has_value());
    d.show_charts();
    ChartsWindow* charts = d.charts_window();
    QVERIFY(charts && charts->isVisible());
    const QRect frame = charts->frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                     .arg(frame.x())
                                                     .arg(frame.y())
                                                     .arg(frame.width())
                                                     .arg(frame.height())
                                                     .arg(screen.width())
                                                     .arg(screen.height())));
    // It can be made smaller still (the page scrolls), and on every tab the chart or the report
    // starts inside the window with room to be read.
    QVERIFY(charts->minimumSizeHint().width() < frame.width() && charts->minimumSizeHint().height() < frame.height());
    // Nothing to scroll sideways: every tab's tools fit the window's width.
    QVERIFY2(charts->tabs()->minimumSizeHint().width() <= charts->width(),
             qPrintable(QStringLiteral("tabs need %1 of %2").arg(charts->tabs()->minimumSizeHint().width()).arg(charts->width())));
    for (int t = 0; t < charts->tabs()->count(); ++t) {
        charts->tabs()->setCurrentIndex(t);
        QWidget* page = charts->tabs()->currentWidget();
        QCoreApplication::processEvents();
        QWidget* content = nullptr;
        for (auto* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!content || w->height() > content->height()) content = w;
        QVERIFY(content);
        const QRect at(content->mapTo(charts, QPoint(0, 0)), content->size());
        const QRect seen = at.intersected(charts->rect());
        QVERIFY2(seen.height() >= charts->height() / 2 && seen.width() >= charts->width() / 2,
                 qPrintable(QStringLiteral("tab %1: %2x%3 of %4x%5 seen").arg(t).arg(seen.width()).arg(seen.height())
                                .arg(charts->width()).arg(charts->height())));
    }
    // The Report tab's statistics are all in view, nothing cut at the window's edge.
    charts->tabs()->setCurrentIndex(ChartsWindow::report_tab());
    QCoreApplication::processEvents();
    for (QWidget* w : {static_cast<QWidget*>(charts->robust_box()), static_cast<QWidget*>(charts->replications_field()),
                       static_cast<QWidget*>(charts->linearity_button()),
                       static_cast<QWidget*>(charts->bootstrap_replications_field()),
                       static_cast<QWidget*>(charts->bootstrap_task()->button()),
                       static_cast<QWidget*>(charts->evaluation_task()->button())}) {
        QVERIFY(w->isVisible());
        const QRect at(w->mapTo(charts, QPoint(0, 0)), w->size());
        QVERIFY2(charts->rect().contains(at) && w->width() >= w->minimumSizeHint().width(),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(w->objectName()).arg(at.x()).arg(at.y())
                                .arg(at.width()).arg(at.height())));
    }
}

QTEST_MAIN(ScreenFit)
#include "test_screen_fit.moc"
