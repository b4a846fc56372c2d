#pragma once

// The charts window's "Model selection" tab: for the model shown, the table of every regime count
// at its exact optimum refitted at every order (SSR, the reference's AIC and fitness, AIC, BIC and
// HQ counting each threshold), and on request the sequential regime tests, as gorva-batch
// --model-selection and --regime-tests compute them. The page shows them; its task (the window's
// worker task of that statistic: "Compute table", progress and Cancel) computes them. The table's
// cells can be selected and copied (Ctrl+C); "Copy table" copies the section's text.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "model/regime_test_result.hpp"
#include "model/selection_criteria.hpp"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace gorva::ui {

class StatisticTask;

class SelectionPage final : public QWidget {
public:
    explicit SelectionPage(QWidget* parent = nullptr);

    // A model is shown: the page can compute (until then "Compute table" is off); nothing shown.
    void set_model();
    // The table and the tests to show (none: an empty page).
    void show_results(const std::optional<SelectionTable>& selection, const std::optional<RegimeTests>& tests);
    // The regime tests started from now on: robust (HC3 Wald, wild bootstrap) or not; the box says which.
    void set_robust(bool robust);
    bool robust() const { return robust_; }
    // The replications of the regime tests asked for; none without them.
    std::optional<int> regime_test_replications() const;

    StatisticTask* task() const { return task_; }
    QPushButton* compute_button() const;
    QCheckBox* regime_tests_box() const { return with_tests_; }
    QSpinBox* replications_field() const { return replications_; }
    QPushButton* cancel_button() const;
    QProgressBar* progress() const;
    QLabel* status() const;
    QTableWidget* table() const { return table_; }
    bool running() const;
    const std::optional<SelectionTable>& selection() const { return selection_; }
    const std::optional<RegimeTests>& tests() const { return tests_; }
    // The section's text as the report and gorva-batch print it; empty before a computation.
    QString text() const;

    // Told when "Copy table" copied the table.
    std::function<void()> copied;

private:
    void set_running_look(bool running);
    void copy_selected_cells() const;

    QCheckBox* with_tests_ = nullptr;
    QSpinBox* replications_ = nullptr;
    StatisticTask* task_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;

    bool has_model_ = false;
    bool robust_ = false;
    std::optional<SelectionTable> selection_;
    std::optional<RegimeTests> tests_;
};

}  // namespace gorva::ui
