#pragma once

// The "GORVA charts" window: one tab per chart of the last published model, each with a button
// that saves it as PNG or SVG, and a "Report" tab with the whole result as selectable text.
// Every tab is a column: a row of tools above its content, so that fields and buttons can be
// added to a tab without touching the others.

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "model/published.hpp"
#include "base/settings.hpp"
#include "ui/charts.hpp"

class QChart;
class QChartView;
class QHBoxLayout;
class QPlainTextEdit;
class QTabWidget;

namespace gorva::ui {

class ChartsWindow final : public QWidget {
public:
    enum Tab { Series, Regimes, Coefficients, Autocorrelations, Report, TabCount };
    static constexpr int kCharts = 4;

    explicit ChartsWindow(QWidget* parent = nullptr);

    // Draws everything again from `model`, with the settings of the run that published it.
    void show_model(const PublishedModel& model, const Settings& run_settings);
    const std::optional<PublishedModel>& model() const { return model_; }

    QTabWidget* tabs() const { return tabs_; }
    QChart* chart(int index) const;
    QString report() const;
    // The row of tools above a tab's content.
    QHBoxLayout* tools(Tab tab) const { return tools_[tab]; }

    // Writes chart `index` to `path` as SVG when the name ends in ".svg" (any case), as PNG
    // otherwise; the file is replaced whole. False when it cannot be written.
    bool save_chart(int index, const QString& path) const;

    // Seams for tests: where to save (empty: cancelled) and how to say that saving failed.
    std::function<QString(int index)> choose_save_path;
    std::function<void(const QString&)> failure_box;

private:
    void save_with_chooser(int index);

    QTabWidget* tabs_ = nullptr;
    std::array<QHBoxLayout*, TabCount> tools_{};
    std::array<QChartView*, kCharts> views_{};
    QPlainTextEdit* report_ = nullptr;
    std::optional<PublishedModel> model_;
    Settings settings_;
};

}  // namespace gorva::ui
