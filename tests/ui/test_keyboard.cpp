// The program can be driven without a mouse: Tab follows the layout order (one stop per radio
// group), every field can be filled by typing, arrows choose within a radio group, Return is OK.

#include <QRadioButton>
#include <QtTest>

#include <variant>
#include <vector>

#include "ui/algoritmo_genetico_dlg.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/modello_dlg.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;

namespace {

int focused_id() {
    QWidget* w = QApplication::focusWidget();
    if (!w || !w->objectName().startsWith('c')) return 0;
    return w->objectName().mid(1).toInt();
}

// One tab stop: the control expected to hold the focus and what the keyboard does there.
struct Stop {
    int id;
    std::variant<std::monostate, QString, Qt::Key> action{};  // nothing, text to type, arrow key
};

// Walks the tab stops from the first control, acting at each, then presses Return.
// Returns the ids actually focused, in order.
std::vector<int> drive(const std::vector<Stop>& stops) {
    std::vector<int> seen;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        seen.push_back(focused_id());
        QWidget* w = QApplication::focusWidget();
        if (!w) break;
        if (const auto* text = std::get_if<QString>(&stops[i].action)) {
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w, *text);
        } else if (const auto* key = std::get_if<Qt::Key>(&stops[i].action)) {
            QTest::keyClick(w, *key);
        }
        if (i + 1 < stops.size()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    if (QWidget* w = QApplication::focusWidget()) QTest::keyClick(w, Qt::Key_Return);
    return seen;
}

std::vector<int> ids(const std::vector<Stop>& stops) {
    std::vector<int> out;
    for (const auto& s : stops) out.push_back(s.id);
    return out;
}

}  // namespace

class Keyboard : public QObject {
    Q_OBJECT

private slots:
    void main_window_tab_stops_are_its_buttons();
    void model_dialog_by_keyboard();
    void ga_dialog_by_keyboard();
    void exhaustive_choice_by_arrow_keys();
};

void Keyboard::main_window_tab_stops_are_its_buttons() {
    CGorvaDlg d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        seen.push_back(focused_id());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, (std::vector<int>{1, 2, 1000, 1011, 1}));
}

void Keyboard::model_dialog_by_keyboard() {
    CModelloDlg dlg(nullptr);
    dlg.set_values(model_opening_values());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    const std::vector<Stop> stops{
        {1},           {2},
        {1001, "100"}, {1002, "2"},       {1003, "3"},      {1004, "2"},
        {CModelloDlg::kDelayUpToId, "3"},  // the search chooses the delay among 1 to 3
        {1012, "25"}, {1013, "other.txt"},
        {CModelloDlg::kChooseId},  // "...": the file chooser, passed by
        {CModelloDlg::kSeriesId},  // "Series...": the preview, passed by
        {1026, Qt::Key_Left},  // "No" -> "Yes"
        {CModelloDlg::kRefineId},  // "Refine the result", passed by
        {1027, "2"},   {1028, "-0.5"},    {1029, "0.5"},    {1030, "0"},
        {1034, Qt::Key_Up},  // "Distinct Constant" -> "No Constant"
        {1043, "12"},  {1044, "7"},
    };
    QCOMPARE(drive(stops), ids(stops));
    QVERIFY(!dlg.isVisible());

    ModelParameters want = model_opening_values();
    want.n_observations = 100;
    want.max_regimes = 2;
    want.max_ar_order = 3;
    want.delay = 2;
    want.min_obs = 25;
    want.course_file = "other.txt";
    want.select_model = 0;
    want.n_thresholds = 2;
    want.user_thresholds = {-0.5, 0.5, 0.0};
    want.constant_option = 0;
    want.n_autocorrelations = 12;
    want.n_predictions = 7;
    QCOMPARE(dlg.values(), want);
    QCOMPARE(dlg.delay_up_to(), std::optional<int>(3));
}

// "Exhaustive" is the third button of the Select Model group: the arrows reach it from "No" and
// leave it again, and it stands for select_model 2 both ways.
void Keyboard::exhaustive_choice_by_arrow_keys() {
    const auto radio = [](const QDialog& d, int id) {
        return d.findChild<QRadioButton*>(QStringLiteral("c%1").arg(id));
    };
    {
        CModelloDlg dlg(nullptr);
        dlg.set_values(model_opening_values());  // select_model 1: "No"
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        radio(dlg, 1026)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(focused_id(), CModelloDlg::kExhaustiveId);
        QVERIFY(radio(dlg, CModelloDlg::kExhaustiveId)->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.values().select_model, 2);
    }
    {
        CModelloDlg dlg(nullptr);
        ModelParameters opening = model_opening_values();
        opening.select_model = 2;
        dlg.set_values(opening);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QVERIFY(radio(dlg, CModelloDlg::kExhaustiveId)->isChecked());
        // The group is one tab stop, on its checked button.
        QVERIFY(radio(dlg, CModelloDlg::kExhaustiveId)->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(radio(dlg, 1025)->focusPolicy() & Qt::TabFocus));
        radio(dlg, CModelloDlg::kExhaustiveId)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(focused_id(), 1026);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(dlg.values().select_model, 1);
    }
}

void Keyboard::ga_dialog_by_keyboard() {
    CAlgoritmoGeneticoDlg dlg(nullptr);
    dlg.set_values(ga_opening_values());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    const std::vector<Stop> stops{
        {1},          {2},
        {1005, "0.8"}, {1006, "0.05"}, {1007, "0.7"}, {1008, "10"}, {1009, "20"}, {1010, "50"},
        {1038, Qt::Key_Right},  // Print "Yes" -> "No"
        {1032, Qt::Key_Left},   // "Relative" -> "Absolute"
        {1046, Qt::Key_Right},  // "AIC" -> "MSE"
    };
    QCOMPARE(drive(stops), ids(stops));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.values(), (GaParameters{0.8, 0.05, 0.7, 10, 20, 50, 1, 0, 1}));
}

QTEST_MAIN(Keyboard)
#include "test_keyboard.moc"
