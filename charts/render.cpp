#include "charts/render.hpp"

#include <QBuffer>
#include <QChart>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSvgGenerator>

#include <cmath>
#include <memory>

#include "charts/charts.hpp"
#include "report/files.hpp"

namespace gorva::charts {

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
        if (own_) own_->removeItem(chart_);
    }
    SceneFor(const SceneFor&) = delete;
    SceneFor& operator=(const SceneFor&) = delete;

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

std::optional<QByteArray> render_chart(QChart* chart, QSize size, PictureFormat format, double pixel_ratio) {
    if (!chart || size.isEmpty() || !(pixel_ratio > 0.0)) return std::nullopt;
    SceneFor hold(chart);
    const QRectF geometry = chart->geometry();
    chart->setGeometry(QRectF(geometry.topLeft(), QSizeF(size)));
    struct Restore {
        QChart* chart;
        QRectF geometry;
        ~Restore() { chart->setGeometry(geometry); }
    } restore{chart, geometry};
    const double dpi = screen_dpi();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    if (format == PictureFormat::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setResolution(static_cast<int>(std::lround(dpi)));
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(chart->title());
        QPainter painter;
        if (!painter.begin(&svg)) return std::nullopt;
        paint(chart, painter, size);
        if (!painter.end()) return std::nullopt;
    } else {
        const QSize pixels(static_cast<int>(std::lround(size.width() * pixel_ratio)),
                           static_cast<int>(std::lround(size.height() * pixel_ratio)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return std::nullopt;
        image.setDevicePixelRatio(pixel_ratio);
        // Fonts in points resolve to the pixels they have on screen.
        const int dots_per_meter = static_cast<int>(std::lround(dpi / 0.0254));
        image.setDotsPerMeterX(dots_per_meter);
        image.setDotsPerMeterY(dots_per_meter);
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(chart, painter, size);
        painter.end();
        if (!image.save(&buffer, "PNG")) return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> save_chart(QChart* chart, QSize size, const QString& path, double pixel_ratio) {
    const bool svg = QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;
    const std::optional<QByteArray> bytes = render_chart(chart, size, svg ? PictureFormat::Svg : PictureFormat::Png, pixel_ratio);
    if (!bytes) return std::string("the chart could not be drawn");
    const std::filesystem::path target(path.toStdString());
    const ResultFile file{target, bytes->toStdString()};
    const Replacement done = replace_files(std::span(&file, 1), target.parent_path());
    return done.failure;
}

std::optional<std::vector<Picture>> render_all(const PublishedModel& m, const Forecast* forecast) {
    ChartSettings s = chart_settings(m);
    if (forecast) {
        s.forecast = forecast_band(*forecast);
        s.last_values = forecast_window(forecast->horizon);
    }
    std::vector<Picture> pictures;
    for (const ChartKind& kind : chart_kinds()) {
        std::unique_ptr<QChart> chart(kind.make(m, s));
        for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Svg}) {
            const std::optional<QByteArray> bytes = render_chart(chart.get(), kChartExportSize, format);
            if (!bytes) return std::nullopt;
            pictures.push_back({std::string(kind.file) + (format == PictureFormat::Png ? ".png" : ".svg"), bytes->toStdString()});
        }
    }
    return pictures;
}

}  // namespace gorva::charts
