#pragma once

// Whole pictures of charts, the same for the charts window's Save and for the chart helper.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "charts/chart_input.hpp"
#include "model/forecast.hpp"
#include "model/published.hpp"

class QChart;
class QImage;

namespace gorva::charts {

enum class PictureFormat { Png, Svg };

// `chart` drawn at `size` (logical pixels): SVG, or PNG with `pixel_ratio` pixels per logical
// pixel. The chart is drawn from its scene, never from a widget, so that the picture holds the
// whole chart whatever the screen's device pixel ratio; text keeps its size on screen (the SVG's
// resolution and the PNG's dots per inch are the screen's logical ones). The chart gets `size`
// while it is drawn and its geometry back after. Nothing when it cannot be drawn.
std::optional<QByteArray> render_chart(QChart* chart, QSize size, PictureFormat format, double pixel_ratio = 2.0);

// Writes the picture to `path`: SVG when the name ends in ".svg" (any case), else PNG. The file is
// replaced whole (a temporary beside it, renamed over it; a link at the name is replaced, never
// written through). The reason when it cannot be written.
std::optional<std::string> save_chart(QChart* chart, QSize size, const QString& path, double pixel_ratio = 2.0);

// An opaque image as PNG through libpng: 8-bit RGB, its dots per meter, rows with filter NONE
// (drawn charts are large runs of one colour; the filters cost more time than they save bytes)
// at zlib level 6. Nothing when it cannot be encoded.
std::optional<QByteArray> png_bytes(const QImage& image);

// The logical dots per inch text is laid out with on screen (96 without a screen).
double screen_dpi();

// Every chart of the registry as PNG and SVG, named after its file name (series.png, ...), at the
// size the charts window saves a hidden chart at; with a forecast, the series chart draws its fan
// and shows the values just before it. Nothing when a picture cannot be drawn.
std::optional<std::vector<Picture>> render_all(const PublishedModel& m, const Forecast* forecast);

inline constexpr QSize kChartExportSize(960, 600);

}  // namespace gorva::charts
