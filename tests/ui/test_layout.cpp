// Every dialog built from its table shows its texts whole in the platform font: no label,
// radio button or push button text is cut off.

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "ui/about_dlg.hpp"
#include "ui/algoritmo_genetico_dlg.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/modello_dlg.hpp"

using namespace gorva;
using namespace gorva::ui;

using MakeDialog = std::function<std::unique_ptr<QDialog>()>;
// Lets the factory travel in a QVariant, which is how QtTest stores a data column and hands it to
// QFETCH.
Q_DECLARE_METATYPE(MakeDialog)

class Layouts : public QObject {
    Q_OBJECT

private slots:
    void texts_are_not_clipped_data();
    void texts_are_not_clipped();
};

// Runs before the test, which is then called once per row. The rows hold factories, so each dialog
// is built inside its own test call and destroyed when that call ends.
void Layouts::texts_are_not_clipped_data() {
    QTest::addColumn<MakeDialog>("make");
    QTest::newRow("main") << MakeDialog([] { return std::make_unique<CGorvaDlg>(); });
    QTest::newRow("model") << MakeDialog([] { return std::make_unique<CModelloDlg>(nullptr); });
    QTest::newRow("ga") << MakeDialog([] { return std::make_unique<CAlgoritmoGeneticoDlg>(nullptr); });
    QTest::newRow("about") << MakeDialog([] { return std::make_unique<CAboutDlg>(nullptr); });
}

void Layouts::texts_are_not_clipped() {
    QFETCH(MakeDialog, make);
    const auto dlg = make();
    dlg->show();
    const QFontMetrics fm(dlg->font());
    const QRect client = dlg->rect();

    for (const auto* l : dlg->findChildren<QLabel*>()) {
        if (l->text().isEmpty()) continue;
        // The height the text needs once wrapped to the label's present width. A single word too
        // wide to wrap adds no height, hence the check word by word below.
        QVERIFY2(l->heightForWidth(l->width()) <= l->height(), qPrintable(l->text()));
        for (const QString& word : l->text().split(' '))
            QVERIFY2(fm.horizontalAdvance(word) <= l->width(), qPrintable(l->text()));
        QVERIFY2(client.contains(l->geometry()), qPrintable(l->text()));
    }
    for (const auto* b : dlg->findChildren<QRadioButton*>()) {
        // The size hint covers the indicator and its spacing as well as the text.
        QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->text()));
        QVERIFY2(b->sizeHint().height() <= b->height(), qPrintable(b->text()));
    }
    // Strictly less: a text 75 pixels wide fails in a button of 75.
    for (const auto* b : dlg->findChildren<QPushButton*>())
        QVERIFY2(fm.horizontalAdvance(b->text()) < b->width(), qPrintable(b->text()));

    // Radio buttons do not cover one another, and each lies inside the frame of its group.
    const auto radios = dlg->findChildren<QRadioButton*>();
    const auto frames = dlg->findChildren<QGroupBox*>();
    for (qsizetype i = 0; i < radios.size(); ++i) {
        // Starting at i + 1 takes each pair once. Touching is allowed: a button on rows 0 to 19
        // does not intersect one starting at row 20.
        for (qsizetype j = i + 1; j < radios.size(); ++j)
            QVERIFY2(!radios[i]->geometry().intersects(radios[j]->geometry()),
                     qPrintable(radios[i]->text() + " / " + radios[j]->text()));
        // Geometries are relative to the parent widget, so this comparison needs buttons and
        // frames to be siblings.
        const bool framed = std::any_of(frames.begin(), frames.end(), [&](const QGroupBox* g) {
            return g->geometry().contains(radios[i]->geometry());
        });
        QVERIFY2(framed, qPrintable(radios[i]->text()));
    }
}

QTEST_MAIN(Layouts)
#include "test_layout.moc"
