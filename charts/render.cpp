/*
 * Turns charts into picture bytes and writes them to disk. render_chart is the hub: it makes sure
 * the chart sits in a scene, resizes it for the time of drawing, and paints it into an SVG
 * generator or into an image that png_bytes encodes through libpng. save_chart picks the format
 * from the path and hands the bytes to replace_files, while render_all takes the registered charts
 * through render_chart in both formats. Failure is an empty optional, except in save_chart, which
 * returns a reason.
 */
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

#include <png.h>

#include <csetjmp>
#include <cmath>
#include <memory>

#include "charts/charts.hpp"
#include "report/files.hpp"

namespace gorva::charts {

namespace {

// libpng's writer, released whatever way the encoding ends.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Either pointer can stay null when libpng cannot allocate, so png_bytes tests both before
    // encoding.
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

// The io pointer is the QByteArray that encode_png registered. png_error does not return: it jumps
// to the setjmp in encode_png, which then gives false.
void append_png(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    const qsizetype before = out->size();
    out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    if (out->size() != before + static_cast<qsizetype>(length)) png_error(png, "out of memory");
}

// The bytes already lie in memory. Passing a null callback instead would make libpng fall back to
// flushing the io pointer as a stdio file.
void flush_png(png_structp) {}

// The encoding proper: no object with a destructor lives between setjmp and a longjmp to it.
bool encode_png(png_structp png, png_infop info, const QImage& rgb, int dots_per_meter_x, int dots_per_meter_y,
                QByteArray* out) {
    // The direct call gives 0 and the body runs; a libpng error further down comes back here with
    // a nonzero value. It has to stand before the other libpng calls.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append_png, flush_png);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgb.width()), static_cast<png_uint_32>(rgb.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dots_per_meter_x > 0 && dots_per_meter_y > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(dots_per_meter_x), static_cast<png_uint_32>(dots_per_meter_y),
                     PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    // Writes the header chunks, so size, resolution, filter and compression must be set by now.
    png_write_info(png, info);
    // QImage pads rows to four bytes, so each row is fetched by its own address: a row 5 pixels
    // wide uses 15 of its 16 bytes.
    for (int y = 0; y < rgb.height(); ++y) png_write_row(png, const_cast<png_bytep>(rgb.constScanLine(y)));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::optional<QByteArray> png_bytes(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) return std::nullopt;
    // The writer and the output array live here rather than in encode_png, so their destructors
    // run normally after a jump.
    PngWriter writer;
    if (!writer.png || !writer.info) return std::nullopt;
    QByteArray out;
    if (!encode_png(writer.png, writer.info, rgb, image.dotsPerMeterX(), image.dotsPerMeterY(), &out))
        return std::nullopt;
    return out;
}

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
        // Without this the scene would delete the chart along with itself, since a scene owns its
        // items.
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
    // The chart may sit anywhere in its scene, so its local rectangle is mapped to scene
    // coordinates first.
    const QRectF source = chart->mapRectToScene(QRectF(QPointF(0, 0), chart->size()));
    chart->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), source, Qt::IgnoreAspectRatio);
}

}  // namespace

double screen_dpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

std::optional<QByteArray> render_chart(QChart* chart, QSize size, PictureFormat format, double pixel_ratio) {
    // Written as a negated comparison so that a NaN ratio is refused too.
    if (!chart || size.isEmpty() || !(pixel_ratio > 0.0)) return std::nullopt;
    // Declared before the geometry guard, so on every return the geometry is restored first and
    // only then does the chart leave a temporary scene.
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
        // Ending the painter completes the SVG in the buffer, so it must happen before the bytes
        // are returned.
        if (!painter.end()) return std::nullopt;
    } else {
        // A 960 x 600 chart at ratio 2 becomes 1920 x 1200 pixels.
        const QSize pixels(static_cast<int>(std::lround(size.width() * pixel_ratio)),
                           static_cast<int>(std::lround(size.height() * pixel_ratio)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return std::nullopt;
        // Lets the painter work in logical units, so paint gets the same size as for SVG.
        image.setDevicePixelRatio(pixel_ratio);
        // Fonts in points resolve to the pixels they have on screen.
        const int dots_per_meter = static_cast<int>(std::lround(dpi / 0.0254));
        // At 96 dpi this is 96 / 0.0254, rounded to 3780; png_bytes also writes it into the file.
        image.setDotsPerMeterX(dots_per_meter);
        image.setDotsPerMeterY(dots_per_meter);
        // A new QImage holds uninitialized pixels, and the PNG has no alpha channel.
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(chart, painter, size);
        painter.end();
        auto png = png_bytes(image);
        if (!png) return std::nullopt;
        bytes = std::move(*png);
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
        // Owned here: render_chart has taken the chart out of its temporary scene by the time this
        // pointer deletes it.
        std::unique_ptr<QChart> chart(kind.make(m, s));
        for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Svg}) {
            const std::optional<QByteArray> bytes = render_chart(chart.get(), kChartExportSize, format);
            // One failed picture discards those already drawn, so the caller gets a full set or
            // nothing.
            if (!bytes) return std::nullopt;
            pictures.push_back({std::string(kind.file) + (format == PictureFormat::Png ? ".png" : ".svg"), bytes->toStdString()});
        }
    }
    return pictures;
}

}  // namespace gorva::charts
