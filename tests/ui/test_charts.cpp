// The charts and the report of a published model: built from the model's values (series counts,
// thresholds, the coefficient functions joining at each threshold), saved as PNG and SVG, and
// opened and redrawn from the main window.

#include <QAbstractButton>
#include <QAreaSeries>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QImage>
#include <QLineSeries>
#include <QScatterSeries>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "run/estimation.hpp"
#include "run/model_statistics.hpp"
#include "report/model_report.hpp"
#include "ui/charts.hpp"
#include "ui/charts_window.hpp"
#include "ui/gorva_dlg.hpp"

using namespace gorva;
using namespace gorva::ui;

namespace {

// The lynx series (100 values, 14 held out) with two user thresholds, order up to 3, delay 2.
Settings lynx_settings(double r1, double r2) {
    Settings s;
    s.model = model_opening_values();
    s.model.course_file = "LynxCanadian.txt";
    s.model.n_observations = 100;
    s.model.n_predictions = 14;
    s.model.min_obs = 20;
    s.model.max_ar_order = 3;
    s.model.delay = 2;
    s.model.select_model = 0;
    s.model.n_thresholds = 2;
    s.model.user_thresholds = {r1, r2, 0.0};
    s.ga = ga_opening_values();
    s.ga.criterion = 0;
    s.model_set = s.ga_set = 1;
    return s;
}
constexpr double kR1 = 2.58206336291171, kR2 = 3.2610248339924;  // sample values

struct Fitted {
    QTemporaryDir dir;
    Context ctx;
    PublishedModel model;
};

std::unique_ptr<Fitted> fit_lynx(const Settings& settings) {
    auto f = std::make_unique<Fitted>();
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt",
                               std::filesystem::path(f->dir.path().toStdString()) / "LynxCanadian.txt");
    f->ctx.settings = settings;
    f->ctx.work_dir = f->dir.path().toStdString();
    SilentToolkit silent;
    f->ctx.toolkit = &silent;
    const RunOutcome out = estimation_run(f->ctx);
    f->ctx.toolkit = nullptr;
    if (out.model) f->model = *out.model;
    return f;
}

template <class Series>
QList<Series*> series_of(QChart* chart) {
    QList<Series*> out;
    for (QAbstractSeries* s : chart->series())
        if (auto* t = qobject_cast<Series*>(s)) out << t;
    return out;
}

QLineSeries* line_named(QChart* chart, const QString& start) {
    for (auto* l : series_of<QLineSeries>(chart))
        if (l->name().startsWith(start)) return l;
    return nullptr;
}

QString full(double v) { return QString::asprintf("%.17g", v); }

}  // namespace

class Charts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void every_chart_has_axis_titles_and_a_legend();
    void series_chart_marks_each_point_by_its_regime();
    void threshold_lines_stand_at_the_thresholds();
    void coefficient_functions_join_at_each_threshold();
    void autocorrelations_with_their_band();
    void report_holds_full_precision_thresholds_and_the_table();
    void charts_save_as_png_and_svg();
    void window_opens_from_the_main_window_and_is_redrawn();
    void report_lists_the_standard_errors();
    void forecast_draws_its_fan_in_chart_1();
    void explosive_forecast_keeps_the_axis_and_warns();
    void linearity_test_runs_beside_the_window();
    void linearity_test_can_be_cancelled();
    void dates_label_the_time_axis_and_the_model_exports();

private:
    std::unique_ptr<Fitted> lynx_;
    ChartSettings s_;
};

void Charts::initTestCase() {
    lynx_ = fit_lynx(lynx_settings(kR1, kR2));
    QCOMPARE(lynx_->model.thresholds, (std::vector<double>{kR1, kR2}));
    QVERIFY(lynx_->model.order >= 1);
    s_ = chart_settings(lynx_->model);
    QCOMPARE(s_.delay, 2);
}

void Charts::every_chart_has_axis_titles_and_a_legend() {
    const PublishedModel& m = lynx_->model;
    const int R = 3, p = m.order;
    struct Case {
        QChart* chart;
        int series;  // how many series the chart holds
    };
    ForecastBand band{114, {3.0, 3.1}, {2.8, 2.7}, {3.2, 3.5}, {}, {}};
    const Case cases[] = {
        {series_chart(m, s_), 1 + 1 + R + 1 + 1},  // series, fitted, regimes, held-out prediction, hold-out start
        {series_chart(m, s_, &band), 1 + 1 + R + 1 + 1 + 2},  // and the forecast with its band
        {regime_chart(m, s_), R + (R - 1)},                    // regimes, thresholds
        {coefficient_chart(m, s_), 1 + p + (R - 1)},           // zero line, lags, thresholds
        {residual_acf_chart(m, s_), 1 + 2},                    // bars, band
    };
    for (const auto& c : cases) {
        std::unique_ptr<QChart> chart(c.chart);
        QVERIFY2(!chart->title().isEmpty(), "title");
        QCOMPARE(chart->series().size(), c.series);
        QVERIFY(chart->legend()->isVisible());
        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
            const auto axes = chart->axes(o);
            QCOMPARE(axes.size(), 1);
            QVERIFY2(!axes.front()->titleText().isEmpty(), qPrintable(chart->title()));
        }
        for (QAbstractSeries* series : chart->series()) QCOMPARE(series->attachedAxes().size(), 2);
    }
}

// Every point from t = d on is marked once, in the regime its x[t - d] falls in; the fitted and
// predicted values are the model's.
void Charts::series_chart_marks_each_point_by_its_regime() {
    const PublishedModel& m = lynx_->model;
    std::unique_ptr<QChart> chart(series_chart(m, s_));
    const int n = 100, H = 14, d = 2;
    const std::vector<double>& x = m.series;
    const auto marks = series_of<QScatterSeries>(chart.get());
    QCOMPARE(marks.size(), 3);
    int marked = 0;
    for (int i = 0; i < 3; ++i) {
        for (const QPointF& pt : marks[i]->points()) {
            const int t = static_cast<int>(pt.x());
            QCOMPARE(pt.y(), x[t]);
            const double z = x[t - d];
            const bool inside = (i == 0 || z > m.thresholds[i - 1]) && (i == 2 || z <= m.thresholds[i]);
            QVERIFY2(inside, qPrintable(QStringLiteral("t=%1 z=%2 regime %3").arg(t).arg(z).arg(i + 1)));
            ++marked;
        }
    }
    QCOMPARE(marked, n + H - d);
    QLineSeries* predicted = line_named(chart.get(), "held-out prediction");
    QVERIFY(predicted);
    QCOMPARE(predicted->count(), H);
    for (int h = 0; h < H; ++h) QCOMPARE(predicted->at(h), QPointF(n + h, m.holdout_predictions[h]));
    QLineSeries* fitted = line_named(chart.get(), "one-step fitted");
    QVERIFY(fitted);
    QCOMPARE(fitted->count(), n - s_.first_fitted);
    QCOMPARE(fitted->at(0), QPointF(s_.first_fitted, m.one_step_predictions[s_.first_fitted]));
}

void Charts::threshold_lines_stand_at_the_thresholds() {
    const PublishedModel& m = lynx_->model;
    for (QChart* raw : {regime_chart(m, s_), coefficient_chart(m, s_)}) {
        std::unique_ptr<QChart> chart(raw);
        auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
        for (int j = 0; j < 2; ++j) {
            QLineSeries* line = line_named(chart.get(), QStringLiteral("threshold %1").arg(j + 1));
            QVERIFY(line);
            QCOMPARE(line->count(), 2);
            QCOMPARE(line->at(0).x(), m.thresholds[j]);
            QCOMPARE(line->at(1).x(), m.thresholds[j]);
            // From the bottom of the plot to its top.
            QCOMPARE(line->at(0).y(), y->min());
            QCOMPARE(line->at(1).y(), y->max());
        }
    }
}

// Each lag's function b_{i,k} + g_{i,k} z is drawn over the sample range of z, straight within a
// regime, and the pieces on both sides of a threshold meet there.
void Charts::coefficient_functions_join_at_each_threshold() {
    const PublishedModel& m = lynx_->model;
    std::unique_ptr<QChart> chart(coefficient_chart(m, s_));
    for (int k = 1; k <= m.order; ++k) {
        QLineSeries* line = line_named(chart.get(), QStringLiteral("coefficient of x[t−%1]").arg(k));
        QVERIFY(line);
        const QList<QPointF> pts = line->points();
        QCOMPARE(pts.size(), 6);  // two ends per regime
        QCOMPARE(pts.front().x(), m.bounds.front());
        QCOMPARE(pts.back().x(), m.bounds.back());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pts[2 * i].y(), lag_coefficient(m, i, k, m.bounds[i]));
            QCOMPARE(pts[2 * i + 1].y(), lag_coefficient(m, i, k, m.bounds[i + 1]));
        }
        for (int j = 0; j < 2; ++j) {
            const QPointF left = pts[2 * j + 1], right = pts[2 * j + 2];
            QCOMPARE(left.x(), m.thresholds[j]);
            QCOMPARE(right.x(), m.thresholds[j]);
            const double scale = std::max({1.0, std::fabs(left.y()), std::fabs(right.y())});
            QVERIFY2(std::fabs(left.y() - right.y()) <= 1e-9 * scale,
                     qPrintable(QStringLiteral("lag %1 threshold %2: %3 vs %4").arg(k).arg(j + 1).arg(left.y()).arg(right.y())));
        }
    }
}

// The bars are the autocorrelations of the published residuals (as the Ljung-Box statistic uses
// them), the band is +-1.96/sqrt(n).
void Charts::autocorrelations_with_their_band() {
    const PublishedModel& m = lynx_->model;
    std::unique_ptr<QChart> chart(residual_acf_chart(m, s_));
    const auto bars = series_of<QBarSeries>(chart.get());
    QCOMPARE(bars.size(), 1);
    QBarSet* set = bars.front()->barSets().front();
    QCOMPARE(set->count(), s_.n_autocorrelations);
    // Ljung-Box from the drawn bars gives the published statistic.
    const int n = static_cast<int>(m.residuals.size());
    double sum = 0.0;
    for (int k = 1; k <= set->count(); ++k) sum += set->at(k - 1) * set->at(k - 1) / (n - k);
    QVERIFY(std::fabs(n * (n + 2) * sum - m.ljung_box) <= 1e-9 * std::max(1.0, m.ljung_box));
    const auto lines = series_of<QLineSeries>(chart.get());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0]->at(0).y(), 1.96 / std::sqrt(100.0));
    QCOMPARE(lines[1]->at(0).y(), -1.96 / std::sqrt(100.0));
}

void Charts::report_holds_full_precision_thresholds_and_the_table() {
    const PublishedModel& m = lynx_->model;
    const QString report = QString::fromStdString(model_report_text(m));
    QVERIFY(report.contains(QStringLiteral("r1 = ") + full(kR1) + QStringLiteral("\n")));
    QVERIFY(report.contains(QStringLiteral("r2 = ") + full(kR2) + QStringLiteral("\n")));
    // One row per regime: its number, then every coefficient with 17 significant digits.
    for (int i = 0; i < 3; ++i) {
        QStringList row{QString::number(i + 1)};
        for (double v : m.coefficients[i]) row << full(v);
        const QString wanted = row.join(' ');
        bool found = false;
        for (const QString& line : report.split('\n'))
            if (line.split(' ', Qt::SkipEmptyParts).join(' ') == wanted) found = true;
        QVERIFY2(found, qPrintable(wanted));
    }
    QVERIFY(report.contains(full(m.aic)));
    QVERIFY(report.contains(QStringLiteral("LynxCanadian.txt")));
}

void Charts::charts_save_as_png_and_svg() {
    ChartsWindow w;
    w.show_model(lynx_->model);
    QTemporaryDir dir;
    for (int i = 0; i < ChartsWindow::kCharts; ++i) {
        const QString png = dir.filePath(QStringLiteral("chart%1.png").arg(i));
        const QString svg = dir.filePath(QStringLiteral("chart%1.SVG").arg(i));
        QVERIFY(w.save_chart(i, png));
        QVERIFY(w.save_chart(i, svg));
        const QImage image(png);
        QVERIFY(!image.isNull() && image.width() >= 900);
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("</svg>"));
    }
    // A folder that does not exist: refused, nothing left behind.
    QVERIFY(!w.save_chart(0, dir.filePath(QStringLiteral("missing/chart.png"))));

    // The button asks for the name, and says when the file cannot be written.
    QStringList failures;
    w.failure_box = [&failures](const QString& t) { failures << t; };
    QString next = dir.filePath(QStringLiteral("by-button.svg"));
    w.choose_save_path = [&next](int) { return next; };
    w.tabs()->setCurrentIndex(ChartsWindow::Regimes);
    for (auto* b : w.tabs()->currentWidget()->findChildren<QAbstractButton*>()) b->click();
    QVERIFY(QFileInfo(next).size() > 0);
    next = dir.filePath(QStringLiteral("missing/x.png"));
    for (auto* b : w.tabs()->currentWidget()->findChildren<QAbstractButton*>()) b->click();
    QCOMPARE(failures.size(), 1);
}

// "Charts" is off until a model is published; Ctrl+G then opens "GORVA charts", and every later
// run that publishes a model redraws it.
void Charts::window_opens_from_the_main_window_and_is_redrawn() {
    CGorvaDlg d;
    d.hooks().message_box = [](const QString&) {};
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    auto* button = qobject_cast<QAbstractButton*>(d.control(1051));
    QVERIFY(!button->isEnabled());
    QTest::keyClick(&d, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(!d.charts_window());

    PublishedModel published = lynx_->model;
    d.hooks().run = [&published](Context&) {
        RunOutcome out;
        out.model = published;
        return out;
    };
    d.context().settings = lynx_->ctx.settings;
    auto run = [&d] {
        QSignalSpy finished(&d, &CGorvaDlg::run_finished);
        qobject_cast<QAbstractButton*>(d.control(1))->click();
        return finished.wait(10000);
    };
    QVERIFY(run());
    QVERIFY(button->isEnabled());
    QTest::keyClick(&d, Qt::Key_G, Qt::ControlModifier);
    ChartsWindow* w = d.charts_window();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("GORVA charts"));
    QCOMPARE(line_named(w->chart(ChartsWindow::Regimes), "threshold 1")->at(0).x(), kR1);

    published = fit_lynx(lynx_settings(2.71850168886727, kR2))->model;
    QCOMPARE(published.thresholds.front(), 2.71850168886727);
    QVERIFY(run());
    QCOMPARE(line_named(w->chart(ChartsWindow::Regimes), "threshold 1")->at(0).x(), 2.71850168886727);
    QVERIFY(w->report().contains(QStringLiteral("r1 = ") + full(2.71850168886727)));
}

// Every estimated entry of the coefficient table has its row: regime, entry, estimate, standard
// error, t value, p-value, joint standard error; the thresholds' standard errors or why there
// are none; and the note that the conditional ones are conditional on the thresholds.
void Charts::report_lists_the_standard_errors() {
    ChartsWindow w;
    const PublishedModel& m = lynx_->model;
    w.show_model(m, 7);
    const QString report = w.report();
    QVERIFY(report.contains(QStringLiteral("Standard errors (conditional on the thresholds; Student's t with %1 "
                                           "degrees of freedom)")
                                .arg(m.inference.degrees_of_freedom)));
    const QStringList lines = report.split('\n');
    auto has_row = [&](const QStringList& cells) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.split(' ', Qt::SkipEmptyParts) == cells;
        });
    };
    const auto text = [](const std::optional<double>& v, char f, int prec) {
        return v ? QString::number(*v, f, prec) : QStringLiteral("-");
    };
    int estimated = 0;
    for (std::size_t i = 0; i < m.coefficients.size(); ++i) {
        for (std::size_t c = 0; c < m.coefficients[i].size(); ++c) {
            const int col = static_cast<int>(c), p = m.order;
            const QString name = col == 0 ? "c" : col <= p ? QString("b%1").arg(col) : col == p + 1 ? "s"
                                                                                      : QString("g%1").arg(col - p - 1);
            const QStringList cells{QString::number(i + 1), name, QString::number(m.coefficients[i][c], 'g', 6),
                                    text(m.inference.standard_errors[i][c], 'g', 6),
                                    text(m.inference.t_values[i][c], 'f', 4),
                                    text(m.inference.p_values[i][c], 'g', 4),
                                    text(m.inference.standard_errors_joint[i][c], 'g', 6)};
            QVERIFY2(has_row(cells), qPrintable(cells.join(' ')));
            if (m.inference.standard_errors[i][c]) ++estimated;
        }
    }
    QVERIFY(estimated > 0);
    QVERIFY(report.contains(QStringLiteral("Threshold standard errors")));
    // Each threshold's profile interval beside its standard error, and drawn on the lag plot.
    const auto intervals = threshold_intervals_published(m);
    QCOMPARE(intervals.size(), m.thresholds.size());
    for (std::size_t j = 0; j < m.thresholds.size(); ++j) {
        QVERIFY(intervals[j].has_value());
        QVERIFY(has_row({QString("r%1").arg(j + 1), QString::number(m.thresholds[j], 'g', 6),
                         text(m.inference.threshold_standard_errors[j], 'g', 6), "profile", "95", "%",
                         QString("[%1,").arg(QString::number(intervals[j]->lower, 'g', 6)),
                         QString("%1]").arg(QString::number(intervals[j]->upper, 'g', 6))}));
        const QLineSeries* line =
            line_named(w.chart(ChartsWindow::Regimes), QString("threshold %1, 95 % profile").arg(j + 1));
        QVERIFY(line);
        QCOMPARE(line->at(0).x(), intervals[j]->lower);
        QCOMPARE(line->at(1).x(), intervals[j]->upper);
    }
    if (m.inference.joint_degrees_of_freedom == 0) QVERIFY(report.contains(QStringLiteral("  none: ")));
}

// A forecast of horizon H adds a centre line and bands of H points after the series, from the
// origin T = n + held out; its values are those of the core's forecast with the same seed, and
// the report lists them. Another model drops it.
void Charts::forecast_draws_its_fan_in_chart_1() {
    ChartsWindow w;
    const PublishedModel& m = lynx_->model;
    w.show_model(m, 7);
    QCOMPARE(w.horizon_field()->value(), 10);
    QCOMPARE(w.horizon_field()->minimum(), 1);
    QCOMPARE(w.horizon_field()->maximum(), 100);
    QVERIFY(!line_named(w.chart(ChartsWindow::Series), "Forecast"));
    const int H = 6, M = 500;
    w.horizon_field()->setValue(H);
    w.paths_field()->setValue(M);
    w.forecast_button()->click();

    const Forecast want = forecast_published(m, H, M, 7);
    QCOMPARE(want.origin, 114);
    QLineSeries* centre = line_named(w.chart(ChartsWindow::Series), "Forecast");
    QVERIFY(centre);
    QCOMPARE(centre->count(), H);
    QCOMPARE(centre->at(0).x(), 114.0);
    QCOMPARE(centre->at(0).y(), want.steps[0].median);
    QCOMPARE(centre->at(H - 1).y(), want.steps[H - 1].median);
    const auto bands = series_of<QAreaSeries>(w.chart(ChartsWindow::Series));
    QCOMPARE(bands.size(), 2);  // 95 % and 80 %
    for (const QAreaSeries* band : bands) {
        QCOMPARE(band->upperSeries()->count(), H);
        QCOMPARE(band->lowerSeries()->count(), H);
    }
    QCOMPARE(bands[0]->upperSeries()->at(0).y(), want.steps[0].upper95);
    QCOMPARE(bands[1]->lowerSeries()->at(H - 1).y(), want.steps[H - 1].lower80);
    QVERIFY(w.report().contains(QStringLiteral("Forecast (origin 114, 500 paths; 80 % and 95 % intervals)")));
    QVERIFY(w.report().contains(QString::number(want.steps[H - 1].upper95, 'g', 6)));

    // The tabs and the forecast tools are reached from the keyboard.
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.horizon_field()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(w.tabs()->currentIndex(), int(ChartsWindow::Regimes));
    w.tabs()->setCurrentIndex(ChartsWindow::Series);

    w.show_model(m, 7);
    QVERIFY(!w.forecast());
    QVERIFY(!line_named(w.chart(ChartsWindow::Series), "Forecast"));
}

// Where some paths run away the window names them with the warning, the fan's centre is the
// median and the value axis stays on the data and the bands. A band bound that is infinite (many
// paths gone on that side) is drawn at the axis's edge.
void Charts::explosive_forecast_keeps_the_axis_and_warns() {
    Settings settings = lynx_settings(2.94001815500766, 3.4111144185509);
    settings.model.max_ar_order = 4;
    settings.model.delay = 1;
    const auto lynx = fit_lynx(settings);
    ChartsWindow w;
    w.show_model(lynx->model, 1);
    QVERIFY(w.forecast_status()->text().isEmpty());
    w.horizon_field()->setValue(28);
    w.paths_field()->setValue(2000);
    w.forecast_button()->click();
    const Forecast& f = *w.forecast();
    QVERIFY(f.diverged_paths > 0);
    QVERIFY(!f.steps.back().mean);
    const QString status = w.forecast_status()->text();
    QVERIFY2(status.startsWith(QStringLiteral("%1 of 2000 paths diverged").arg(f.diverged_paths)), qPrintable(status));
    QVERIFY(status.contains(QStringLiteral("the fitted model is explosive for some shocks")));
    QVERIFY(w.report().contains(status));
    auto* y = qobject_cast<QValueAxis*>(w.chart(ChartsWindow::Series)->axes(Qt::Vertical).front());
    QVERIFY(y->max() < 6.0 && y->min() > 0.0);  // the data lie within 1.5 to 3.9
    QCOMPARE(line_named(w.chart(ChartsWindow::Series), "Forecast")->at(27).y(), f.steps.back().median);

    const double inf = std::numeric_limits<double>::infinity();
    ForecastBand band{114, {3.0, 3.1}, {2.8, -inf}, {3.2, inf}, {}, {}};
    std::unique_ptr<QChart> chart(series_chart(lynx->model, chart_settings(lynx->model), &band));
    auto* axis = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
    QVERIFY(std::isfinite(axis->min()) && std::isfinite(axis->max()) && axis->max() < 6.0);
    const QAreaSeries* area = series_of<QAreaSeries>(chart.get()).front();
    QCOMPARE(area->upperSeries()->at(1).y(), axis->max());
    QCOMPARE(area->lowerSeries()->at(1).y(), axis->min());

    w.show_model(lynx->model, 1);
    QVERIFY(w.forecast_status()->text().isEmpty());
}

// The test runs on its own thread: the button is off and Cancel on while it goes; its result
// is the core's for the same seed and reaches the report.
void Charts::linearity_test_runs_beside_the_window() {
    ChartsWindow w;
    const PublishedModel& m = lynx_->model;
    w.show_model(m, 11);
    QCOMPARE(w.replications_field()->value(), 499);
    w.replications_field()->setValue(19);
    w.linearity_button()->click();
    QVERIFY(w.linearity_running());
    QVERIFY(!w.linearity_button()->isEnabled());
    QVERIFY(w.cancel_button()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.linearity_running(), 60000);
    QVERIFY(w.linearity_button()->isEnabled());
    QVERIFY(w.linearity().has_value());

    const LinearityTest want = linearity_test_published(m, 19, 11);
    QCOMPARE(w.linearity()->statistic, want.statistic);
    QCOMPARE(w.linearity()->p_value, want.p_value);
    QCOMPARE(w.linearity()->replications, 19);
    QVERIFY(w.linearity()->p_value >= 1.0 / 20 && w.linearity()->p_value <= 1.0);
    const QString report = w.report();
    QVERIFY(report.contains(QStringLiteral("Linearity test (AR(%1) against two regimes").arg(want.order)));
    QVERIFY(report.contains(
        QStringLiteral("  p-value %1 (19 bootstrap replications)").arg(want.p_value, 0, 'g', 4)));
    QVERIFY(report.contains(QStringLiteral("between the 15 % and 85 % quantiles")));
}

// Cancel ends the test without a result; the window stays usable and runs the next one.
void Charts::linearity_test_can_be_cancelled() {
    ChartsWindow w;
    w.show_model(lynx_->model, 11);
    w.show();
    w.replications_field()->setValue(99999);
    w.linearity_button()->click();
    QTRY_VERIFY(w.linearity_progress()->value() >= 1);
    w.cancel_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.linearity_running(), 20000);
    QVERIFY(!w.linearity().has_value());
    QVERIFY(w.linearity_progress()->value() < 99999);
    QCOMPARE(w.linearity_status()->text(), QStringLiteral("Linearity test cancelled."));
    QVERIFY(!w.report().contains(QStringLiteral("Linearity test (")));
    QVERIFY(w.linearity_button()->isEnabled());

    w.replications_field()->setValue(9);
    w.linearity_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.linearity_running(), 60000);
    QVERIFY(w.linearity().has_value());
    QCOMPARE(w.linearity()->replications, 9);

    // A new model while a test goes on drops it; closing the window with one running is safe.
    w.replications_field()->setValue(99999);
    w.linearity_button()->click();
    w.show_model(lynx_->model, 11);
    QVERIFY(!w.linearity_running());
    QVERIFY(!w.linearity().has_value());
    w.linearity_button()->click();
    QVERIFY(w.linearity_running());
}

QTEST_MAIN(Charts)
// Dates of the values label the series chart's time axis, past the last value too when they are
// evenly spaced; the window writes the model as a spreadsheet.
void Charts::dates_label_the_time_axis_and_the_model_exports() {
    PublishedModel m = lynx_->model;
    for (std::size_t t = 0; t < m.series.size(); ++t) m.dates.push_back(std::to_string(1821 + t));
    ForecastBand band{114, {3.0, 3.1, 3.0, 3.1, 3.0, 3.1, 3.0}, {2.8, 2.7, 2.8, 2.7, 2.8, 2.7, 2.8},
                      {3.2, 3.5, 3.2, 3.5, 3.2, 3.5, 3.2}, {}, {}};
    std::unique_ptr<QChart> chart(series_chart(m, s_, &band));
    const auto axes = chart->axes(Qt::Horizontal);
    QCOMPARE(axes.size(), 1);
    auto* axis = qobject_cast<QCategoryAxis*>(axes.front());
    QVERIFY(axis);
    const QStringList labels = axis->categoriesLabels();
    QCOMPARE(labels.front(), QStringLiteral("1821"));
    QCOMPARE(axis->endValue(labels.front()), 0.0);
    const QString last = labels.back();
    QCOMPARE(last.toInt(), 1821 + static_cast<int>(axis->endValue(last)));
    QVERIFY2(axis->endValue(last) >= 114.0, qPrintable(last));  // a date after the values
    for (QAbstractSeries* series : chart->series()) QVERIFY(series->attachedAxes().contains(axis));

    ChartsWindow w(nullptr);
    w.show_model(m);
    QTemporaryDir dir;
    const QString path = dir.path() + "/model.xlsx";
    QCOMPARE(w.export_spreadsheet(path), std::optional<std::string>());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(2), QByteArray("PK"));
    QVERIFY(w.export_spreadsheet(dir.path() + "/missing/model.xlsx").has_value());
}

#include "test_charts.moc"
