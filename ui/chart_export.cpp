/*
 * Draws charts into PNG or SVG files without showing a widget. A batch export makes each kind of
 * chart from a model in turn and hands it to the single-chart renderer, which puts the chart in a
 * scene, resizes it, paints the scene onto an image or an SVG generator and commits the file. The
 * chart's size and scene are put back by destructors, so early returns restore them too. A Qt
 * application must exist before a chart is made: the batch export sees to that itself, while the
 * renderer relies on its caller.
 */
#include "ui/chart_export.hpp"

#include <QApplication>
#include <QChart>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "ui/charts.hpp"

namespace gorva::ui {

namespace {

// Keeps a chart in a scene for the time it is drawn: its own scene when it has one, else a
// scene of ours that gives the chart back when it goes.
class SceneFor {
public:
    explicit SceneFor(QChart* chart) : chart_(chart) {
        if (!chart->scene()) {
            own_ = std::make_unique<QGraphicsScene>();
            own_->addItem(chart);
        }
    }
    ~SceneFor() {
        // Hands the chart back to the caller, who still owns it; the scene would otherwise delete
        // it as one of its items.
        if (own_) own_->removeItem(chart_);
    }
    SceneFor(const SceneFor&) = delete;
    SceneFor& operator=(const SceneFor&) = delete;
    QGraphicsScene* scene() const { return chart_->scene(); }

private:
    QChart* chart_;
    std::unique_ptr<QGraphicsScene> own_;
};

// Draws the chart's rectangle onto the painter's 0..size.
void paint(QChart* chart, QPainter& painter, QSize size) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF source = chart->mapRectToScene(QRectF(QPointF(0, 0), chart->size()));
    chart->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), source, Qt::IgnoreAspectRatio);
}

}  // namespace

double screen_dpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

bool render_chart(QChart* chart, QSize size, const QString& path, double pixel_ratio) {
    // Written as a negated comparison so that a NaN ratio is refused as well.
    if (!chart || size.isEmpty() || !(pixel_ratio > 0.0)) return false;
    SceneFor hold(chart);
    const QRectF geometry = chart->geometry();
    chart->setGeometry(QRectF(geometry.topLeft(), QSizeF(size)));
    // Declared after `hold`, hence destroyed first: the geometry goes back while the chart is
    // still in its scene.
    struct Restore {
        QChart* chart;
        QRectF geometry;
        ~Restore() { chart->setGeometry(geometry); }
    } restore{chart, geometry};
    const double dpi = screen_dpi();

    QSaveFile file(path);
    // Output goes to a temporary file until commit(), so each return before that leaves an
    // existing file at `path` untouched.
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setResolution(static_cast<int>(std::lround(dpi)));
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(chart->title());
        QPainter painter;
        if (!painter.begin(&svg)) return false;
        paint(chart, painter, size);
        // The generator writes its document out when painting ends, so this must come before the
        // commit.
        if (!painter.end()) return false;
    } else {
        // A 960 by 600 chart at ratio 2 becomes 1920 by 1200 pixels.
        const QSize pixels(static_cast<int>(std::lround(size.width() * pixel_ratio)),
                           static_cast<int>(std::lround(size.height() * pixel_ratio)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // Lets the painter keep working in logical units, which is why paint() gets `size` here
        // and not `pixels`.
        image.setDevicePixelRatio(pixel_ratio);
        // Fonts in points resolve to the pixels they have on screen.
        const int dots_per_meter = static_cast<int>(std::lround(dpi / 0.0254));
        // At 96 dots per inch this is 96 / 0.0254 = 3779.5, rounded to 3780.
        image.setDotsPerMeterX(dots_per_meter);
        image.setDotsPerMeterY(dots_per_meter);
        // A new QImage holds uninitialized pixels.
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(chart, painter, size);
        painter.end();
        if (!image.save(&file, "PNG")) return false;
    }
    return file.commit();
}

// A horizon of 12 gives 50 (4 * 12 = 48 is below the floor), one of 13 gives 52.
int forecast_window(int horizon) { return std::max(50, 4 * horizon); }

std::optional<std::string> write_chart_files(const PublishedModel& m, const std::string& dir,
                                             const Forecast* forecast) {
    // No display is needed: the offscreen platform, unless the caller chose one.
    int argc = 1;  // outlives the application, as Qt asks
    char name[] = "gorva-batch";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    const QDir folder(QString::fromStdString(dir));
    if (!folder.exists()) return "--charts: " + dir + " is not a folder";
    const ChartSettings s = chart_settings(m);
    for (const ChartKind& kind : chart_kinds()) {
        std::unique_ptr<QChart> chart(kind.make(m, s));
        // Compares addresses, which works because chart_kinds() returns the same static table on
        // each call; its first entry must stay the series chart.
        if (forecast && &kind == &chart_kinds().front()) {
            const ForecastBand band = forecast_band(*forecast);
            chart.reset(series_chart(m, s, &band));
            const int T = static_cast<int>(m.series.size());
            const int t_end = T - 1 + static_cast<int>(forecast->steps.size());
            // With 200 values and 10 steps at horizon 10 the window is t = 150 to 209.
            show_t_range(chart.get(), std::max(0, T - forecast_window(forecast->horizon)), std::max(1, t_end));
        }
        for (const char* ending : {".png", ".svg"}) {
            const QString path = folder.filePath(QString::fromLatin1(kind.file) + QString::fromLatin1(ending));
            // The first failure ends the export; files written before it stay.
            if (!render_chart(chart.get(), kChartExportSize, path)) return "chart not written: " + path.toStdString();
        }
    }
    return std::nullopt;
}

}  // namespace gorva::ui
