#pragma once

// The "GORVA charts" window: one tab per chart of the last published model, each with a button
// that saves it as PNG or SVG, and a "Report" tab with the whole result as selectable text.
// Every tab is a column: a row of tools above its content, so that fields and buttons can be
// added to a tab without touching the others.
//
// Beyond the result texts: the Report tab lists the standard errors of the coefficient table; the
// Series tab's tools compute a forecast past the end of the values read and draw its fan in the
// chart (its values go to the report); the Report tab's tools run the linearity test on a worker
// thread, with a progress bar and Cancel, while the window stays live. Both draw from the run's
// statistics seed, and both are dropped when another model is shown.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "model/published.hpp"
#include "base/settings.hpp"
#include "charts/charts.hpp"
#include "model/linearity.hpp"

class QChart;
class QChartView;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace gorva::ui {

class SelectionPage;

class ChartsWindow final : public QWidget {
public:
    // The tabs: one per chart of chart_kinds(), in its order, then the report.
    static int chart_count() { return static_cast<int>(charts::chart_kinds().size()); }
    static int report_tab() { return chart_count(); }
    // After the report: the model-selection table and the regime tests.
    static int selection_tab() { return report_tab() + 1; }
    // The tab of the chart drawn by `make` (series_chart, regime_chart, ...).
    static int tab(QChart* (*make)(const PublishedModel&, const charts::ChartSettings&)) { return charts::chart_index(make); }

    explicit ChartsWindow(QWidget* parent = nullptr);
    // Cancels a linearity test that still runs and waits for its thread.
    ~ChartsWindow() override;
    ChartsWindow(const ChartsWindow&) = delete;
    ChartsWindow& operator=(const ChartsWindow&) = delete;

    // Draws everything again from `model`, with the settings of the run that published it;
    // `statistics_seed` seeds the forecast and the linearity test.
    void show_model(const PublishedModel& model, std::uint64_t statistics_seed = 0);
    const std::optional<PublishedModel>& model() const { return model_; }

    QTabWidget* tabs() const { return tabs_; }
    QChart* chart(int index) const;
    QString report() const;
    // The row of tools above a tab's content.
    QHBoxLayout* tools(int tab) const { return tools_[static_cast<std::size_t>(tab)]; }

    // Writes chart `index` to `path` as SVG when the name ends in ".svg" (any case), as PNG
    // otherwise, at the size it has on screen (960 x 600 when hidden), the whole chart; the file
    // is replaced whole. False when it cannot be written.
    bool save_chart(int index, const QString& path) const;

    // The series chart's window: the last N values read (0: all), then any forecast. The wheel
    // zooms the series chart about the pointer, a drag pans it.
    QSpinBox* last_values_field() const { return last_values_; }

    // The forecast: horizon and paths fields and the button that computes and draws it.
    QSpinBox* horizon_field() const { return horizon_; }
    QSpinBox* paths_field() const { return paths_; }
    QPushButton* forecast_button() const { return forecast_button_; }
    // Names the diverged paths, with the warning that the model is explosive; empty when none
    // diverged. It sits under the chart.
    QLabel* forecast_status() const { return forecast_status_; }
    // The lags of the residual checks (their two autocorrelation charts and tests).
    QSpinBox* lags_field() const { return lags_; }
    const std::optional<Forecast>& forecast() const { return forecast_; }

    // The linearity test: replications field, start button, progress, Cancel.
    QSpinBox* replications_field() const { return replications_; }
    QPushButton* linearity_button() const { return linearity_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QProgressBar* linearity_progress() const { return linearity_progress_; }
    QLabel* linearity_status() const { return linearity_status_; }
    bool linearity_running() const { return job_ != nullptr; }
    const std::optional<LinearityTest>& linearity() const { return linearity_; }

    // The "Model selection" tab; what it computes is added to the report.
    SelectionPage* selection_page() const { return selection_page_; }

    // Writes the model (with the forecast when one was made) as an .xlsx spreadsheet; returns
    // nothing when written, else the reason.
    std::optional<std::string> export_spreadsheet(const QString& path);

    // What the window holds that was computed here and has not left it yet ("a forecast", "a
    // linearity test result"): neither saved with the report, copied with "Copy all", nor (the
    // forecast) exported to a spreadsheet. Closing the program asks first while it is not empty.
    QStringList unexported() const;
    // The report as shown has been saved or copied whole.
    void report_exported();

    // Seams for tests: where to save (empty: cancelled) and how to say that saving failed.
    std::function<QString(int index)> choose_save_path;
    std::function<QString()> choose_spreadsheet_path;
    std::function<void(const QString&)> failure_box;
    // The lines the report starts with (the run that published the model); none: the report alone.
    std::function<QString()> report_header;

private:
    struct LinearityJob;

    void save_with_chooser(int index);
    void export_with_chooser();
    void make_forecast();
    void start_linearity_test();
    void cancel_linearity_test();
    void poll_linearity_test();
    void stop_linearity_job();
    void set_linearity_look(bool running);
    void show_report();

    QTabWidget* tabs_ = nullptr;
    std::vector<QHBoxLayout*> tools_;
    std::vector<QChartView*> views_;
    charts::ChartSettings settings_;  // with the forecast's band and the series' window
    void draw_chart(int index);
    QPlainTextEdit* report_ = nullptr;
    std::optional<PublishedModel> model_;
    std::uint64_t seed_ = 0;

    void apply_last_values();

    QSpinBox* last_values_ = nullptr;
    QSpinBox* horizon_ = nullptr;
    QSpinBox* paths_ = nullptr;
    QPushButton* forecast_button_ = nullptr;
    QLabel* forecast_status_ = nullptr;
    QSpinBox* lags_ = nullptr;
    std::optional<Forecast> forecast_;

    QSpinBox* replications_ = nullptr;
    QPushButton* linearity_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QProgressBar* linearity_progress_ = nullptr;
    QLabel* linearity_status_ = nullptr;
    QTimer* poll_ = nullptr;
    std::unique_ptr<LinearityJob> job_;
    std::optional<LinearityTest> linearity_;
    bool forecast_kept_ = true;   // the forecast shown has been exported (or there is none)
    bool linearity_kept_ = true;  // likewise the linearity test's result
    SelectionPage* selection_page_ = nullptr;
    bool selection_kept_ = true;  // likewise the model-selection table
};

}  // namespace gorva::ui
