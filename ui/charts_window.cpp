#include "ui/charts_window.hpp"

#include "report/model_report.hpp"
#include "report/run_report.hpp"
#include "report/statistics_texts.hpp"
#include "report/xlsx.hpp"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "run/model_statistics.hpp"

namespace gorva::ui {

namespace {

constexpr const char* kTabNames[] = {"Series", "Regimes", "Coefficient functions", "Residual autocorrelations",
                                     "Report"};
constexpr const char* kFileNames[] = {"gorva-series", "gorva-regimes", "gorva-coefficients", "gorva-acf"};
// The size a chart is saved at when its view is not on screen.
constexpr QSize kExportSize(960, 600);
constexpr int kDefaultHorizon = 10;

QSpinBox* spin_box(QWidget* parent, int lo, int hi, int value, const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setRange(lo, hi);
    box->setValue(value);
    box->setObjectName(name);
    box->setAccelerated(true);
    return box;
}

}  // namespace

// A linearity test on its own thread. The thread writes only the atomics and, once, the
// result; the window reads them from a timer.
struct ChartsWindow::LinearityJob {
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> finished{false};
    LinearityTest result;  // written before `finished` is set
    std::thread thread;

    ~LinearityJob() {
        cancel = true;
        if (thread.joinable()) thread.join();
    }
};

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
            if (t == Series) {
                // The forecast's tools, left of the save button.
                int at = 0;
                auto add = [&](QWidget* w) { tools_[t]->insertWidget(at++, w); };
                auto* horizon_label = new QLabel(QStringLiteral("Forecast &horizon"), page);
                horizon_ = spin_box(page, 1, kMaxForecastHorizon, kDefaultHorizon, QStringLiteral("horizon"));
                horizon_label->setBuddy(horizon_);
                auto* paths_label = new QLabel(QStringLiteral("&Paths"), page);
                paths_ = spin_box(page, 1, 1000000, kDefaultForecastPaths, QStringLiteral("paths"));
                paths_->setSingleStep(100);
                paths_label->setBuddy(paths_);
                forecast_button_ = new QPushButton(QStringLiteral("&Forecast"), page);
                forecast_button_->setToolTip(
                    QStringLiteral("Forecast past the last value read, with 80 % and 95 % intervals"));
                connect(forecast_button_, &QPushButton::clicked, this, &ChartsWindow::make_forecast);
                forecast_status_ = new QLabel(page);  // the diverged paths' warning, when there are any
                forecast_status_->setWordWrap(true);
                for (QWidget* w : {static_cast<QWidget*>(horizon_label), static_cast<QWidget*>(horizon_),
                                   static_cast<QWidget*>(paths_label), static_cast<QWidget*>(paths_),
                                   static_cast<QWidget*>(forecast_button_), static_cast<QWidget*>(forecast_status_)})
                    add(w);
            }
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

            // The linearity test's tools, left of "Copy all".
            int at = 0;
            auto add = [&](QWidget* w) { tools_[t]->insertWidget(at++, w); };
            auto* replications_label = new QLabel(QStringLiteral("&Replications"), page);
            replications_ = spin_box(page, 1, 99999, kDefaultLinearityReplications, QStringLiteral("replications"));
            replications_label->setBuddy(replications_);
            linearity_button_ = new QPushButton(QStringLiteral("&Linearity test"), page);
            linearity_button_->setToolTip(
                QStringLiteral("Test the linear autoregression against two regimes (bootstrap p-value)"));
            connect(linearity_button_, &QPushButton::clicked, this, &ChartsWindow::start_linearity_test);
            linearity_progress_ = new QProgressBar(page);
            linearity_progress_->setRange(0, 1);
            linearity_progress_->setValue(0);
            linearity_progress_->setMinimumWidth(220);
            linearity_progress_->setFormat(QStringLiteral("Replication %v of %m"));
            cancel_button_ = new QPushButton(QStringLiteral("&Cancel"), page);
            connect(cancel_button_, &QPushButton::clicked, this, &ChartsWindow::cancel_linearity_test);
            linearity_status_ = new QLabel(page);
            for (QWidget* w : {static_cast<QWidget*>(replications_label), static_cast<QWidget*>(replications_),
                               static_cast<QWidget*>(linearity_button_), static_cast<QWidget*>(linearity_progress_),
                               static_cast<QWidget*>(cancel_button_), static_cast<QWidget*>(linearity_status_)})
                add(w);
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

    // "Export to spreadsheet..." in the window's context menu.
    choose_spreadsheet_path = [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export to spreadsheet"),
                                                          QStringLiteral("model.xlsx"),
                                                          QStringLiteral("Spreadsheet (*.xlsx)"));
        return path.isEmpty() || !QFileInfo(path).suffix().isEmpty() ? path : path + QStringLiteral(".xlsx");
    };
    auto* export_action = new QAction(QStringLiteral("Export to spreadsheet..."), this);
    connect(export_action, &QAction::triggered, this, &ChartsWindow::export_with_chooser);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this, export_action](const QPoint& at) {
        export_action->setEnabled(model_.has_value());
        QMenu::exec({export_action}, mapToGlobal(at), nullptr, this);
    });

    // Ctrl+PageDown / Ctrl+PageUp change the tab from anywhere in the window, also from a field
    // (a spin box would take the keys for itself).
    for (const bool next : {true, false}) {
        auto* action = new QAction(this);
        action->setShortcuts(next ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_PageDown),
                                                        QKeySequence(Qt::CTRL | Qt::Key_Tab)}
                                  : QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                                                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
        connect(action, &QAction::triggered, this, [this, next] {
            tabs_->setCurrentIndex((tabs_->currentIndex() + (next ? 1 : TabCount - 1)) % TabCount);
        });
        addAction(action);
    }

    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, &ChartsWindow::poll_linearity_test);
    set_linearity_look(false);
}

ChartsWindow::~ChartsWindow() = default;  // the job's destructor cancels and joins

void ChartsWindow::show_model(const PublishedModel& model, std::uint64_t statistics_seed) {
    // A forecast or a test belongs to the model it was made for.
    stop_linearity_job();
    forecast_.reset();
    forecast_status_->clear();
    linearity_.reset();
    linearity_status_->clear();
    model_ = model;
    // The thresholds' profile intervals, for the report and the lag plot.
    model_->inference.threshold_intervals = threshold_intervals_published(*model_);
    seed_ = statistics_seed;
    const ChartSettings s = chart_settings(*model_);
    QChart* charts[kCharts] = {series_chart(*model_, s), regime_chart(*model_, s), coefficient_chart(*model_, s),
                               residual_acf_chart(*model_, s)};
    for (int i = 0; i < kCharts; ++i) {
        QChart* old = views_[i]->chart();
        views_[i]->setChart(charts[i]);  // the view owns the new chart; the old one is ours to delete
        delete old;
    }
    show_report();
}

void ChartsWindow::show_report() {
    if (!model_) return;
    QString text = QString::fromStdString(model_report_text(*model_));
    if (forecast_) text += QLatin1Char('\n') + QString::fromStdString(forecast_text(*forecast_));
    if (linearity_) text += QLatin1Char('\n') + QString::fromStdString(linearity_text(*linearity_));
    report_->setPlainText(text);
}

void ChartsWindow::make_forecast() {
    if (!model_) return;
    forecast_ = forecast_published(*model_, horizon_->value(), paths_->value(), seed_);
    forecast_status_->setText(QString::fromStdString(forecast_warning(*forecast_)));
    const ForecastBand band = forecast_band(*forecast_);
    QChart* old = views_[Series]->chart();
    views_[Series]->setChart(series_chart(*model_, chart_settings(*model_), &band));
    delete old;
    show_report();
}

void ChartsWindow::start_linearity_test() {
    if (!model_ || job_) return;
    linearity_.reset();
    linearity_status_->clear();
    auto job = std::make_unique<LinearityJob>();
    const int replications = replications_->value();
    job->total = replications;
    LinearityJob* j = job.get();
    job->thread = std::thread([j, model = *model_, replications, seed = seed_] {
        j->result = linearity_test_published(model, replications, seed, false, [j](int done, int total) {
            j->done = done;
            j->total = total;
            return !j->cancel.load();
        });
        j->finished = true;
    });
    job_ = std::move(job);
    linearity_progress_->setRange(0, replications);
    linearity_progress_->setValue(0);
    set_linearity_look(true);
    poll_->start();
    show_report();
}

void ChartsWindow::cancel_linearity_test() {
    if (job_) job_->cancel = true;  // the next replication ends the test; the timer cleans up
}

void ChartsWindow::poll_linearity_test() {
    if (!job_) {
        poll_->stop();
        return;
    }
    linearity_progress_->setMaximum(std::max(1, job_->total.load()));
    linearity_progress_->setValue(job_->done.load());
    if (!job_->finished) return;
    job_->thread.join();
    const LinearityTest result = job_->result;
    const bool cancelled = job_->cancel.load() || result.cancelled;
    job_.reset();
    poll_->stop();
    set_linearity_look(false);
    if (cancelled) {
        linearity_status_->setText(QStringLiteral("Linearity test cancelled."));
    } else if (const char* failure = linearity_failure_message(result.failure)) {
        linearity_status_->setText(QString::fromUtf8(failure));
    } else {
        linearity_ = result;
        linearity_status_->setText(QStringLiteral("p-value %1").arg(result.p_value, 0, 'g', 4));
        show_report();
        // Show the result: the report's end.
        report_->moveCursor(QTextCursor::End);
        report_->ensureCursorVisible();
    }
}

void ChartsWindow::stop_linearity_job() {
    if (!job_) return;
    job_.reset();  // cancels and joins
    poll_->stop();
    set_linearity_look(false);
}

void ChartsWindow::set_linearity_look(bool running) {
    linearity_button_->setEnabled(!running);
    replications_->setEnabled(!running);
    cancel_button_->setEnabled(running);
    linearity_progress_->setVisible(running);
    cancel_button_->setVisible(running);
    if (!running && cancel_button_->hasFocus()) linearity_button_->setFocus(Qt::OtherFocusReason);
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

std::optional<std::string> ChartsWindow::export_spreadsheet(const QString& path) const {
    if (!model_) return std::string("no model");
    return write_spreadsheet(*model_, forecast_, path.toStdString());
}

void ChartsWindow::export_with_chooser() {
    const QString path = choose_spreadsheet_path();
    if (path.isEmpty()) return;
    if (const auto failure = export_spreadsheet(path))
        failure_box(QStringLiteral("The spreadsheet could not be written: %1").arg(QString::fromStdString(*failure)));
}

}  // namespace gorva::ui
