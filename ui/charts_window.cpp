/*
 * Builds a tabbed window of charts with their tools and redraws it from whichever model it is
 * given. The constructor lays out the pages and wires the fields and buttons, and show_model then
 * stores a model in held_, derives settings_ from it and draws every chart and the report. Chart
 * makers read that stored model together with settings_, so a field handler first writes its value
 * into settings_ and then redraws its charts or moves their axis. Until a model has been shown,
 * model() is empty and those handlers return without drawing. Computed statistics live in held_,
 * which reports arrivals and removals through its changed callback and keeps track of what has not
 * been exported.
 */
#include "ui/charts_window.hpp"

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

namespace gorva::ui {

using namespace gorva::charts;

QSpinBox* spin_box(QWidget* parent, int lo, int hi, int value, const QString& name) {
    auto* box = new QSpinBox(parent);
    // The range is set before the value because setValue clamps to the current range: with
    // QSpinBox's default of 0 to 99, a start value of 500 would become 99.
    box->setRange(lo, hi);
    box->setValue(value);
    box->setObjectName(name);
    box->setAccelerated(true);
    return box;
}

// held_ is created before any page because model() reads through it and the handlers connected
// below call model(). Pages are added in the order of their tab indices, which tab(), report_tab()
// and selection_tab() rely on.
ChartsWindow::ChartsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("GORVA charts"));
    held_ = new HeldAnalysis(this);
    held_->changed = [this](StatisticKind kind, bool result) { statistic_changed(kind, result); };
    resize(1100, 720);
    auto* layout = new QVBoxLayout(this);
    // On a screen too small for the tools (a large scale factor), the window scrolls instead of
    // growing past the screen.
    auto* scroll = new QScrollArea(this);
    // Lets the tab widget grow with the window; without it the scroll area would keep the widget
    // at its own size and leave the rest blank.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    tabs_ = new QTabWidget;
    scroll->setWidget(tabs_);
    layout->addWidget(scroll);

    // Looked up by its maker function, so the special cases below follow the chart if the order of
    // chart_kinds() changes.
    const int series = tab(series_chart);
    settings_.n_autocorrelations = 0;  // the model's until the field is changed
    // Runs one step past the charts: with 7 charts, t = 0 to 6 make chart pages and t = 7 the
    // report page. tools_ and views_ are filled in step with t, so a tab index is also the index
    // into both; views_ has no entry for the report.
    for (int t = 0; t <= report_tab(); ++t) {
        auto* page = new QWidget(tabs_);
        auto* column = new QVBoxLayout(page);
        tools_.push_back(new QHBoxLayout);
        // The stretch splits the row: what is inserted at a low index stays on the left, and what
        // is added at the end goes to the right edge.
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
                // Both residual autocorrelation charts share this one lag count, so they are
                // redrawn together. Nothing happens without a model or when the count is already
                // in use.
                connect(lags_, &QSpinBox::valueChanged, this, [this](int lags) {
                    if (!model() || settings_.n_autocorrelations == lags) return;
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
                // Inserts from the left in call order by counting up: the label lands at 0, the
                // field at 1 and the reset button at 2 in this helper's count.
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
                build_forecast_row(page, column);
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
            // t is captured by value since the loop moves on. The view's chart is fetched at the
            // click, because draw_chart replaces and deletes charts, so a pointer kept from here
            // would dangle.
            connect(copy, &QPushButton::clicked, this, [this, t] {
                QChartView* view = views_[static_cast<std::size_t>(t)];
                // The pixel ratio is passed on so that the picture suits the screen's density.
                // When rendering yields nothing, the clipboard keeps what it had.
                if (const auto png = render_chart(view->chart(), view->size(), PictureFormat::Png, view->devicePixelRatioF()))
                    QGuiApplication::clipboard()->setImage(QImage::fromData(*png, "PNG"));
            });
            tools_[t]->addWidget(copy);
            auto* save = new QPushButton(QStringLiteral("Save chart as PNG or SVG..."), page);
            connect(save, &QPushButton::clicked, this, [this, t] { save_with_chooser(t); });
            tools_[t]->addWidget(save);
        } else {
            build_report_tab(page, column);
        }
        tabs_->addTab(page, t < report_tab() ? QString::fromUtf8(chart_kinds()[static_cast<std::size_t>(t)].tab)
                                        : QStringLiteral("Report"));
    }

    // Added after the loop, so its index is report_tab() + 1, as selection_tab() promises.
    selection_page_ = new SelectionPage(tabs_);
    held_->set_task(StatisticKind::RegimeTestsAndSelection, selection_page_->task());
    connect(selection_page_->compute_button(), &QPushButton::clicked, this,
            [this] { held_->start(StatisticKind::RegimeTestsAndSelection, ask()); });
    // Copying the page's result counts as exporting it, so it is no longer listed by unexported().
    selection_page_->copied = [this] { held_->exported(StatisticKind::RegimeTestsAndSelection); };
    tabs_->addTab(selection_page_, QStringLiteral("Model selection"));

    choose_save_path = [this](int index) {
        QString filter;
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save chart"),
            QStringLiteral("gorva-") + QString::fromLatin1(chart_kinds()[static_cast<std::size_t>(index)].file) +
                QStringLiteral(".png"),
            QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"), &filter);
        // An empty path means cancelled and is passed on as it is. A name without an ending gets
        // that of the chosen filter: "fit" with the SVG filter becomes "fit.svg". The ending
        // matters because save_chart picks the format from it.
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
    // With this policy Qt emits customContextMenuRequested, which the handler below needs in order
    // to open the menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this, export_action](const QPoint& at) {
        // Checked each time the menu opens, since a model may have been shown since the last time.
        export_action->setEnabled(model().has_value());
        QMenu::exec({export_action}, mapToGlobal(at), nullptr, this);
    });

    // Ctrl+PageDown / Ctrl+PageUp change the tab from anywhere in the window, also from a field
    // (a spin box would take the keys for itself).
    for (const bool next : {true, false}) {
        auto* action = new QAction(this);
        // Qt reports Shift+Tab as Key_Backtab, hence the different key for going backwards.
        action->setShortcuts(next ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_PageDown),
                                                        QKeySequence(Qt::CTRL | Qt::Key_Tab)}
                                  : QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                                                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
        // Wraps round at both ends. With 9 tabs, next from 8 gives (8 + 1) % 9 = 0, and previous
        // from 0 gives (0 + 8) % 9 = 8; adding count - 1 instead of subtracting 1 avoids a
        // negative remainder.
        connect(action, &QAction::triggered, this, [this, next] {
            const int count = tabs_->count();
            tabs_->setCurrentIndex((tabs_->currentIndex() + (next ? 1 : count - 1)) % count);
        });
        // A shortcut works only once its action belongs to a widget; being the action's parent is
        // not enough.
        addAction(action);
    }

}

ChartsWindow::~ChartsWindow() = default;  // the tasks, children of the window, cancel and join

// The model must reach held_ first, because everything after it, the drawing included, reads
// model() back from there.
void ChartsWindow::show_model(const PublishedModel& model, std::uint64_t statistics_seed) {
    // A forecast or a test belongs to the model it was made for.
    held_->set_model(model, statistics_seed, robust_->isChecked());
    forecast_status_->clear();
    selection_page_->set_model();
    for (QWidget* w : {static_cast<QWidget*>(replications_), static_cast<QWidget*>(linearity_task_->button()),
                       static_cast<QWidget*>(evaluation_task_->button()), static_cast<QWidget*>(forecast_task_->button())})
        w->setEnabled(true);
    // A model without thresholds has one regime and nothing to bootstrap, so the button and its
    // field are switched off and the tooltip says why.
    const bool thresholds = !model.thresholds.empty();
    bootstrap_task_->button()->setEnabled(thresholds);
    bootstrap_replications_->setEnabled(thresholds);
    bootstrap_task_->button()->setToolTip(
        thresholds ? QStringLiteral("Intervals for the thresholds from a residual bootstrap of the profile likelihood "
                                    "ratio; drawn in the lag plot")
                   : QStringLiteral("The model has one regime: it has no threshold to give an interval for."));
    // The parameter hides the member function of the same name, hence this->; the settings come
    // from the held model, the one the charts are drawn from.
    settings_ = chart_settings(*this->model());
    // The assignment above replaced all settings, so the window length is taken from its field
    // again and survives a change of model.
    settings_.last_values = last_values_->value();
    {
        // setValue clamps to the field's 1 to 1000. Were signals on, a clamped count would reach
        // the handler, overwrite the model's own count in settings_ and draw two charts ahead of
        // the loop below.
        const QSignalBlocker quiet(lags_);
        lags_->setValue(settings_.n_autocorrelations);
    }
    for (int i = 0; i < report_tab(); ++i) draw_chart(i);
    show_report();
}

void ChartsWindow::draw_chart(int index) {
    if (!model()) return;
    QChartView* view = views_[static_cast<std::size_t>(index)];
    // Fetched before setChart, after which the view no longer leads to it. On the first draw this
    // is the empty chart that QChartView creates for itself.
    QChart* old = view->chart();
    // The view owns the new chart; the old one is ours to delete.
    view->setChart(chart_kinds()[static_cast<std::size_t>(index)].make(*model(), settings_));
    delete old;
}

// Moves the axes of the existing chart instead of drawing a new one. It serves both the field and
// the reset button: recomputing the range from the field's value undoes any zoom or pan.
void ChartsWindow::apply_last_values() {
    QChart* chart = views_[static_cast<std::size_t>(tab(series_chart))]->chart();
    if (!model() || !chart) return;
    settings_.last_values = last_values_->value();
    const auto [t_lo, t_hi] = series_t_range(*model(), settings_);
    show_t_range(chart, t_lo, t_hi);
}

// The pointer is good until draw_chart next runs for this index, which deletes the chart. The
// index must be below report_tab().
QChart* ChartsWindow::chart(int index) const { return views_[static_cast<std::size_t>(index)]->chart(); }


bool ChartsWindow::save_chart(int index, const QString& path) const {
    QChartView* view = views_[static_cast<std::size_t>(index)];
    // A page behind another tab is not visible, and a squeezed view would give a useless picture:
    // a visible view of 900 x 80 is therefore written at kChartExportSize, not at its own size.
    const bool on_screen = view->isVisible() && view->width() > 100 && view->height() > 100;
    // The charts:: prefix is needed because the member function hides the free one. That function
    // returns a failure, so an empty result turns into true here.
    return !charts::save_chart(view->chart(), on_screen ? view->size() : kChartExportSize, path);
}

void ChartsWindow::save_with_chooser(int index) {
    const QString path = choose_save_path(index);
    if (path.isEmpty()) return;
    if (!save_chart(index, path)) failure_box(QStringLiteral("The chart could not be written to %1.").arg(path));
}

std::optional<std::string> ChartsWindow::export_spreadsheet(const QString& path) {
    if (!model()) return std::string("no model");
    auto failure = write_spreadsheet(*model(), forecast(), path.toStdString());
    // Marked after a successful write only, so a failed export leaves the forecast among the
    // results that unexported() lists.
    if (!failure) held_->exported(StatisticKind::Forecast);  // the spreadsheet holds the forecast
    return failure;
}

void ChartsWindow::export_with_chooser() {
    const QString path = choose_spreadsheet_path();
    if (path.isEmpty()) return;
    if (const auto failure = export_spreadsheet(path))
        failure_box(QStringLiteral("The spreadsheet could not be written: %1").arg(QString::fromStdString(*failure)));
}

}  // namespace gorva::ui
