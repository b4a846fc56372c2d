#include "ui/charts_window.hpp"

#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace gorva::ui {

namespace {

constexpr const char* kTabNames[] = {"Series", "Regimes", "Coefficient functions", "Residual autocorrelations",
                                     "Report"};
constexpr const char* kFileNames[] = {"gorva-series", "gorva-regimes", "gorva-coefficients", "gorva-acf"};
// The size a chart is saved at when its view is not on screen.
constexpr QSize kExportSize(960, 600);

}  // namespace

ChartsWindow::ChartsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("GORVA charts"));
    resize(1100, 720);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);

    for (int t = 0; t < TabCount; ++t) {
        auto* page = new QWidget(tabs_);
        auto* column = new QVBoxLayout(page);
        tools_[t] = new QHBoxLayout;
        tools_[t]->addStretch(1);
        column->addLayout(tools_[t]);
        if (t < kCharts) {
            auto* view = new QChartView(page);
            view->setRenderHint(QPainter::Antialiasing);
            view->setObjectName(QString::fromLatin1(kFileNames[t]));
            views_[t] = view;
            column->addWidget(view, 1);
            auto* save = new QPushButton(QStringLiteral("Save chart as PNG or SVG..."), page);
            connect(save, &QPushButton::clicked, this, [this, t] { save_with_chooser(t); });
            tools_[t]->addWidget(save);
        } else {
            report_ = new QPlainTextEdit(page);
            report_->setReadOnly(true);
            report_->setLineWrapMode(QPlainTextEdit::NoWrap);
            report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            report_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            column->addWidget(report_, 1);
            auto* copy = new QPushButton(QStringLiteral("Copy all"), page);
            connect(copy, &QPushButton::clicked, this,
                    [this] { QGuiApplication::clipboard()->setText(report_->toPlainText()); });
            tools_[t]->addWidget(copy);
        }
        tabs_->addTab(page, QString::fromLatin1(kTabNames[t]));
    }

    choose_save_path = [this](int index) {
        QString filter;
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save chart"), QString::fromLatin1(kFileNames[index]) + QStringLiteral(".png"),
            QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"), &filter);
        if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
        return path + (filter.startsWith(QStringLiteral("SVG")) ? QStringLiteral(".svg") : QStringLiteral(".png"));
    };
    failure_box = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

void ChartsWindow::show_model(const PublishedModel& model, const Settings& run_settings) {
    model_ = model;
    settings_ = run_settings;
    const ChartSettings s = chart_settings(run_settings);
    QChart* charts[kCharts] = {series_chart(model, s), regime_chart(model, s), coefficient_chart(model, s),
                               residual_acf_chart(model, s)};
    for (int i = 0; i < kCharts; ++i) {
        QChart* old = views_[i]->chart();
        views_[i]->setChart(charts[i]);  // the view owns the new chart; the old one is ours to delete
        delete old;
    }
    report_->setPlainText(report_text(model, run_settings));
}

QChart* ChartsWindow::chart(int index) const { return views_[index]->chart(); }

QString ChartsWindow::report() const { return report_->toPlainText(); }

bool ChartsWindow::save_chart(int index, const QString& path) const {
    QChartView* view = views_[index];
    const bool on_screen = view->isVisible() && view->width() > 100 && view->height() > 100;
    if (!on_screen) view->resize(kExportSize);
    const QSize size = on_screen ? view->size() : kExportSize;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(view->chart()->title());
        QPainter painter;
        if (!painter.begin(&svg)) return false;
        view->render(&painter);
        if (!painter.end()) return false;
    } else {
        // Twice the pixels of the view, so that the picture stays sharp in documents.
        QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        view->render(&painter);
        painter.end();
        if (!image.save(&file, "PNG")) return false;
    }
    return file.commit();
}

void ChartsWindow::save_with_chooser(int index) {
    const QString path = choose_save_path(index);
    if (path.isEmpty()) return;
    if (!save_chart(index, path)) failure_box(QStringLiteral("The chart could not be written to %1.").arg(path));
}

}  // namespace gorva::ui
