#pragma once

// The charts window's "Model selection" tab: for the model shown, the table of every regime count
// at its exact optimum refitted at every order (SSR, the reference's AIC and fitness, AIC, BIC and
// HQ counting each threshold), and on request the sequential regime tests, computed on a worker
// thread with a progress bar and Cancel, as gorva-batch --model-selection and --regime-tests do.
// The table's cells can be selected and copied (Ctrl+C); "Copy table" copies the section's text.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/published.hpp"
#include "model/regime_test_result.hpp"
#include "model/selection_criteria.hpp"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace gorva::ui {

class SelectionPage final : public QWidget {
public:
    explicit SelectionPage(QWidget* parent = nullptr);
    // Cancels a computation that still runs and waits for its thread.
    ~SelectionPage() override;
    SelectionPage(const SelectionPage&) = delete;
    SelectionPage& operator=(const SelectionPage&) = delete;

    // The model the table is made for, with the seed of the regime tests' bootstrap; what was
    // computed for the model before is dropped (a computation still running is cancelled).
    void set_model(const PublishedModel& model, std::uint64_t seed);
    // The regime tests started from now on: robust (HC3 Wald, wild bootstrap) or not; the box says which.
    void set_robust(bool robust);
    bool robust() const { return robust_; }

    QPushButton* compute_button() const { return compute_; }
    QCheckBox* regime_tests_box() const { return with_tests_; }
    QSpinBox* replications_field() const { return replications_; }
    QPushButton* cancel_button() const { return cancel_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* status() const { return status_; }
    QTableWidget* table() const { return table_; }
    bool running() const { return job_ != nullptr; }
    const std::optional<SelectionTable>& selection() const { return selection_; }
    const std::optional<RegimeTests>& tests() const { return tests_; }
    // The section's text as the report and gorva-batch print it; empty before a computation.
    QString text() const;

    // Told when a table (and the tests, when asked) has been computed, and when "Copy table" copied it.
    std::function<void()> computed;
    std::function<void()> copied;

private:
    struct Job;

    void start();
    void poll();
    void stop_job();
    void set_running_look(bool running);
    void show_results();
    void copy_selected_cells() const;

    QCheckBox* with_tests_ = nullptr;
    QSpinBox* replications_ = nullptr;
    QPushButton* compute_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QTimer* poll_ = nullptr;

    std::optional<PublishedModel> model_;
    std::uint64_t seed_ = 0;
    bool robust_ = false;
    std::unique_ptr<Job> job_;
    std::optional<SelectionTable> selection_;
    std::optional<RegimeTests> tests_;
};

}  // namespace gorva::ui
