#pragma once

// The "GORVA charts" window: one tab per chart of the last published model, each with a button
// that saves it as PNG or SVG, and a "Report" tab with the whole result as selectable text.
// Every tab is a column: a row of tools above its content, so that fields and buttons can be
// added to a tab without touching the others.
//
// Beyond the result texts: the Report tab lists the standard errors of the coefficient table; the
// Series tab's tools compute a forecast past the end of the values read and draw its fan in the
// chart; the Report tab's tools compute the linearity test, the thresholds' bootstrap intervals
// (drawn in the lag plot too) and the out-of-sample comparison with the linear AR, the Model
// selection tab the model-selection table and the regime tests. Each is one worker task with a
// progress bar and Cancel, computed by the analysis behind gorva-batch (held_analysis.hpp), and
// the report adds them as gorva-batch writes them; "Robust (HC3)" adds the HC3 standard errors and
// makes the linearity test and the regime tests robust, as gorva-batch --robust does. What draws at
// random draws from the run's statistics seed; everything computed here is dropped when another
// model is shown. The report tab and the statistics' tools are built in report_tab.cpp.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <chrono>

#include "model/published.hpp"
#include "base/settings.hpp"
#include "charts/charts.hpp"
#include "model/forecast_evaluation.hpp"
#include "model/linearity.hpp"
#include "ui/held_analysis.hpp"

class QCheckBox;
class QChart;
class QChartView;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;

namespace gorva::ui {

class SelectionPage;
class StatisticTask;

// A spin box of the window's tools: range, value and object name.
QSpinBox* spin_box(QWidget* parent, int lo, int hi, int value, const QString& name);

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
    // Cancels the statistics that still run and waits for their threads.
    ~ChartsWindow() override;
    // Cancels every statistic that runs and waits at most `limit` for them; those still running
    // then are left to end on their own. True when every one ended in time.
    bool stop_statistics(std::chrono::milliseconds limit) { return held_->stop_all(limit); }
    // The model, its statistics and their tasks.
    HeldAnalysis& analysis() const { return *held_; }
    // The statistics computed here as gorva-batch writes them (the report's last section).
    QString statistics_text() const { return held_->text(); }
    ChartsWindow(const ChartsWindow&) = delete;
    ChartsWindow& operator=(const ChartsWindow&) = delete;

    // Draws everything again from `model`, with the settings of the run that published it;
    // `statistics_seed` seeds the forecast and the linearity test.
    void show_model(const PublishedModel& model, std::uint64_t statistics_seed = 0);
    const std::optional<PublishedModel>& model() const { return held_->model(); }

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
    QPushButton* forecast_button() const;
    StatisticTask* forecast_task() const { return forecast_task_; }
    // Names the diverged paths, with the warning that the model is explosive; empty when none
    // diverged. It sits under the chart.
    QLabel* forecast_status() const { return forecast_status_; }
    // The lags of the residual checks (their two autocorrelation charts and tests).
    QSpinBox* lags_field() const { return lags_; }
    const std::optional<Forecast>& forecast() const { return held_->held().statistics.forecast; }

    // The linearity test: replications field, start button, progress, Cancel.
    QSpinBox* replications_field() const { return replications_; }
    QPushButton* linearity_button() const;
    QPushButton* cancel_button() const;
    QProgressBar* linearity_progress() const;
    QLabel* linearity_status() const;
    bool linearity_running() const;
    const std::optional<LinearityTest>& linearity() const { return held_->held().statistics.linearity; }

    // HC3 standard errors in the report; the linearity test and the regime tests in their robust
    // form from the next one started.
    QCheckBox* robust_box() const { return robust_; }

    // The thresholds' bootstrap intervals: replications field and the task; the result is the
    // shown model's inference.threshold_bootstrap. Off for a model of one regime.
    QSpinBox* bootstrap_replications_field() const { return bootstrap_replications_; }
    StatisticTask* bootstrap_task() const { return bootstrap_task_; }

    // The one-step forecasts of the held-out values against the linear AR's.
    StatisticTask* evaluation_task() const { return evaluation_task_; }
    const std::optional<ForecastEvaluation>& evaluation() const {
        return held_->held().statistics.forecast_evaluation;
    }

    // The "Model selection" tab; what it computes is added to the report.
    SelectionPage* selection_page() const { return selection_page_; }

    // Writes the model (with the forecast when one was made) as an .xlsx spreadsheet; returns
    // nothing when written, else the reason.
    std::optional<std::string> export_spreadsheet(const QString& path);

    // What the window holds that was computed here and has not left it yet ("a forecast", "a
    // linearity test result", ...): neither saved with the report, copied with "Copy all", nor (the
    // forecast) exported to a spreadsheet. Closing the program asks first while it is not empty.
    QStringList unexported() const { return held_->unexported(); }
    // The report as shown has been saved or copied whole.
    void report_exported() { held_->exported_all(); }

    // Seams for tests: where to save (empty: cancelled) and how to say that saving failed.
    std::function<QString(int index)> choose_save_path;
    std::function<QString()> choose_spreadsheet_path;
    std::function<void(const QString&)> failure_box;
    // The lines the report starts with (the run that published the model); none: the report alone.
    std::function<QString()> report_header;

private:
    void save_with_chooser(int index);
    void export_with_chooser();
    // The report tab's page and the statistics' tools (report_tab.cpp).
    void build_report_tab(QWidget* page, QVBoxLayout* column);
    QVBoxLayout* statistics_rows(QWidget* page);
    void build_forecast_row(QWidget* page, QVBoxLayout* column);
    StatisticAsk ask() const;
    // A statistic's result came (true) or went: the charts and the report that show it follow.
    void statistic_changed(StatisticKind kind, bool result);
    void show_report();
    void show_report_at(const std::string& section);
    void draw_chart(int index);
    void apply_last_values();

    HeldAnalysis* held_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<QHBoxLayout*> tools_;
    std::vector<QChartView*> views_;
    charts::ChartSettings settings_;  // with the forecast's band and the series' window
    QPlainTextEdit* report_ = nullptr;

    QSpinBox* last_values_ = nullptr;
    QSpinBox* horizon_ = nullptr;
    QSpinBox* paths_ = nullptr;
    StatisticTask* forecast_task_ = nullptr;
    QLabel* forecast_status_ = nullptr;
    QSpinBox* lags_ = nullptr;

    QSpinBox* replications_ = nullptr;
    StatisticTask* linearity_task_ = nullptr;
    QCheckBox* robust_ = nullptr;
    QSpinBox* bootstrap_replications_ = nullptr;
    StatisticTask* bootstrap_task_ = nullptr;
    StatisticTask* evaluation_task_ = nullptr;
    SelectionPage* selection_page_ = nullptr;
};

}  // namespace gorva::ui
