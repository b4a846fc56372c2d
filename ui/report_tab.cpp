// The charts window's report and the statistics' tools: the Report tab (the whole result as text,
// the robust box, the linearity test, the thresholds' bootstrap intervals, the forecast comparison)
// and the forecast's row on the Series tab. Every statistic is one worker task of the held
// analysis; what comes back is drawn and written here, in gorva-batch's words.

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "charts/charts.hpp"
#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/threshold_bootstrap.hpp"
#include "report/forecast_evaluation_report.hpp"
#include "report/model_report.hpp"
#include "report/statistics_texts.hpp"
#include "report/threshold_bootstrap_report.hpp"
#include "ui/charts_window.hpp"
#include "ui/selection_page.hpp"
#include "ui/statistic_task.hpp"

namespace gorva::ui {

using namespace gorva::charts;

namespace {

// What the horizon field starts at; it has to stay within that field's range, 1 to
// kMaxForecastHorizon.
constexpr int kDefaultHorizon = 10;

}  // namespace

// Builds the read-only report view with its copy button, then lets statistics_rows place the
// statistics' controls around them. The text itself comes later, from show_report.
void ChartsWindow::build_report_tab(QWidget* page, QVBoxLayout* column) {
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
    tools_[static_cast<std::size_t>(report_tab())]->addWidget(copy);
    // Index 1 puts the rows behind the column's first item and ahead of the report, which was
    // added above. statistics_rows runs after "Copy all" is in the tool row, because it inserts
    // its widgets from the front and so pushes that button to the right.
    column->insertLayout(1, statistics_rows(page));
}

// The forecast's tools on a row of their own under the Series tab's others, so that the tab stays
// narrow enough for a small screen (a large scale factor).
void ChartsWindow::build_forecast_row(QWidget* page, QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    column->insertLayout(1, row);
    auto* horizon_label = new QLabel(QStringLiteral("Forecast &horizon"), page);
    horizon_ = spin_box(page, 1, kMaxForecastHorizon, kDefaultHorizon, QStringLiteral("horizon"));
    horizon_label->setBuddy(horizon_);
    auto* paths_label = new QLabel(QStringLiteral("&Paths"), page);
    paths_ = spin_box(page, 1, 1000000, kDefaultForecastPaths, QStringLiteral("paths"));
    // The arrows move by 100, while any count from 1 up can still be typed.
    paths_->setSingleStep(100);
    paths_label->setBuddy(paths_);
    forecast_task_ = new StatisticTask(page, QStringLiteral("&Forecast"), QStringLiteral("Step %v of %m"));
    forecast_task_->setObjectName(QStringLiteral("forecast"));
    forecast_task_->button()->setToolTip(
        QStringLiteral("Forecast past the last value read, with 80 % and 95 % intervals"));
    forecast_task_->button()->setEnabled(false);
    // The fields are locked during a run. statistic_changed reads the horizon again when the
    // forecast arrives, to choose how much of the series to draw, so it has to be the one that was
    // asked for.
    forecast_task_->running_changed = [this](bool running) {
        horizon_->setEnabled(!running);
        paths_->setEnabled(!running);
    };
    held_->set_task(StatisticKind::Forecast, forecast_task_);
    // ask() is called at the click, not here, so it reads the fields as they stand then. It also
    // reads widgets of the Report and the Model selection tab, which need not exist yet while this
    // row is being built.
    connect(forecast_task_->button(), &QPushButton::clicked, this,
            [this] { held_->start(StatisticKind::Forecast, ask()); });
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it. The order of the list is the order on the row.
    for (QWidget* w : {static_cast<QWidget*>(horizon_label), static_cast<QWidget*>(horizon_),
                       static_cast<QWidget*>(paths_label), static_cast<QWidget*>(paths_),
                       static_cast<QWidget*>(forecast_task_->button()), static_cast<QWidget*>(forecast_task_->progress()),
                       static_cast<QWidget*>(forecast_task_->cancel_button()),
                       static_cast<QWidget*>(forecast_task_->status())})
        row->addWidget(w);
    row->addStretch(1);
}

// The Report tab's statistics: the robust box and the linearity test left of "Copy all"; the
// thresholds' bootstrap intervals and the forecast comparison on a row of their own under them,
// and their status lines under that (returned), so that the tab stays narrow enough for a small
// screen. The results go to the report.
QVBoxLayout* ChartsWindow::statistics_rows(QWidget* page) {
    const int t = report_tab();
    int at = 0;
    // The running index keeps the widgets in the order of the calls and ahead of what the row
    // already holds. The box and the linearity test's six widgets take places 0 to 6, and "Copy
    // all" moves behind them.
    auto add = [&](QWidget* w) { tools_[static_cast<std::size_t>(t)]->insertWidget(at++, w); };
    robust_ = new QCheckBox(QStringLiteral("R&obust (HC3)"), page);
    robust_->setToolTip(QStringLiteral("HC3 standard errors beside the classical ones; the linearity test and the "
                                       "regime tests with the HC3 Wald statistic and a wild bootstrap"));
    // The page's label and the held analysis change first and the report is rewritten last, so
    // that the text is taken from held_ after the switch. A test started later gets the box's
    // state through ask().
    connect(robust_, &QCheckBox::toggled, this, [this](bool robust) {
        selection_page_->set_robust(robust);
        held_->set_robust(robust);
        show_report();
    });
    add(robust_);
    auto* replications_label = new QLabel(QStringLiteral("&Replications"), page);
    replications_ = spin_box(page, 1, 99999, kDefaultLinearityReplications, QStringLiteral("replications"));
    replications_label->setBuddy(replications_);
    linearity_task_ = new StatisticTask(page, QStringLiteral("&Linearity test"), QStringLiteral("Replication %v of %m"),
                                        QStringLiteral("&Cancel"));
    linearity_task_->setObjectName(QStringLiteral("linearity_test"));
    linearity_task_->button()->setToolTip(
        QStringLiteral("Test the linear autoregression against two regimes (bootstrap p-value)"));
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
    // The button's own state is asked as well, so that the end of a run does not open the field
    // while the button is off.
    bootstrap_task_->running_changed = [this](bool running) {
        bootstrap_replications_->setEnabled(!running && bootstrap_task_->button()->isEnabled());
    };
    evaluation_task_ = new StatisticTask(page, QStringLiteral("Compare forecasts with the linear &AR"),
                                         QStringLiteral("Origin %v of %m"));
    evaluation_task_->setObjectName(QStringLiteral("forecast_evaluation"));
    evaluation_task_->button()->setToolTip(
        QStringLiteral("Forecast each held-out value one step ahead, refitting on the values before it (thresholds "
                       "kept), against the linear AR chosen by AIC; MSE, MAE and the Diebold-Mariano test"));
    // The status lines get a row of their own with equal stretch, so the two share the width
    // evenly and a long message does not widen the row of buttons.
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
    // Ties each task to its kind twice: held_ learns which task serves the kind, and the button
    // starts that same kind. A new statistic with a button on this tab needs an entry here. The
    // capture copies kind under its own name because a structured binding cannot be captured
    // directly before C++20.
    for (const auto& [kind, task] : {std::pair{StatisticKind::Linearity, linearity_task_},
                                     std::pair{StatisticKind::ThresholdBootstrap, bootstrap_task_},
                                     std::pair{StatisticKind::Evaluation, evaluation_task_}}) {
        held_->set_task(kind, task);
        connect(task->button(), &QPushButton::clicked, this, [this, kind = kind] { held_->start(kind, ask()); });
    }
    // Nothing to compute before a model is shown.
    for (QWidget* w : {static_cast<QWidget*>(replications_), static_cast<QWidget*>(linearity_task_->button()),
                       static_cast<QWidget*>(bootstrap_replications_), static_cast<QWidget*>(bootstrap_task_->button()),
                       static_cast<QWidget*>(evaluation_task_->button())})
        w->setEnabled(false);
    // This layout has no parent until build_report_tab inserts it into the column, which then owns
    // it. The widgets in it already belong to the page.
    auto* rows = new QVBoxLayout;
    rows->addLayout(row);
    rows->addLayout(statuses);
    return rows;
}

// Takes one snapshot of the fields on three tabs, whichever statistic is started, so every one of
// these widgets must be built before the first start. The regime tests' replications are empty
// when their box is unchecked, which is how a run without the tests is asked for.
StatisticAsk ChartsWindow::ask() const {
    StatisticAsk a;
    a.horizon = horizon_->value();
    a.paths = paths_->value();
    a.linearity_replications = replications_->value();
    a.bootstrap_replications = bootstrap_replications_->value();
    a.robust = robust_->isChecked();
    a.regime_test_replications = selection_page_->regime_test_replications();
    return a;
}

QPushButton* ChartsWindow::forecast_button() const { return forecast_task_->button(); }
QPushButton* ChartsWindow::linearity_button() const { return linearity_task_->button(); }
// The linearity test's Cancel, despite the general name; the other tasks have their own.
QPushButton* ChartsWindow::cancel_button() const { return linearity_task_->cancel_button(); }
QProgressBar* ChartsWindow::linearity_progress() const { return linearity_task_->progress(); }
QLabel* ChartsWindow::linearity_status() const { return linearity_task_->status(); }
bool ChartsWindow::linearity_running() const { return linearity_task_->running(); }

// Brings the window in line with the held statistics after one of them changed. The switch updates
// the chart, the status line or the page that shows this kind, then the report is rewritten. With
// result true the statistic must be present in held_, since its text is built from it below; with
// result false it may be gone, and the branches that draw clear what they showed.
void ChartsWindow::statistic_changed(StatisticKind kind, bool result) {
    const Statistics& st = held_->held().statistics;
    switch (kind) {
        case StatisticKind::Forecast:
            forecast_status_->setText(st.forecast ? QString::fromStdString(forecast_warning(*st.forecast)) : QString());
            // An absent forecast resets the band too, so the redraw below takes an old forecast
            // off the chart.
            settings_.forecast = st.forecast ? std::optional(forecast_band(*st.forecast)) : std::nullopt;
            if (st.forecast) {
                const int T = static_cast<int>(model()->series.size());
                const int window = forecast_window(horizon_->value());
                // A field left at 0 is set to the window, but only when the series is longer than
                // that; a number already entered is kept. With 500 values and a window of 60, 0
                // becomes 60, while 200 stays 200.
                if (last_values_->value() == 0 && T > window) {
                    // Setting the value would otherwise emit its change signal and run whatever is
                    // connected to it; the settings and the chart are brought up to date once,
                    // below.
                    const QSignalBlocker quiet(last_values_);
                    last_values_->setValue(window);
                }
            }
            // Read back after the possible change above, and before the drawing that uses it.
            settings_.last_values = last_values_->value();
            draw_chart(tab(series_chart));
            break;
        case StatisticKind::ThresholdBootstrap:
            // Drawn again with or without a result, so intervals that are no longer held leave the
            // lag plot as well.
            draw_chart(tab(regime_chart));
            if (result) bootstrap_task_->set_status(QStringLiteral("In the report and the lag plot."));
            break;
        case StatisticKind::Linearity:
            // Four significant digits without padding: 0.034567 is shown as 0.03457 and 0.05 as
            // 0.05.
            if (result) linearity_task_->set_status(QStringLiteral("p-value %1").arg(st.linearity->p_value, 0, 'g', 4));
            break;
        case StatisticKind::Evaluation:
            if (result) evaluation_task_->set_status(QStringLiteral("In the report."));
            break;
        case StatisticKind::RegimeTestsAndSelection:
            // Both are passed on even when empty, which empties the page.
            selection_page_->show_results(st.model_selection, st.regime_tests);
            break;
    }
    // Without a new result there is no section to go to, so the report is only rewritten.
    if (!result) {
        show_report();
        return;
    }
    // The report scrolled to the new section.
    const std::string section = kind == StatisticKind::Forecast   ? forecast_text(*st.forecast)
                                : kind == StatisticKind::Linearity ? linearity_text(*st.linearity)
                                : kind == StatisticKind::ThresholdBootstrap ? threshold_bootstrap_text(*model())
                                : kind == StatisticKind::Evaluation ? forecast_evaluation_text(*st.forecast_evaluation, *model())
                                : st.regime_tests ? regime_tests_text(*st.regime_tests)
                                : st.model_selection ? model_selection_text(*st.model_selection)
                                                     : std::string();
    // When both the tests and the table are held, the section is the tests' text, so the report
    // goes to the tests and not to the table.
    show_report_at(section);
}

// The header of the run, the model, then the statistics as gorva-batch writes them.
void ChartsWindow::show_report() {
    // Without a model the text already in the view is left alone.
    if (!model()) return;
    QString text = (report_header ? report_header() : QString()) + QString::fromStdString(model_report_text(*model()));
    // The blank separator is added only when there are statistics, so a report of the model alone
    // does not end in an extra line.
    if (const QString statistics = held_->text(); !statistics.isEmpty()) text += QLatin1Char('\n') + statistics;
    // Replacing the text also resets the cursor and the scroll position, so any scrolling has to
    // come after this call.
    report_->setPlainText(text);
}

// The report with a new result, scrolled up from its end to the result's section.
void ChartsWindow::show_report_at(const std::string& section) {
    show_report();
    // Starting from the end does two things: the backward search meets the last occurrence of the
    // heading first, and the view scrolls upwards to it, which leaves the heading near the top
    // with its section below.
    report_->moveCursor(QTextCursor::End);
    report_->ensureCursorVisible();
    // Only the first line is searched for, because find does not match across lines. A section
    // "A\nB" is looked up as "A"; one without a line break is used whole. If nothing is found, the
    // view stays at the end.
    if (report_->find(QString::fromStdString(section.substr(0, section.find('\n'))), QTextDocument::FindBackward)) {
        QTextCursor at = report_->textCursor();
        // find selects what it matched; dropping the selection keeps the heading from being
        // highlighted while the cursor stays on its line.
        at.clearSelection();
        report_->setTextCursor(at);
    }
}

QString ChartsWindow::report() const { return report_->toPlainText(); }

}  // namespace gorva::ui
