// The two parameter dialogs: what they open with, what OK refuses and in which order, what
// they hand to the main window when closed by either button.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "ui/algoritmo_genetico_dlg.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/modello_dlg.hpp"
#include "ui_test_util.hpp"

using namespace gorva;
using namespace gorva::ui;
using namespace gorva::ui::test;

namespace {

using Edits = std::map<int, QString>;  // control id -> typed text

bool checked(const QDialog& d, int id) {
    auto* b = d.findChild<QRadioButton*>(QStringLiteral("c%1").arg(id));
    return b && b->isChecked();
}

void click(const QDialog& d, int id) {
    if (auto* b = d.findChild<QAbstractButton*>(QStringLiteral("c%1").arg(id))) b->click();
}

struct Attempt {
    QStringList refusals;
    QWidget* focus = nullptr;
    bool closed = false;
};

// Types the edits into the shown dialog, presses OK and reports what it refused.
template <class Dialog>
Attempt press_ok(Dialog& dlg, const Edits& edits) {
    Attempt out;
    dlg.refusal_box = [&out](const QString& text) { out.refusals << text; };
    dlg.show();
    for (const auto& [id, text] : edits) set_text(dlg, id, text);
    click(dlg, 1);
    out.closed = !dlg.isVisible();
    out.focus = dlg.focusWidget();
    return out;
}

}  // namespace

class ParameterDialogs : public QObject {
    Q_OBJECT

private slots:
    void opening_values_are_shown();
    void model_refusals_data();
    void model_refusals();
    void ga_refusals_data();
    void ga_refusals();
    void accepted_values_reach_the_record();
    void ok_installs_and_cancel_keeps_the_settings();
    void threshold_fields_follow_select_model();
    void seed_field();
    void delay_up_to_field();
    void refine_check_box();
    void every_field_has_a_tooltip();
};

// Each dialog opens with the opening values, whatever is in force.
void ParameterDialogs::opening_values_are_shown() {
    CGorvaDlg main;
    main.context().settings.model.n_observations = 800;
    main.context().settings.ga.p_selection = 0.5;

    std::map<int, QString> model_texts, ga_texts;
    std::vector<int> model_checked, ga_checked;
    const auto capture = [](std::map<int, QString>& texts, std::vector<int>& radios, std::vector<int> edits,
                            std::vector<int> buttons) {
        return [&texts, &radios, edits, buttons](QDialog& d) {
            for (int id : edits) texts[id] = text_of(d, id);
            for (int id : buttons)
                if (checked(d, id)) radios.push_back(id);
            d.reject();
        };
    };
    on_next_modal(capture(model_texts, model_checked,
                          {1001, 1002, 1003, 1004, 1012, 1013, 1027, 1028, 1029, 1030, 1043, 1044},
                          {1025, 1026, 1031, 1032, 1033, 1034}));
    main.open_model_dialog();
    on_next_modal(capture(ga_texts, ga_checked, {1005, 1006, 1007, 1008, 1009, 1010},
                          {1038, 1039, 1045, 1032, 1046, 1034}));
    main.open_ga_dialog();

    const std::map<int, QString> model_expected{
        {1001, "450"}, {1002, "4"}, {1003, "4"}, {1004, "1"}, {1012, "30"}, {1013, "ExchangeRate.txt"},
        {1027, "0"},   {1028, "0"}, {1029, "0"}, {1030, "0"}, {1043, "10"}, {1044, "50"}};
    QCOMPARE(model_texts, model_expected);
    QCOMPARE(model_checked, (std::vector<int>{1026, 1034}));  // "No", "Distinct Constant"

    // Before the first OK the GA dialog shows the values a run takes: Probability of Selection 0.9
    // (its opening value 0.6 would change the setting on an OK without an edit).
    const std::map<int, QString> ga_expected{{1005, "0.9"}, {1006, "0.01"}, {1007, "0.9"},
                                             {1008, "100"}, {1009, "30"},   {1010, "100"}};
    QCOMPARE(ga_texts, ga_expected);
    QCOMPARE(ga_checked, (std::vector<int>{1038, 1032, 1046}));  // "Yes", "Relative", "AIC"
}

void ParameterDialogs::model_refusals_data() {
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("says");

    QTest::newRow("delay before observations") << Edits{{1004, "0"}, {1001, "20"}} << 1004 << "Delay Parameter: please enter an integer from 1 to 10.";
    QTest::newRow("observations below") << Edits{{1001, "20"}} << 1001 << "N. Observation: please enter an integer from 50 to 1000000.";
    QTest::newRow("observations above") << Edits{{1001, "1000001"}} << 1001 << "from 50 to 1000000";
    QTest::newRow("observations no number") << Edits{{1001, "4x"}} << 1001 << "from 50 to 1000000";
    QTest::newRow("order before regimes") << Edits{{1003, "21"}, {1002, "5"}} << 1003 << "Max Order AR";
    QTest::newRow("regimes") << Edits{{1002, "-1"}} << 1002 << "from 0 to 4";
    QTest::newRow("min obs") << Edits{{1012, "201"}} << 1012 << "from 20 to 200";
    QTest::newRow("thresholds count no integer") << Edits{{1027, "1.5"}} << 1027 << "Number of Threshold: please enter an integer.";
    QTest::newRow("threshold no number") << Edits{{1029, "1,5"}, {1043, "0"}} << 1029 << "Threshold 2: please enter a number.";
    QTest::newRow("autocorrelations before predictions") << Edits{{1043, "25"}, {1044, "101"}} << 1043 << "from 1 to 24";
    QTest::newRow("predictions") << Edits{{1044, "-1"}} << 1044 << "N.Prediction: please enter an integer from 0 to 100000.";
}

// The first refused field in reading order is named, focused and selected; the dialog stays
// open and keeps its values.
void ParameterDialogs::model_refusals() {
    QFETCH(Edits, edits);
    QFETCH(int, refused);
    QFETCH(QString, says);

    // With typed thresholds, so that every field is read.
    ModelParameters opening = model_opening_values();
    opening.select_model = 0;
    CModelloDlg dlg(nullptr);
    dlg.set_values(opening);
    const auto a = press_ok(dlg, edits);
    QVERIFY(!a.closed);
    QCOMPARE(a.refusals.size(), 1);
    QVERIFY2(a.refusals[0].contains(says), qPrintable(a.refusals[0]));
    QCOMPARE(a.focus, dlg.control(refused));
    QVERIFY(edit_of(dlg.control(refused))->hasSelectedText());
    QCOMPARE(dlg.values(), opening);
}

void ParameterDialogs::ga_refusals_data() {
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("says");

    QTest::newRow("chromosomes before crossover") << Edits{{1009, "0"}, {1005, "2"}} << 1009 << "N. Chromosome: please enter an integer from 1 to 300.";
    QTest::newRow("chromosomes above") << Edits{{1009, "301"}} << 1009 << "from 1 to 300";
    QTest::newRow("iterations") << Edits{{1008, "5001"}} << 1008 << "from 0 to 5000";
    QTest::newRow("crossover") << Edits{{1005, "2"}} << 1005 << "Probability of Crossover: please enter a number from 0 to 1.";
    QTest::newRow("mutation just above") << Edits{{1006, "1.0001"}} << 1006 << "Probability of Mutation";
    QTest::newRow("mutation below") << Edits{{1006, "-0.1"}} << 1006 << "Probability of Mutation";
    QTest::newRow("selection not finite") << Edits{{1007, "nan"}} << 1007 << "Probability of Selection";
    QTest::newRow("adjusting constant") << Edits{{1010, "0"}} << 1010 << "from 1 to 1000";
}

void ParameterDialogs::ga_refusals() {
    QFETCH(Edits, edits);
    QFETCH(int, refused);
    QFETCH(QString, says);

    CAlgoritmoGeneticoDlg dlg(nullptr);
    dlg.set_values(ga_opening_values());
    const auto a = press_ok(dlg, edits);
    QVERIFY(!a.closed);
    QCOMPARE(a.refusals.size(), 1);
    QVERIFY2(a.refusals[0].contains(says), qPrintable(a.refusals[0]));
    QCOMPARE(a.focus, dlg.control(refused));
    QCOMPARE(dlg.values(), ga_opening_values());
}

// Range ends are accepted, unranged fields take any value, radio groups give their setting.
void ParameterDialogs::accepted_values_reach_the_record() {
    {
        CModelloDlg dlg(nullptr);
        dlg.set_values(model_opening_values());
        const auto a = press_ok(dlg, {});
        QVERIFY(a.closed);
        QCOMPARE(dlg.values(), model_opening_values());
    }
    {
        CModelloDlg dlg(nullptr);
        dlg.set_values(model_opening_values());
        dlg.show();
        click(dlg, 1025);  // "Yes": user thresholds
        click(dlg, 1031);  // "Remove Mean"
        const auto a = press_ok(dlg,
                                {{1004, "10"}, {1001, "50"}, {1003, "20"}, {1002, "0"}, {1012, "200"},
                                 {1027, "-5"}, {1028, "-1e3"}, {1029, " 2.5 "}, {1030, "0.125"},
                                 {1013, " my series.txt "}, {1043, "24"}, {1044, "0"}});
        QVERIFY2(a.closed, qPrintable(a.refusals.join('\n')));
        ModelParameters want = model_opening_values();
        want.delay = 10;
        want.n_observations = 50;
        want.max_ar_order = 20;
        want.max_regimes = 0;
        want.min_obs = 200;
        want.n_thresholds = -5;
        want.select_model = 0;
        want.user_thresholds = {-1000.0, 2.5, 0.125};
        want.course_file = " my series.txt ";
        want.constant_option = -1;
        want.n_autocorrelations = 24;
        want.n_predictions = 0;
        QCOMPARE(dlg.values(), want);
    }
    {
        CModelloDlg dlg(nullptr);
        dlg.set_values(model_opening_values());
        dlg.show();
        click(dlg, 1033);  // "Unique Constant"
        click(dlg, 1);
        QCOMPARE(dlg.values().constant_option, 1);
        QCOMPARE(dlg.values().select_model, 1);
    }
    for (const QString& p : {QStringLiteral("1.0"), QStringLiteral("0.0")}) {
        CAlgoritmoGeneticoDlg dlg(nullptr);
        dlg.set_values(ga_opening_values());
        dlg.show();
        click(dlg, 1045);  // "Absolute"
        click(dlg, 1034);  // "MSE"
        const auto a = press_ok(dlg,
                                {{1009, "1"}, {1008, "0"}, {1005, p}, {1006, p}, {1007, p}, {1010, "1000"}});
        QVERIFY2(a.closed, qPrintable(a.refusals.join('\n')));
        const GaParameters want{p.toDouble(), p.toDouble(), p.toDouble(), 0, 1, 1000, 0, 0, 1};
        QCOMPARE(dlg.values(), want);
    }
    {
        CAlgoritmoGeneticoDlg dlg(nullptr);
        dlg.set_values(ga_opening_values());
        dlg.show();
        click(dlg, 1039);  // Print "No"
        click(dlg, 1);
        QCOMPARE(dlg.values().print_flag, 1);
        QCOMPARE(dlg.values().criterion, 1);
        QCOMPARE(dlg.values().fitness_kind, 0);
    }
}

// OK installs the whole record and counts; Cancel leaves the settings in force as they were (even
// after edits or a refused OK). The first opening shows the opening values, later ones the
// settings in force.
void ParameterDialogs::ok_installs_and_cancel_keeps_the_settings() {
    CGorvaDlg main;
    auto& s = main.context().settings;

    // Cancel on the first opening: the run still takes the first-run values (selection 0.9).
    on_next_modal([](QDialog& d) {
        set_text(d, 1001, "800");
        click(d, 1025);
        click(d, 2);
    });
    main.open_model_dialog();
    on_next_modal([](QDialog& d) {
        set_text(d, 1009, "7");
        click(d, 2);
    });
    main.open_ga_dialog();
    QCOMPARE(s.model_set, 0);
    QCOMPARE(s.ga_set, 0);
    Settings effective = s;
    effective.apply_first_run_rule();
    QCOMPARE(effective.ga.p_selection, 0.9);
    QCOMPARE(effective.model.n_observations, 450);

    // OK: the lynx set-up is installed.
    on_next_modal([](QDialog& d) {
        set_text(d, 1013, "LynxCanadian.txt");
        set_text(d, 1001, "100");
        set_text(d, 1044, "14");
        click(d, 1);
    });
    main.open_model_dialog();
    QCOMPARE(s.model.course_file, std::string("LynxCanadian.txt"));
    QCOMPARE(s.model.n_observations, 100);
    QCOMPARE(s.model_set, 1);
    const ModelParameters lynx = s.model;

    // Opening again shows it; Cancel after edits, and after a refused OK, keeps it.
    QString shown_file, shown_n;
    on_next_modal([&](QDialog& d) {
        shown_file = text_of(d, 1013);
        shown_n = text_of(d, 1001);
        set_text(d, 1013, "ExchangeRate.txt");
        set_text(d, 1001, "450");
        click(d, 1026);
        click(d, 2);
    });
    main.open_model_dialog();
    QCOMPARE(shown_file, QStringLiteral("LynxCanadian.txt"));
    QCOMPARE(shown_n, QStringLiteral("100"));
    QCOMPARE(s.model, lynx);
    QCOMPARE(s.model_set, 1);
    on_next_modal([](QDialog& d) {
        set_text(d, 1004, "7");
        set_text(d, 1001, "20");
        static_cast<ParameterDialog<ModelParameters>&>(d).refusal_box = [](const QString&) {};
        click(d, 1);
        click(d, 2);
    });
    main.open_model_dialog();
    QCOMPARE(s.model, lynx);

    // The same for the GA dialog: OK installs, the next opening shows it, Cancel keeps it.
    on_next_modal([](QDialog& d) {
        set_text(d, 1009, "7");
        click(d, 1034);
        click(d, 1);
    });
    main.open_ga_dialog();
    QCOMPARE(s.ga.n_chromosomes, 7);
    QCOMPARE(s.ga.fitness_kind, 1);
    QCOMPARE(s.ga.p_selection, 0.9);  // the value in force, confirmed
    QCOMPARE(s.ga_set, 1);
    const GaParameters ga = s.ga;
    QString shown_chromosomes;
    bool shown_mse = false;
    on_next_modal([&](QDialog& d) {
        shown_chromosomes = text_of(d, 1009);
        shown_mse = checked(d, 1034);
        set_text(d, 1009, "30");
        click(d, 1046);
        click(d, 2);
    });
    main.open_ga_dialog();
    QCOMPARE(shown_chromosomes, QStringLiteral("7"));
    QVERIFY(shown_mse);
    QCOMPARE(s.ga, ga);
    QCOMPARE(s.ga_set, 1);
}

// Number of Threshold and the three thresholds (with their labels) are enabled exactly while
// "Select Model" is "Yes", following the buttons and the values set.
void ParameterDialogs::threshold_fields_follow_select_model() {
    CModelloDlg dlg(nullptr);
    dlg.show();
    const auto enabled = [&dlg] {
        int on = 0;
        for (int id : CModelloDlg::kThresholdIds) {
            QWidget* edit = dlg.control(id);
            for (auto* label : dlg.findChildren<QLabel*>())
                if (label->buddy() == edit && label->isEnabled() != edit->isEnabled()) return -1;
            on += edit->isEnabled() ? 1 : 0;
        }
        return on;
    };
    QCOMPARE(enabled(), 0);  // "No"
    click(dlg, 1025);
    QCOMPARE(enabled(), 4);
    click(dlg, CModelloDlg::kExhaustiveId);
    QCOMPARE(enabled(), 0);
    ModelParameters m = model_opening_values();
    m.select_model = 0;
    dlg.set_values(m);
    QCOMPARE(enabled(), 4);
    m.select_model = 1;
    dlg.set_values(m);
    QCOMPARE(enabled(), 0);
    QVERIFY(dlg.control(1001)->isEnabled());  // the others stay

    // A disabled field is not read: OK keeps the value the dialog holds.
    m.n_thresholds = 2;
    dlg.set_values(m);
    set_text(dlg, 1027, "junk");
    QStringList refusals;
    dlg.refusal_box = [&refusals](const QString& text) { refusals << text; };
    click(dlg, 1);
    QVERIFY(refusals.isEmpty());
    QCOMPARE(dlg.values().n_thresholds, 2);
}

// The seed: empty means the clock; an integer is kept and shown on the next opening; anything
// else is refused with the focus on the field.
void ParameterDialogs::seed_field() {
    struct Case {
        QString typed;
        bool taken;
        std::optional<std::int64_t> seed;
    };
    const Case cases[] = {
        {"", true, std::nullopt},
        {" 1734567890 ", true, 1734567890},
        {"-5", true, -5},
        {"12ab", false, std::nullopt},
        {"1.5", false, std::nullopt},
        {"99999999999999999999", false, std::nullopt},
    };
    for (const Case& c : cases) {
        CAlgoritmoGeneticoDlg dlg(nullptr);
        dlg.set_values(ga_opening_values());
        const Attempt a = press_ok(dlg, {{CAlgoritmoGeneticoDlg::kSeedId, c.typed}});
        QVERIFY2(a.closed == c.taken, qPrintable(c.typed));
        if (c.taken) {
            QCOMPARE(dlg.seed(), c.seed);
        } else {
            QCOMPARE(a.refusals.size(), 1);
            QVERIFY(a.refusals.front().startsWith("Seed:"));
            QCOMPARE(a.focus, dlg.control(CAlgoritmoGeneticoDlg::kSeedId));
        }
    }

    // Through the main window: the seed becomes the clock reading, and blank gives the clock back.
    CGorvaDlg main;
    main.context().clock = [] { return std::int64_t{1}; };
    on_next_modal([](QDialog& d) {
        set_text(d, CAlgoritmoGeneticoDlg::kSeedId, "77");
        click(d, 1);
    });
    main.open_ga_dialog();
    QCOMPARE(main.context().clock(), std::int64_t{77});
    QString shown;
    on_next_modal([&](QDialog& d) {
        shown = text_of(d, CAlgoritmoGeneticoDlg::kSeedId);
        set_text(d, CAlgoritmoGeneticoDlg::kSeedId, "");
        click(d, 2);  // Cancel keeps the seed
    });
    main.open_ga_dialog();
    QCOMPARE(shown, QStringLiteral("77"));
    QCOMPARE(main.context().clock(), std::int64_t{77});
    on_next_modal([](QDialog& d) {
        set_text(d, CAlgoritmoGeneticoDlg::kSeedId, "");
        click(d, 1);
    });
    main.open_ga_dialog();
    QVERIFY(std::abs(main.context().clock() - system_clock_seconds()) <= 2);
}

// Every field and choice of both dialogs explains itself in a tooltip (the labels as well).
void ParameterDialogs::every_field_has_a_tooltip() {
    CModelloDlg model(nullptr);
    CAlgoritmoGeneticoDlg ga(nullptr);
    for (QDialog* d : {static_cast<QDialog*>(&model), static_cast<QDialog*>(&ga)}) {
        for (auto* e : d->findChildren<QLineEdit*>()) QVERIFY2(!e->toolTip().isEmpty(), qPrintable(e->objectName()));
        for (auto* b : d->findChildren<QRadioButton*>()) QVERIFY2(!b->toolTip().isEmpty(), qPrintable(b->text()));
        for (auto* l : d->findChildren<QLabel*>())
            if (l->buddy()) QCOMPARE(l->toolTip(), l->buddy()->toolTip());
    }
}

// "Choose up to" beside Delay Parameter: empty keeps the one delay, 1 to 10 makes the run choose
// among the delays up to it; anything else is refused there. The main window hands it to the run.
void ParameterDialogs::delay_up_to_field() {
    struct Case {
        QString typed;
        bool taken;
        std::optional<int> up_to;
    };
    const Case cases[] = {{"", true, std::nullopt}, {"3", true, 3}, {"10", true, 10},
                          {"0", false, std::nullopt}, {"11", false, std::nullopt}, {"2.5", false, std::nullopt}};
    for (const Case& c : cases) {
        CModelloDlg dlg(nullptr);
        dlg.set_values(model_opening_values());
        const Attempt a = press_ok(dlg, {{CModelloDlg::kDelayUpToId, c.typed}});
        QVERIFY2(a.closed == c.taken, qPrintable(c.typed));
        if (c.taken) {
            QCOMPARE(dlg.delay_up_to(), c.up_to);
        } else {
            QCOMPARE(a.refusals.size(), 1);
            QVERIFY(a.refusals.front().startsWith("Choose up to:"));
            QCOMPARE(a.focus, dlg.control(CModelloDlg::kDelayUpToId));
        }
    }

    CGorvaDlg main;
    on_next_modal([](QDialog& d) {
        set_text(d, CModelloDlg::kDelayUpToId, "4");
        click(d, 1);
    });
    main.open_model_dialog();
    QCOMPARE(main.context().select_delay_up_to, 4);
    QString shown;
    on_next_modal([&](QDialog& d) {
        shown = text_of(d, CModelloDlg::kDelayUpToId);
        set_text(d, CModelloDlg::kDelayUpToId, "");
        click(d, 1);
    });
    main.open_model_dialog();
    QCOMPARE(shown, QStringLiteral("4"));
    QCOMPARE(main.context().select_delay_up_to, 0);
}

// "Refine the result" in Select Model: unchecked at first; the main window hands it to the run and
// shows it again the next time, and Cancel keeps what was in force.
void ParameterDialogs::refine_check_box() {
    CGorvaDlg main;
    QVERIFY(!main.context().refine);
    bool shown = true;
    on_next_modal([&](QDialog& d) {
        auto* box = qobject_cast<QAbstractButton*>(d.findChild<QWidget*>(QStringLiteral("c%1").arg(CModelloDlg::kRefineId)));
        QVERIFY(box);
        QVERIFY(!box->toolTip().isEmpty());
        shown = box->isChecked();
        box->setChecked(true);
        click(d, 1);
    });
    main.open_model_dialog();
    QVERIFY(!shown);
    QVERIFY(main.context().refine);
    on_next_modal([&](QDialog& d) {
        auto* box = qobject_cast<QAbstractButton*>(d.findChild<QWidget*>(QStringLiteral("c%1").arg(CModelloDlg::kRefineId)));
        shown = box->isChecked();
        box->setChecked(false);
        click(d, 2);
    });
    main.open_model_dialog();
    QVERIFY(shown);
    QVERIFY(main.context().refine);
}

QTEST_MAIN(ParameterDialogs)
#include "test_parameter_dialogs.moc"
