#pragma once

// Whole pictures of charts, the same for the charts window's Save and for gorva-batch --charts.

#include <QSize>
#include <QString>

#include <optional>
#include <string>

#include "model/forecast.hpp"
#include "model/published.hpp"

class QChart;

namespace gorva::ui {

// Writes `chart` at `size` (logical pixels) to `path`: SVG when the name ends in ".svg" (any
// case), else PNG with `pixel_ratio` pixels per logical pixel. The chart is drawn from its scene,
// never from a widget, so that the picture holds the whole chart whatever the screen's device
// pixel ratio; text keeps its size on screen (the SVG's resolution and the PNG's dots per inch are
// the screen's logical ones). The chart gets `size` while it is drawn and its geometry back after.
// The file is replaced whole; false when it cannot be written.
bool render_chart(QChart* chart, QSize size, const QString& path, double pixel_ratio = 2.0);

// The logical dots per inch text is laid out with on screen (96 without a screen).
double screen_dpi();

// Every chart of `m` as PNG and SVG in `dir`, named after its tab (series.png, series.svg, ...),
// at the size the charts window saves a hidden chart at; with a forecast, the series chart draws
// its fan and shows the values just before it. Starts an offscreen Qt application for the time it
// takes when there is none (the platform is the caller's QT_QPA_PLATFORM when set). The reason
// when a file cannot be written.
std::optional<std::string> write_chart_files(const PublishedModel& m, const std::string& dir,
                                             const Forecast* forecast = nullptr);

// How many values the series chart shows before a forecast of `horizon` steps: at least 50 and
// four times the horizon, so that the fan is not a sliver at the end of a long series.
int forecast_window(int horizon);

inline constexpr QSize kChartExportSize(960, 600);

}  // namespace gorva::ui
