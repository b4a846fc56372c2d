#include "ui/charts_window.hpp"

#include "report/model_report.hpp"
#include "report/run_report.hpp"
#include "report/statistics_texts.hpp"
#include "report/xlsx.hpp"
#include "charts/render.hpp"
#include "ui/selection_page.hpp"
#include "ui/zoom_chart_view.hpp"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <QMouseEvent>

#include <algorithm>

#include "run/model_statistics.hpp"

namespace gorva::ui {

using namespace gorva::charts;

namespace {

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
    // On a screen too small for the tools (a large scale factor), the window scrolls instead of
    // growing past the screen.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    tabs_ = new QTabWidget;
    scroll->setWidget(tabs_);
    layout->addWidget(scroll);

    const int series = tab(series_chart);
    settings_.n_autocorrelations = 0;  // the model's until the field is changed
    for (int t = 0; t <= report_tab(); ++t) {
        auto* page = new QWidget(tabs_);
        auto* column = new QVBoxLayout(page);
        tools_.push_back(new QHBoxLayout);
        tools_[t]->addStretch(1);
        column->addLayout(tools_[t]);
        if (t < report_tab()) {
            QChartView* view = t == series ? new ZoomChartView(page) : new QChartView(page);
            view->setRenderHint(QPainter::Antialiasing);
            view->setObjectName(QString::fromLatin1(chart_kinds()[static_cast<std::size_t>(t)].file));
            views_.push_back(view);
            column->addWidget(view, 1);
            if (t == tab(residual_acf_chart)) {
                auto* lags_label = new QLabel(QStringLiteral("La&gs"), page);
                lags_ = spin_box(page, 1, 1000, 1, QStringLiteral("lags"));
                lags_->setToolTip(QStringLiteral("Lags of the residual checks (Ljung-Box and McLeod-Li)"));
                lags_label->setBuddy(lags_);
                connect(lags_, &QSpinBox::valueChanged, this, [this](int lags) {
                    if (!model_ || settings_.n_autocorrelations == lags) return;
                    settings_.n_autocorrelations = lags;
                    draw_chart(tab(residual_acf_chart));
                    draw_chart(tab(squared_residual_acf_chart));
                });
                tools_[t]->insertWidget(0, lags_label);
                tools_[t]->insertWidget(1, lags_);
            }
            if (t == series) {
                // The forecast's tools, left of the save button.
                int at = 0;
                auto add = [&](QWidget* w) { tools_[t]->insertWidget(at++, w); };
                auto* last_label = new QLabel(QStringLiteral("Last &N values"), page);
                last_values_ = spin_box(page, 0, 1000000, 0, QStringLiteral("last_values"));
                last_values_->setSpecialValueText(QStringLiteral("all"));
                last_values_->setToolTip(QStringLiteral("Show the last N values read (all: 0); the wheel zooms, "
                                                        "a drag pans"));
                last_label->setBuddy(last_values_);
                connect(last_values_, &QSpinBox::valueChanged, this, &ChartsWindow::apply_last_values);
                add(last_label);
                add(last_values_);
                // The forecast's tools on a row of their own under the others, so that the tab stays
                // narrow enough for a small screen (a large scale factor).
                auto* forecast_row = new QHBoxLayout;
                column->insertLayout(1, forecast_row);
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
                for (QWidget* w : {static_cast<QWidget*>(horizon_label), static_cast<QWidget*>(horizon_),
                                   static_cast<QWidget*>(paths_label), static_cast<QWidget*>(paths_),
                                   static_cast<QWidget*>(forecast_button_)})
                    forecast_row->addWidget(w);
                forecast_row->addStretch(1);
                auto* reset = new QPushButton(QStringLiteral("&Reset zoom"), page);
                reset->setToolTip(QStringLiteral("Show the last N values again, as before zooming or panning"));
                connect(reset, &QPushButton::clicked, this, &ChartsWindow::apply_last_values);
                add(reset);
                // The diverged paths' warning, when there are any: under the chart.
                forecast_status_ = new QLabel(page);
                forecast_status_->setWordWrap(true);
                column->addWidget(forecast_status_);
            }
            auto* copy = new QPushButton(QStringLiteral("Cop&y"), page);
            copy->setToolTip(QStringLiteral("Copy the chart to the clipboard as a picture"));
            connect(copy, &QPushButton::clicked, this, [this, t] {
                QChartView* view = views_[static_cast<std::size_t>(t)];
                if (const auto png = render_chart(view->chart(), view->size(), PictureFormat::Png, view->devicePixelRatioF()))
                    QGuiApplication::clipboard()->setImage(QImage::fromData(*png, "PNG"));
            });
            tools_[t]->addWidget(copy);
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
            connect(copy, &QPushButton::clicked, this, [this] {
                QGuiApplication::clipboard()->setText(report_->toPlainText());
                report_exported();
            });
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
        tabs_->addTab(page, t < report_tab() ? QString::fromUtf8(chart_kinds()[static_cast<std::size_t>(t)].tab)
                                        : QStringLiteral("Report"));
    }

    selection_page_ = new SelectionPage(tabs_);
    selection_page_->computed = [this] {
        selection_kept_ = false;
        show_report();
    };
    selection_page_->copied = [this] { selection_kept_ = true; };
    tabs_->addTab(selection_page_, QStringLiteral("Model selection"));

    choose_save_path = [this](int index) {
        QString filter;
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save chart"),
            QStringLiteral("gorva-") + QString::fromLatin1(chart_kinds()[static_cast<std::size_t>(index)].file) +
                QStringLiteral(".png"),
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
            const int count = tabs_->count();
            tabs_->setCurrentIndex((tabs_->currentIndex() + (next ? 1 : count - 1)) % count);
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
    forecast_kept_ = linearity_kept_ = selection_kept_ = true;
    selection_page_->set_model(model, statistics_seed);
    model_ = model;
    // The thresholds' profile intervals, for the report and the lag plot.
    model_->inference.threshold_intervals = threshold_intervals_published(*model_);
    seed_ = statistics_seed;
    settings_ = chart_settings(*model_);
    settings_.last_values = last_values_->value();
    {
        const QSignalBlocker quiet(lags_);
        lags_->setValue(settings_.n_autocorrelations);
    }
    for (int i = 0; i < report_tab(); ++i) draw_chart(i);
    show_report();
}

void ChartsWindow::draw_chart(int index) {
    if (!model_) return;
    QChartView* view = views_[static_cast<std::size_t>(index)];
    QChart* old = view->chart();
    // The view owns the new chart; the old one is ours to delete.
    view->setChart(chart_kinds()[static_cast<std::size_t>(index)].make(*model_, settings_));
    delete old;
}

void ChartsWindow::show_report() {
    if (!model_) return;
    QString text = (report_header ? report_header() : QString()) + QString::fromStdString(model_report_text(*model_));
    if (forecast_)
        text += QLatin1Char('\n') + QString::fromStdString(forecast_text(*forecast_, forecast_dates(*model_, *forecast_)));
    if (linearity_) text += QLatin1Char('\n') + QString::fromStdString(linearity_text(*linearity_));
    if (const QString selection = selection_page_->text(); !selection.isEmpty()) text += QLatin1Char('\n') + selection;
    report_->setPlainText(text);
}

void ChartsWindow::make_forecast() {
    if (!model_) return;
    forecast_ = forecast_published(*model_, horizon_->value(), paths_->value(), seed_);
    forecast_kept_ = false;
    forecast_status_->setText(QString::fromStdString(forecast_warning(*forecast_)));
    settings_.forecast = forecast_band(*forecast_);
    const int T = static_cast<int>(model_->series.size());
    const int window = forecast_window(horizon_->value());
    if (last_values_->value() == 0 && T > window) {
        const QSignalBlocker quiet(last_values_);
        last_values_->setValue(window);
    }
    settings_.last_values = last_values_->value();
    draw_chart(tab(series_chart));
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
        linearity_kept_ = false;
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

void ChartsWindow::apply_last_values() {
    QChart* chart = views_[static_cast<std::size_t>(tab(series_chart))]->chart();
    if (!model_ || !chart) return;
    settings_.last_values = last_values_->value();
    const auto [t_lo, t_hi] = series_t_range(*model_, settings_);
    show_t_range(chart, t_lo, t_hi);
}

QChart* ChartsWindow::chart(int index) const { return views_[static_cast<std::size_t>(index)]->chart(); }

QString ChartsWindow::report() const { return report_->toPlainText(); }

bool ChartsWindow::save_chart(int index, const QString& path) const {
    QChartView* view = views_[static_cast<std::size_t>(index)];
    const bool on_screen = view->isVisible() && view->width() > 100 && view->height() > 100;
    return !charts::save_chart(view->chart(), on_screen ? view->size() : kChartExportSize, path);
}

void ChartsWindow::save_with_chooser(int index) {
    const QString path = choose_save_path(index);
    if (path.isEmpty()) return;
    if (!save_chart(index, path)) failure_box(QStringLiteral("The chart could not be written to %1.").arg(path));
}

std::optional<std::string> ChartsWindow::export_spreadsheet(const QString& path) {
    if (!model_) return std::string("no model");
    auto failure = write_spreadsheet(*model_, forecast_, path.toStdString());
    if (!failure) forecast_kept_ = true;  // the spreadsheet holds the forecast
    return failure;
}

QStringList ChartsWindow::unexported() const {
    QStringList out;
    if (forecast_ && !forecast_kept_) out << QStringLiteral("a forecast");
    if (linearity_ && !linearity_kept_) out << QStringLiteral("a linearity test result");
    if (selection_page_->selection() && !selection_kept_) out << QStringLiteral("a model-selection table");
    return out;
}

void ChartsWindow::report_exported() { forecast_kept_ = linearity_kept_ = selection_kept_ = true; }

void ChartsWindow::export_with_chooser() {
    const QString path = choose_spreadsheet_path();
    if (path.isEmpty()) return;
    if (const auto failure = export_spreadsheet(path))
        failure_box(QStringLiteral("The spreadsheet could not be written: %1").arg(QString::fromStdString(*failure)));
}

}  // namespace gorva::ui
