// Where the charts window goes: all of it on the screen, on a desktop of 1600x1000 with a panel
// and on smaller ones, centred over the main window where there is room.

#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/charts_window.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/screen_fit.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;

class ScreenFit : public QObject {
    Q_OBJECT

private slots:
    void fit_within_data();
    void fit_within();
    void charts_window_is_on_the_screen();
};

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
}

QTEST_MAIN(ScreenFit)
#include "test_screen_fit.moc"
