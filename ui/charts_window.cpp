#include "ui/charts_window.hpp"

#include "report/forecast_evaluation_report.hpp"
#include "report/model_report.hpp"
#include "report/run_report.hpp"
#include "report/statistics_texts.hpp"
#include "report/threshold_bootstrap_report.hpp"
#include "report/xlsx.hpp"
#include "charts/render.hpp"
#include "ui/selection_page.hpp"
#include "ui/statistic_task.hpp"
#include "ui/zoom_chart_view.hpp"

#include <QAction>
#include <QCheckBox>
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

#include "run/forecast_evaluation.hpp"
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

            column->insertLayout(1, statistics_rows(page));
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

}

// The Report tab's statistics: the robust box and the linearity test left of "Copy all"; the
// thresholds' bootstrap intervals and the forecast comparison on a row of their own under them,
// and their status lines under that (returned), so that the tab stays narrow enough for a small
// screen. The results go to the report.
QVBoxLayout* ChartsWindow::statistics_rows(QWidget* page) {
    const int t = report_tab();
    int at = 0;
    auto add = [&](QWidget* w) { tools_[static_cast<std::size_t>(t)]->insertWidget(at++, w); };
    robust_ = new QCheckBox(QStringLiteral("R&obust (HC3)"), page);
    robust_->setToolTip(QStringLiteral("HC3 standard errors beside the classical ones; the linearity test and the "
                                       "regime tests with the HC3 Wald statistic and a wild bootstrap"));
    connect(robust_, &QCheckBox::toggled, this, &ChartsWindow::apply_robust);
    add(robust_);
    auto* replications_label = new QLabel(QStringLiteral("&Replications"), page);
    replications_ = spin_box(page, 1, 99999, kDefaultLinearityReplications, QStringLiteral("replications"));
    replications_label->setBuddy(replications_);
    linearity_task_ = new StatisticTask(page, QStringLiteral("&Linearity test"), QStringLiteral("Replication %v of %m"),
                                        QStringLiteral("&Cancel"));
    linearity_task_->setObjectName(QStringLiteral("linearity_test"));
    linearity_task_->button()->setToolTip(
        QStringLiteral("Test the linear autoregression against two regimes (bootstrap p-value)"));
    connect(linearity_task_->button(), &QPushButton::clicked, this, &ChartsWindow::start_linearity_test);
    linearity_task_->running_changed = [this](bool running) { replications_->setEnabled(!running); };
    for (QWidget* w : {static_cast<QWidget*>(replications_label), static_cast<QWidget*>(replications_),
                       static_cast<QWidget*>(linearity_task_->button()), static_cast<QWidget*>(linearity_task_->progress()),
                       static_cast<QWidget*>(linearity_task_->cancel_button()),
                       static_cast<QWidget*>(linearity_task_->status())})
        add(w);

    auto* row = new QHBoxLayout;
    auto* bootstrap_label = new QLabel(QStringLiteral("Interval re&plications"), page);
    bootstrap_replications_ = spin_box(page, kMinThresholdBootstrapReplications, kMaxThresholdBootstrapReplications,
                                       kDefaultThresholdBootstrapReplications, QStringLiteral("bootstrap_replications"));
    bootstrap_replications_->setToolTip(
        QStringLiteral("Bootstrap replications at each value of a threshold tried (the estimate and up to 8 more)"));
    bootstrap_label->setBuddy(bootstrap_replications_);
    bootstrap_task_ = new StatisticTask(page, QStringLiteral("Threshold &intervals (bootstrap)"),
                                        QStringLiteral("Series %v of %m"));
    bootstrap_task_->setObjectName(QStringLiteral("threshold_bootstrap"));
    connect(bootstrap_task_->button(), &QPushButton::clicked, this, &ChartsWindow::start_threshold_bootstrap);
    bootstrap_task_->running_changed = [this](bool running) {
        bootstrap_replications_->setEnabled(!running && bootstrap_task_->button()->isEnabled());
    };
    evaluation_task_ = new StatisticTask(page, QStringLiteral("Compare forecasts with the linear &AR"),
                                         QStringLiteral("Origin %v of %m"));
    evaluation_task_->setObjectName(QStringLiteral("forecast_evaluation"));
    evaluation_task_->button()->setToolTip(
        QStringLiteral("Forecast each held-out value one step ahead, refitting on the values before it (thresholds "
                       "kept), against the linear AR chosen by AIC; MSE, MAE and the Diebold-Mariano test"));
    connect(evaluation_task_->button(), &QPushButton::clicked, this, &ChartsWindow::start_evaluation);
    auto* statuses = new QHBoxLayout;
    row->addWidget(bootstrap_label);
    row->addWidget(bootstrap_replications_);
    for (StatisticTask* task : {bootstrap_task_, evaluation_task_}) {
        for (QWidget* w : {static_cast<QWidget*>(task->button()), static_cast<QWidget*>(task->progress()),
                           static_cast<QWidget*>(task->cancel_button())})
            row->addWidget(w);
        statuses->addWidget(task->status(), 1);
    }
    row->addStretch(1);
    // Nothing to compute before a model is shown.
    for (QWidget* w : {static_cast<QWidget*>(replications_), static_cast<QWidget*>(linearity_task_->button()),
                       static_cast<QWidget*>(bootstrap_replications_), static_cast<QWidget*>(bootstrap_task_->button()),
                       static_cast<QWidget*>(evaluation_task_->button())})
        w->setEnabled(false);
    auto* rows = new QVBoxLayout;
    rows->addLayout(row);
    rows->addLayout(statuses);
    return rows;
}

ChartsWindow::~ChartsWindow() = default;  // the tasks, children of the window, cancel and join

QPushButton* ChartsWindow::linearity_button() const { return linearity_task_->button(); }
QPushButton* ChartsWindow::cancel_button() const { return linearity_task_->cancel_button(); }
QProgressBar* ChartsWindow::linearity_progress() const { return linearity_task_->progress(); }
QLabel* ChartsWindow::linearity_status() const { return linearity_task_->status(); }
bool ChartsWindow::linearity_running() const { return linearity_task_->running(); }

void ChartsWindow::show_model(const PublishedModel& model, std::uint64_t statistics_seed) {
    // A forecast or a test belongs to the model it was made for.
    for (StatisticTask* task : {linearity_task_, bootstrap_task_, evaluation_task_}) {
        task->stop();
        task->set_status({});
    }
    forecast_.reset();
    forecast_status_->clear();
    linearity_.reset();
    evaluation_.reset();
    forecast_kept_ = linearity_kept_ = bootstrap_kept_ = evaluation_kept_ = selection_kept_ = true;
    selection_page_->set_model(model, statistics_seed);
    model_ = model;
    // The thresholds' profile intervals, for the report and the lag plot; the bootstrap ones on request.
    model_->inference.threshold_intervals = threshold_intervals_published(*model_);
    model_->inference.threshold_bootstrap.reset();
    model_->inference.robust.reset();
    if (robust_->isChecked()) model_->inference.robust = hc3_standard_errors_published(*model_);
    replications_->setEnabled(true);
    linearity_task_->button()->setEnabled(true);
    evaluation_task_->button()->setEnabled(true);
    const bool thresholds = !model_->thresholds.empty();
    bootstrap_task_->button()->setEnabled(thresholds);
    bootstrap_replications_->setEnabled(thresholds);
    bootstrap_task_->button()->setToolTip(
        thresholds ? QStringLiteral("Intervals for the thresholds from a residual bootstrap of the profile likelihood "
                                    "ratio; drawn in the lag plot")
                   : QStringLiteral("The model has one regime: it has no threshold to give an interval for."));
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
    // The sections in gorva-batch's order, each after an empty line.
    const auto section = [&text](const std::string& body) {
        if (!body.empty()) text += QLatin1Char('\n') + QString::fromStdString(body);
    };
    section(robust_standard_errors_text(*model_));
    section(threshold_bootstrap_text(*model_));
    if (forecast_) section(forecast_text(*forecast_, forecast_dates(*model_, *forecast_)));
    if (linearity_) section(linearity_text(*linearity_));
    if (evaluation_) section(forecast_evaluation_text(*evaluation_, *model_));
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

// Each statistic runs on a copy of the model; its result comes back to the window's thread, where
// show_model has stopped it if the model changed meanwhile.
void ChartsWindow::start_linearity_test() {
    if (!model_ || linearity_task_->running()) return;
    linearity_.reset();
    const int replications = replications_->value();
    const bool robust = robust_->isChecked();
    linearity_task_->start(replications, [this, model = *model_, replications, robust,
                                          seed = seed_](const StatisticTask::Progress& progress) {
        const LinearityTest result = robust ? robust_linearity_test_published(model, replications, seed, progress)
                                            : linearity_test_published(model, replications, seed, false, progress);
        return [this, result](bool cancel_pressed) { finish_linearity_test(result, cancel_pressed); };
    });
    show_report();
}

void ChartsWindow::finish_linearity_test(const LinearityTest& result, bool cancel_pressed) {
    if (cancel_pressed || result.cancelled) {
        linearity_task_->set_status(QStringLiteral("Linearity test cancelled."));
    } else if (const char* failure = linearity_failure_message(result.failure)) {
        linearity_task_->set_status(QString::fromUtf8(failure));
    } else {
        linearity_ = result;
        linearity_kept_ = false;
        linearity_task_->set_status(QStringLiteral("p-value %1").arg(result.p_value, 0, 'g', 4));
        show_report_at(linearity_text(result));
    }
}

void ChartsWindow::start_threshold_bootstrap() {
    if (!model_ || model_->thresholds.empty() || bootstrap_task_->running()) return;
    // A new computation replaces the intervals shown; cancelled, it leaves none.
    if (model_->inference.threshold_bootstrap) {
        model_->inference.threshold_bootstrap.reset();
        draw_chart(tab(regime_chart));
        show_report();
    }
    const int replications = bootstrap_replications_->value();
    bootstrap_task_->start(replications, [this, model = *model_, replications,
                                          seed = seed_](const StatisticTask::Progress& progress) {
        const ThresholdBootstrap result = threshold_bootstrap_published(model, replications, seed, progress);
        return [this, result](bool cancel_pressed) { finish_threshold_bootstrap(result, cancel_pressed); };
    });
}

void ChartsWindow::finish_threshold_bootstrap(const ThresholdBootstrap& result, bool cancel_pressed) {
    if (cancel_pressed || result.cancelled) {
        bootstrap_task_->set_status(QStringLiteral("Threshold intervals cancelled."));
        return;
    }
    model_->inference.threshold_bootstrap = result;
    bootstrap_kept_ = false;
    bootstrap_task_->set_status(QStringLiteral("In the report and the lag plot."));
    draw_chart(tab(regime_chart));
    show_report_at(threshold_bootstrap_text(*model_));
}

void ChartsWindow::start_evaluation() {
    if (!model_ || evaluation_task_->running()) return;
    evaluation_.reset();
    show_report();
    const int held_out = static_cast<int>(model_->holdout_observations().size());
    evaluation_task_->start(held_out, [this, model = *model_](const StatisticTask::Progress& progress) {
        const ForecastEvaluation result = forecast_evaluation_published(model, progress);
        return [this, result](bool cancel_pressed) { finish_evaluation(result, cancel_pressed); };
    });
}

void ChartsWindow::finish_evaluation(const ForecastEvaluation& result, bool cancel_pressed) {
    if (const char* refused = evaluation_refusal_message(result.refusal)) {
        evaluation_task_->set_status(QString::fromUtf8(refused));
    } else if (cancel_pressed || result.cancelled) {
        evaluation_task_->set_status(QStringLiteral("Forecast comparison cancelled."));
    } else {
        evaluation_ = result;
        evaluation_kept_ = false;
        evaluation_task_->set_status(QStringLiteral("In the report."));
        show_report_at(forecast_evaluation_text(result, *model_));
    }
}

void ChartsWindow::apply_robust() {
    selection_page_->set_robust(robust_->isChecked());
    if (!model_) return;
    if (robust_->isChecked())
        model_->inference.robust = hc3_standard_errors_published(*model_);
    else
        model_->inference.robust.reset();
    show_report();
}

// The report with a new result, scrolled up from its end to the result's section.
void ChartsWindow::show_report_at(const std::string& section) {
    show_report();
    report_->moveCursor(QTextCursor::End);
    report_->ensureCursorVisible();
    if (report_->find(QString::fromStdString(section.substr(0, section.find('\n'))), QTextDocument::FindBackward)) {
        QTextCursor at = report_->textCursor();
        at.clearSelection();
        report_->setTextCursor(at);
    }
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
    if (model_ && model_->inference.threshold_bootstrap && !bootstrap_kept_)
        out << QStringLiteral("bootstrap intervals of the thresholds");
    if (evaluation_ && !evaluation_kept_) out << QStringLiteral("a forecast comparison");
    if (selection_page_->selection() && !selection_kept_) out << QStringLiteral("a model-selection table");
    return out;
}

void ChartsWindow::report_exported() {
    forecast_kept_ = linearity_kept_ = bootstrap_kept_ = evaluation_kept_ = selection_kept_ = true;
}

void ChartsWindow::export_with_chooser() {
    const QString path = choose_spreadsheet_path();
    if (path.isEmpty()) return;
    if (const auto failure = export_spreadsheet(path))
        failure_box(QStringLiteral("The spreadsheet could not be written: %1").arg(QString::fromStdString(*failure)));
}

}  // namespace gorva::ui
