/*
 * Lets the user edit the search parameters and an optional seed. The parameters pass through the
 * base dialog's set_values, while the seed has its own text field, which accept_more parses. No
 * seed is a valid state, held as an empty optional and shown as an empty field. set_seed writes
 * the stored value and the field together, so the two agree until the user types.
 */
#include "ui/algoritmo_genetico_dlg.hpp"

#include <QAbstractButton>
#include <QLineEdit>

namespace gorva::ui {

namespace {

// Layout 130, and the seed of the search below it. Field rows take their label from the settings
// table; the last text of a row is its tooltip. Ids 1032 and 1034 are also
// used by the model dialog, for other buttons.
constexpr Row kRows[] = {
    {Ctl::DefaultButton, 1, "OK", {303, 7, 50, 14}},
    {Ctl::Button, 2, "Cancel", {303, 24, 50, 14}},
    {Ctl::Field, 1005, {}, {13, 15, 81, 16}, {108, 15, 44, 21}, "Share of the population paired for crossover in each generation (0 to 1)"},
    {Ctl::Field, 1006, {}, {13, 77, 78, 19}, {108, 79, 44, 21}, "Chance that a single gene flips in each generation (0 to 1)"},
    {Ctl::Field, 1007, {}, {13, 47, 78, 16}, {108, 47, 44, 21}, "Chance that the better of a pair of chromosomes replaces the worse (0 to 1)"},
    {Ctl::Field, 1008, {}, {166, 14, 49, 18}, {237, 15, 44, 21}, "Number of the last generation: generations 0 to this one are scored (0 to 5000)"},
    {Ctl::Field, 1009, {}, {166, 47, 65, 19}, {238, 47, 44, 21}, "Number of chromosomes (candidate models) in each generation (1 to 300)"},
    {Ctl::Field, 1010, {}, {166, 73, 67, 18}, {237, 79, 44, 21}, "Divisor of the normalised AIC in the AIC fitness (1 to 1000)"},
    {Ctl::GroupBox, 0, "Print", {13, 108, 76, 42}},
    {Ctl::RadioFirst, 1038, "Yes", {19, 124, 25, 10}, {}, "Write the residuals and the one-step predictions of the model to files"},
    {Ctl::Radio, 1039, "No", {61, 124, 25, 10}, {}, "Do not write the residuals and one-step predictions files"},
    {Ctl::GroupBox, 0, "Criter", {110, 108, 101, 42}},
    {Ctl::RadioFirst, 1045, "Absolute", {117, 124, 43, 10}, {}, "Try every autoregressive order up to the largest"},
    {Ctl::Radio, 1032, "Relative", {167, 124, 39, 10}, {}, "Stop trying orders at the first one whose AIC is not lower than the best so far"},
    {Ctl::GroupBox, 0, "Fitness", {234, 108, 101, 42}},
    {Ctl::RadioFirst, 1046, "AIC", {247, 124, 27, 10}, {}, "Score a candidate model by its AIC"},
    {Ctl::Radio, 1034, "MSE", {297, 124, 31, 8}, {}, "Score a candidate model by the mean squared error of its predictions of the held-out values (needs N.Prediction above 0)"},
    {Ctl::Field, CAlgoritmoGeneticoDlg::kSeedId, "Seed", {13, 157, 81, 10}, {108, 155, 90, 14},
     "The clock reading the first generation starts from, to repeat a search; empty: the clock"},
    {Ctl::Button, CAlgoritmoGeneticoDlg::kResetId, "Reset to defaults", {250, 155, 103, 14}, {},
     "Show the values a run uses when nothing was set, without a seed (OK installs them)"},
};

// The lowest rows start at 155 and are 14 high, so they end at 169, inside the height of 174.
constexpr Layout kLayout{"Parameter of Genetic Algorithm", 360, 174, kRows};

}  // namespace

CAlgoritmoGeneticoDlg::CAlgoritmoGeneticoDlg(QWidget* parent) : ParameterDialog(parent, kLayout, ga_fields()) {
    set_values(ga_starting_values());
    // The base constructor has already built the controls, so the lookup works here; the kResetId
    // row must stay a button for the cast to succeed.
    connect(qobject_cast<QAbstractButton*>(control(kResetId)), &QAbstractButton::clicked, this,
            &CAlgoritmoGeneticoDlg::reset_to_defaults);
}

// Takes the values from a temporary Settings put through the first-run rule, so the reset changes
// only what this dialog holds.
void CAlgoritmoGeneticoDlg::reset_to_defaults() {
    Settings fresh;
    fresh.apply_first_run_rule();
    set_values(fresh.ga);
    set_seed(std::nullopt);
}

QLineEdit* CAlgoritmoGeneticoDlg::seed_edit() const { return qobject_cast<QLineEdit*>(control(kSeedId)); }

void CAlgoritmoGeneticoDlg::set_seed(std::optional<std::int64_t> seed) {
    seed_ = seed;
    seed_edit()->setText(seed ? QString::number(*seed) : QString());
}

// Blanks around the text are dropped, so " 42 " gives 42. Only an empty field means no seed; 0 and
// negative numbers are seeds like others. A refusal leaves seed_ as it was.
bool CAlgoritmoGeneticoDlg::accept_more() {
    const QString text = seed_edit()->text().trimmed();
    if (text.isEmpty()) {
        seed_.reset();
        return true;
    }
    // A failed conversion also returns 0, so only ok tells it from a typed 0. It is false for 1.5
    // and for numbers beyond 64 bits.
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) {
        refuse(seed_edit(), QStringLiteral("Seed: please enter an integer, or leave it empty to use the clock."));
        return false;
    }
    seed_ = static_cast<std::int64_t>(v);
    return true;
}

}  // namespace gorva::ui
