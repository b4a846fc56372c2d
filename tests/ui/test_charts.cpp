// The charts and the report of a published model: built from the model's values (series counts,
// thresholds, the coefficient functions joining at each threshold), saved as PNG and SVG, and
// opened and redrawn from the main window.

#include <QAbstractButton>
#include <QAreaSeries>
#include <QRegularExpression>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QDate>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QClipboard>
#include <QCheckBox>
#include <QChartView>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QImage>
#include <QLineSeries>
#include <QScatterSeries>
#include <QGraphicsScene>
#include <QLabel>
#include <QLegendMarker>
#include <QPainter>
#include <QSvgRenderer>
#include <QXYSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "run/estimation.hpp"
#include "run/model_statistics.hpp"
#include "report/model_report.hpp"
#include "model/residual_diagnostics.hpp"
#include "charts/charts.hpp"
#include "charts/render.hpp"
#include "charts/thinning.hpp"
#include "run/model_selection.hpp"
#include "run/regime_tests.hpp"
#include "ui/charts_window.hpp"
#include "ui/selection_page.hpp"
#include "ui/statistic_task.hpp"
#include "report/forecast_evaluation_report.hpp"
#include "report/statistics_texts.hpp"
#include "report/threshold_bootstrap_report.hpp"
#include "run/forecast_evaluation.hpp"
#include "ui/gorva_dlg.hpp"

using namespace gorva;
using namespace gorva::ui;
using namespace gorva::charts;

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

// Fits with `settings` in the folder of `f`, keeping the model.
void fit_in(Fitted& f, const Settings& settings) {
    f.ctx.settings = settings;
    f.ctx.work_dir = f.dir.path().toStdString();
    SilentToolkit silent;
    f.ctx.toolkit = &silent;
    const RunOutcome out = estimation_run(f.ctx);
    f.ctx.toolkit = nullptr;
    if (out.model) f.model = *out.model;
}

// Fits with `settings` in a folder holding the lynx series and, when given, `table` as table.csv.
std::unique_ptr<Fitted> fit_lynx(const Settings& settings, const std::string& table = {}) {
    auto f = std::make_unique<Fitted>();
    const std::filesystem::path dir = f->dir.path().toStdString();
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir / "LynxCanadian.txt");
    if (!table.empty()) {
        QFile file(QString::fromStdString((dir / "table.csv").string()));
        if (!file.open(QIODevice::WriteOnly) || file.write(table.data(), static_cast<qint64>(table.size())) < 0) return f;
    }
    fit_in(*f, settings);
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

// The shortest text that reads back to the same double.
QString full(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

QLineSeries* line_exact(QChart* chart, const QString& name) {
    for (auto* l : series_of<QLineSeries>(chart))
        if (l->name() == name) return l;
    return nullptr;
}

// The series chart with a forecast's fan.
QChart* series_with(const PublishedModel& m, ChartSettings s, const ForecastBand& band) {
    s.forecast = band;
    return series_chart(m, s);
}

QString axis_title(QChart* chart, Qt::Orientation o) { return chart->axes(o).front()->titleText(); }

// Values at two-thirds of the sorted first n (their thresholds split them into thirds).
std::pair<double, double> thirds(std::vector<double> values, int n) {
    values.resize(static_cast<std::size_t>(n));
    std::sort(values.begin(), values.end());
    return {values[static_cast<std::size_t>(n / 3)], values[static_cast<std::size_t>(2 * n / 3)]};
}

}  // namespace

class Charts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void every_chart_has_axis_titles_and_a_legend();
    void series_chart_marks_each_point_by_its_regime();
    void threshold_lines_stand_at_the_thresholds();
    void bootstrap_intervals_stand_apart_from_the_profile_intervals();
    void lag_plot_draws_each_regimes_fit();
    void coefficient_functions_join_at_each_threshold();
    void autocorrelations_with_their_band();
    void residual_qq_plot_and_histogram();
    void series_of_a_chart_have_distinct_colours();
    void whole_pictures_at_any_scale();
    void last_values_zoom_the_series_chart();
    void svg_lines_stay_inside_the_plot_area();
    void column_names_with_control_characters_give_valid_svg();
    void report_holds_full_precision_thresholds_and_the_table();
    void charts_save_as_png_and_svg();
    void window_opens_from_the_main_window_and_is_redrawn();
    void report_lists_the_standard_errors();
    void forecast_draws_its_fan_in_chart_1();
    void explosive_forecast_keeps_the_axis_and_warns();
    void linearity_test_runs_beside_the_window();
    void linearity_test_can_be_cancelled();
    void model_selection_tab_shows_the_table_and_the_tests();
    void threshold_bootstrap_reaches_the_report_and_the_lag_plot();
    void forecast_comparison_reaches_the_report();
    void statistics_refused_or_cancelled_leave_nothing_data();
    void statistics_refused_or_cancelled_leave_nothing();
    void robust_box_chooses_the_tests_and_the_standard_errors();
    void dates_label_the_time_axis_and_the_model_exports();
    void threshold_variable_names_z_and_places_the_points_data();
    void threshold_variable_names_z_and_places_the_points();
    void long_series_are_drawn_thinned();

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
        // and the forecast of two steps: its two interval bars, its points, its origin
        {series_with(m, s_, band), 1 + 1 + R + 1 + 1 + 2 + 1 + 1},
        {regime_chart(m, s_), R + R + (R - 1)},                // regimes, their fits, thresholds
        {coefficient_chart(m, s_), 1 + 3 * (1 + p) + (R - 1)},  // zero line, constant and lags with bands, thresholds
        {residual_acf_chart(m, s_), 1 + 2},                    // bars, band
        {squared_residual_acf_chart(m, s_), 1 + 2},
        {residual_qq_chart(m, s_), 2},                         // points, diagonal
        {residual_histogram_chart(m, s_), 2},                  // bars, normal density
    };
    for (const auto& c : cases) {
        std::unique_ptr<QChart> chart(c.chart);
        QVERIFY2(!chart->title().isEmpty(), "title");
        QCOMPARE(chart->series().size(), c.series);
        QVERIFY(chart->legend()->isVisible());
        // A line's swatch is a line, not a square.
        QCOMPARE(chart->legend()->markerShape(), QLegend::MarkerShapeFromSeries);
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
        // One legend entry names both; each line stands at its threshold.
        QList<QLineSeries*> lines;
        for (auto* l : series_of<QLineSeries>(chart.get()))
            if (l->name() == QStringLiteral("thresholds %1, %2").arg(m.thresholds[0], 0, 'g', 4).arg(m.thresholds[1], 0, 'g', 4))
                lines << l;
        QCOMPARE(lines.size(), 2);
        for (int j = 0; j < 2; ++j) {
            QLineSeries* line = lines[j];
            QCOMPARE(line->count(), 2);
            QCOMPARE(line->at(0).x(), m.thresholds[j]);
            QCOMPARE(line->at(1).x(), m.thresholds[j]);
            // From the bottom of the plot to its top.
            QCOMPARE(line->at(0).y(), y->min());
            QCOMPARE(line->at(1).y(), y->max());
        }
    }
}

// The lag plot draws the bootstrap intervals, when the model has them, as dotted segments under a
// legend entry of their own, above the profile intervals; a model without them draws none.
void Charts::bootstrap_intervals_stand_apart_from_the_profile_intervals() {
    const QString name = QStringLiteral("95 % bootstrap intervals");
    PublishedModel m = lynx_->model;
    {
        std::unique_ptr<QChart> chart(regime_chart(m, s_));
        for (auto* l : series_of<QLineSeries>(chart.get())) QVERIFY(l->name() != name);
    }
    m.inference.threshold_intervals = threshold_intervals_published(m);
    m.inference.threshold_bootstrap = threshold_bootstrap_published(m, 39, 3);
    std::unique_ptr<QChart> chart(regime_chart(m, s_));
    QList<QLineSeries*> profile, bootstrap;
    for (auto* l : series_of<QLineSeries>(chart.get())) {
        if (l->name() == QStringLiteral("95 % profile intervals")) profile << l;
        if (l->name() == name) bootstrap << l;
    }
    QCOMPARE(profile.size(), static_cast<qsizetype>(m.thresholds.size()));
    QCOMPARE(bootstrap.size(), static_cast<qsizetype>(m.thresholds.size()));
    double highest_profile = -std::numeric_limits<double>::infinity();
    for (const auto* l : profile) highest_profile = std::max(highest_profile, l->at(0).y());
    for (std::size_t j = 0; j < m.thresholds.size(); ++j) {
        const auto& t = m.inference.threshold_bootstrap->thresholds[j];
        QVERIFY(t.interval);
        const QLineSeries* line = bootstrap[static_cast<qsizetype>(j)];
        QCOMPARE(line->at(0).x(), t.interval->lower);
        QCOMPARE(line->at(1).x(), t.interval->upper);
        QVERIFY(line->at(0).y() > highest_profile);
        QCOMPARE(line->pen().style(), Qt::DotLine);
        QVERIFY(profile[static_cast<qsizetype>(j)]->pen().style() != Qt::DotLine);
    }
    // One legend entry for all of them, in a colour apart from every other entry's.
    QGraphicsScene scene;
    scene.addItem(chart.get());
    chart->resize(800, 500);
    QCoreApplication::processEvents();
    int shown = 0;
    for (auto* l : bootstrap)
        for (auto* marker : chart->legend()->markers(l)) shown += marker->isVisible() ? 1 : 0;
    const QColor own = bootstrap.front()->pen().color();
    for (QAbstractSeries* series : chart->series()) {
        const auto markers = chart->legend()->markers(series);
        auto* xy = qobject_cast<QXYSeries*>(series);
        if (!xy || series->name() == name || markers.isEmpty() || !markers.front()->isVisible()) continue;
        const QColor other = qobject_cast<QScatterSeries*>(series) ? xy->color() : xy->pen().color();
        QVERIFY2(std::hypot(own.red() - other.red(), own.green() - other.green(), own.blue() - other.blue()) >= 70.0,
                 qPrintable(series->name()));
    }
    scene.removeItem(chart.get());
    QCOMPARE(shown, 1);
}

// Over the points of each regime the lag plot draws the regime's fitted relation in its colour,
// from the smallest to the largest z the regime holds. With one lag read at d = 1 it is the fit
// itself: at the ends it passes through the fitted values of the rows there.
void Charts::lag_plot_draws_each_regimes_fit() {
    Settings settings = lynx_settings(0.0, 0.0);
    settings.model.max_ar_order = 1;
    settings.model.delay = 1;
    std::vector<double> x;
    {
        std::ifstream in(GORVA_EXAMPLES "/LynxCanadian.txt");
        for (double v; in >> v;) x.push_back(v);
    }
    const auto [r1, r2] = thirds(x, 100);
    settings.model.user_thresholds = {r1, r2, 0.0};
    const auto one_lag = fit_lynx(settings);
    for (const PublishedModel* m : {&one_lag->model, &lynx_->model}) {
        QCOMPARE(static_cast<int>(m->thresholds.size()), 2);
        const ChartSettings s = chart_settings(*m);
        std::unique_ptr<QChart> chart(regime_chart(*m, s));
        const bool exact = m->order == 1;
        QCOMPARE(chart->title().contains(QStringLiteral("other lags at regime means")), !exact);
        auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
        for (int i = 0; i < 3; ++i) {
            QLineSeries* fit = line_exact(chart.get(), QStringLiteral("fit in regime %1").arg(i + 1));
            QVERIFY(fit);
            QCOMPARE(fit->pen().color().rgb(), series_of<QScatterSeries>(chart.get())[i]->color().rgb());
            // The regime's rows: the smallest and the largest z, each with its fitted value.
            std::optional<std::pair<double, double>> lo, hi;
            for (int t = s.first_fitted; t < m->n(); ++t) {
                const auto z = m->threshold_value(t);
                if (!z || m->regime(t) != i + 1) continue;
                if (!lo || *z < lo->first) lo = std::pair{*z, *m->fitted(t)};
                if (!hi || *z > hi->first) hi = std::pair{*z, *m->fitted(t)};
            }
            QVERIFY(lo && hi);
            QCOMPARE(fit->points().front().x(), lo->first);
            QCOMPARE(fit->points().back().x(), hi->first);
            for (const QPointF& pt : fit->points())
                QVERIFY(std::isfinite(pt.y()) && pt.y() >= y->min() && pt.y() <= y->max());
            if (exact) {
                QVERIFY(std::fabs(fit->points().front().y() - lo->second) <= 1e-9 * std::fabs(lo->second) + 1e-12);
                QVERIFY(std::fabs(fit->points().back().y() - hi->second) <= 1e-9 * std::fabs(hi->second) + 1e-12);
            }
        }
    }
}

// Each lag's function b_{i,k} + g_{i,k} z is drawn over the sample range of z, straight within a
// regime, and the pieces on both sides of a threshold meet there.
void Charts::coefficient_functions_join_at_each_threshold() {
    const PublishedModel& m = lynx_->model;
    std::unique_ptr<QChart> chart(coefficient_chart(m, s_));
    for (int k = 1; k <= m.order; ++k) {
        QLineSeries* line = line_exact(chart.get(), QStringLiteral("coefficient of x[t−%1]").arg(k));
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
    // The constant c + s z with its jumps: Distinct Constant gives each regime its own constant,
    // so the two ends at a threshold differ.
    QLineSeries* constant = line_exact(chart.get(), QStringLiteral("constant c + s·z"));
    QVERIFY(constant);
    QCOMPARE(constant->count(), 6);
    for (int i = 0; i < 3; ++i) QCOMPARE(constant->at(2 * i).y(), m.coefficients[i][0] + m.coefficients[i][m.order + 1] * m.bounds[i]);
    QVERIFY(constant->at(1).y() != constant->at(2).y());

    // The +-2 s.e. bands: Var(b + g z) = Var(b) + z^2 Var(g) + 2 z Cov(b, g) from the table's
    // standard errors and the level-slope covariance; at z = 0 the entry's own s.e.
    const CoefficientInference& inf = m.inference;
    for (int k = 0; k <= m.order; ++k) {
        const QString name = k == 0 ? QStringLiteral("constant c + s·z") : QStringLiteral("coefficient of x[t−%1]").arg(k);
        QLineSeries* upper = line_exact(chart.get(), name + QStringLiteral(" + 2 s.e."));
        QLineSeries* lower = line_exact(chart.get(), name + QStringLiteral(" − 2 s.e."));
        QVERIFY(upper && lower);
        for (int at = 0; at < upper->count(); ++at) {
            const double z = upper->at(at).x();
            const int i = std::min(2, at / 25);
            const double sb = inf.standard_errors[i][k].value_or(0.0), sg = inf.standard_errors[i][m.order + 1 + k].value_or(0.0);
            const double cov = inf.level_slope_covariance[i][k].value_or(0.0);
            QVERIFY(std::fabs(cov) <= sb * sg * (1 + 1e-9));  // a covariance
            const double se = std::sqrt(sb * sb + z * z * sg * sg + 2 * z * cov);
            const double centre = lag_coefficient(m, i, k, z);
            QVERIFY(std::fabs(upper->at(at).y() - (centre + 2 * se)) <= 1e-9 * std::max(1.0, std::fabs(centre) + se));
            QVERIFY(std::fabs(lower->at(at).y() - (centre - 2 * se)) <= 1e-9 * std::max(1.0, std::fabs(centre) + se));
        }
        QCOMPARE(lag_coefficient_se(m, 0, k, 0.0), inf.standard_errors[0][k].value_or(0.0));
        // No legend entry of their own: the title says what the dashes are.
        for (auto* marker : chart->legend()->markers(upper)) QVERIFY(!marker->isVisible());
    }
}

// The bars are the autocorrelations of the residuals of the fitted rows (t = first_t..n-1), the
// band is +-1.96/sqrt(N); the title gives Ljung-Box on them with its lags, df and p-value. The
// squared residuals' chart gives McLeod-Li the same way.
void Charts::autocorrelations_with_their_band() {
    const PublishedModel& m = lynx_->model;
    const ResidualDiagnostics d = residual_diagnostics(m);
    const int N = 100 - m.fit_input.first_t;
    QCOMPARE(d.n, N);
    struct Case {
        QChart* chart;
        double statistic;
        const char* name;
        int df;  // Ljung-Box of autoregressive residuals: lags - p
    };
    for (const Case& c : {Case{residual_acf_chart(m, s_), d.ljung_box, "Ljung-Box", s_.n_autocorrelations - m.order},
                          Case{squared_residual_acf_chart(m, s_), d.mcleod_li, "McLeod-Li", s_.n_autocorrelations}}) {
        std::unique_ptr<QChart> chart(c.chart);
        const auto bars = series_of<QBarSeries>(chart.get());
        QCOMPARE(bars.size(), 1);
        QBarSet* set = bars.front()->barSets().front();
        QCOMPARE(set->count(), s_.n_autocorrelations);
        double sum = 0.0;
        for (int k = 1; k <= set->count(); ++k) sum += set->at(k - 1) * set->at(k - 1) / (N - k);
        QVERIFY(std::fabs(N * (N + 2) * sum - c.statistic) <= 1e-9 * std::max(1.0, c.statistic));
        QVERIFY2(chart->title().contains(QStringLiteral("%1 %2 on %3 lags").arg(c.name).arg(c.statistic, 0, 'f', 4)
                                             .arg(s_.n_autocorrelations)),
                 qPrintable(chart->title()));
        QVERIFY2(chart->title().contains(QStringLiteral("with %1 df").arg(c.df)), qPrintable(chart->title()));
        const auto lines = series_of<QLineSeries>(chart.get());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->at(0).y(), 1.96 / std::sqrt(double(N)));
        QCOMPARE(lines[1]->at(0).y(), -1.96 / std::sqrt(double(N)));
    }
    // The bars of the residuals' chart are the effective residuals' autocorrelations.
    std::unique_ptr<QChart> chart(residual_acf_chart(m, s_));
    QBarSet* set = series_of<QBarSeries>(chart.get()).front()->barSets().front();
    const std::vector<double> e = effective_residuals(m);
    QCOMPARE(int(e.size()), N);
    double mean = 0.0, c0 = 0.0, c1 = 0.0;
    for (double v : e) mean += v / N;
    for (double v : e) c0 += (v - mean) * (v - mean);
    for (int t = 1; t < N; ++t) c1 += (e[t] - mean) * (e[t - 1] - mean);
    QVERIFY(std::fabs(set->at(0) - c1 / c0) < 1e-12);
}

// The QQ plot pairs the sorted standardized residuals with the normal quantiles at (i + 1/2)/N;
// the histogram's density integrates to one.
void Charts::residual_qq_plot_and_histogram() {
    const PublishedModel& m = lynx_->model;
    std::unique_ptr<QChart> qq(residual_qq_chart(m, s_));
    const auto points = series_of<QScatterSeries>(qq.get());
    QCOMPARE(points.size(), 1);
    const int N = 100 - m.fit_input.first_t;
    QCOMPARE(points.front()->count(), N);
    double sum = 0.0, sum2 = 0.0;
    for (int i = 0; i < N; ++i) {
        const QPointF p = points.front()->at(i);
        QVERIFY(std::fabs(0.5 * std::erfc(-p.x() / std::sqrt(2.0)) - (i + 0.5) / N) < 1e-12);
        if (i > 0) QVERIFY(p.y() >= points.front()->at(i - 1).y());
        sum += p.y();
        sum2 += p.y() * p.y();
    }
    QVERIFY(std::fabs(sum / N) < 1e-9);
    QVERIFY(std::fabs(sum2 / N - 1.0) < 1e-9);

    std::unique_ptr<QChart> histogram(residual_histogram_chart(m, s_));
    const QAreaSeries* bars = series_of<QAreaSeries>(histogram.get()).front();
    const QList<QPointF> outline = bars->upperSeries()->points();
    double area = 0.0;
    for (int j = 1; j + 1 < outline.size(); j += 4) area += (outline[j + 1].x() - outline[j].x()) * outline[j].y();
    QVERIFY(std::fabs(area - 1.0) < 1e-12);
}

// No two series with a legend entry share a colour or come close (RGB distance 70; the old
// vermillion predictions beside the orange regime 2 were 67 apart): held-out predictions,
// regimes, thresholds and the forecast are told apart.
void Charts::series_of_a_chart_have_distinct_colours() {
    const PublishedModel& m = lynx_->model;
    ForecastBand band{114, {3.0, 3.1}, {2.8, 2.7}, {3.2, 3.5}, {}, {}};
    std::vector<std::unique_ptr<QChart>> charts;
    charts.emplace_back(series_with(m, s_, band));
    for (const ChartKind& kind : chart_kinds()) charts.emplace_back(kind.make(m, s_));
    for (const auto& chart : charts) {
        // The legend makes its markers when the chart is laid out in a scene.
        QGraphicsScene scene;
        scene.addItem(chart.get());
        chart->resize(800, 500);
        QCoreApplication::processEvents();
        std::vector<std::pair<QString, QColor>> colours;
        int named = 0;
        for (QAbstractSeries* series : chart->series()) {
            const auto markers = chart->legend()->markers(series);
            if (markers.isEmpty() || !markers.front()->isVisible()) continue;
            // The thresholds are one kind of line: one colour for all of them.
            if (series->name().startsWith(QStringLiteral("threshold ")) && series->name() != QStringLiteral("threshold 1: ") &&
                !series->name().startsWith(QStringLiteral("threshold 1:")))
                continue;
            ++named;
            // A regime's fit is drawn in its regime's colour, as a line beside the regime's points.
            if (series->name().startsWith(QStringLiteral("fit in regime "))) continue;
            if (auto* xy = qobject_cast<QXYSeries*>(series)) {
                const bool scatter = qobject_cast<QScatterSeries*>(series) != nullptr;
                colours.emplace_back(series->name(), scatter ? xy->color() : xy->pen().color());
            }
        }
        scene.removeItem(chart.get());
        QVERIFY2(named >= 2, qPrintable(chart->title()));
        for (std::size_t a = 0; a < colours.size(); ++a)
            for (std::size_t b = a + 1; b < colours.size(); ++b) {
                const QColor& x = colours[a].second;
                const QColor& y = colours[b].second;
                const double distance = std::hypot(x.red() - y.red(), x.green() - y.green(), x.blue() - y.blue());
                QVERIFY2(distance >= 70.0, qPrintable(QStringLiteral("%1: %2 and %3").arg(chart->title(),
                                                                                     colours[a].first,
                                                                                     colours[b].first)));
            }
    }
}

void Charts::report_holds_full_precision_thresholds_and_the_table() {
    const PublishedModel& m = lynx_->model;
    const QString report = QString::fromStdString(model_report_text(m));
    QVERIFY(report.contains(QStringLiteral("r1 = ") + full(kR1) + QStringLiteral("\n")));
    QVERIFY(report.contains(QStringLiteral("r2 = ") + full(kR2) + QStringLiteral("\n")));
    // One row per regime: its number, then every coefficient to 6 significant digits (only the
    // thresholds, which are typed back, are printed in full).
    const auto six = [](double v) { return QString::number(v, 'g', 6); };
    for (int i = 0; i < 3; ++i) {
        QStringList row{QString::number(i + 1)};
        for (double v : m.coefficients[i]) row << six(v);
        const QString wanted = row.join(' ');
        bool found = false;
        for (const QString& line : report.split('\n'))
            if (line.split(' ', Qt::SkipEmptyParts).join(' ') == wanted) found = true;
        QVERIFY2(found, qPrintable(wanted));
    }
    QVERIFY(report.contains(QStringLiteral("AIC") + QString(21, ' ') + six(m.aic).rightJustified(13)));
    // The residual checks of the fitted rows.
    const ResidualDiagnostics d = residual_diagnostics(m);
    QVERIFY(report.contains(QStringLiteral("Ljung-Box (residuals)")));
    bool found = false;
    for (const QString& line : report.split('\n')) {
        const QStringList cells = line.split(' ', Qt::SkipEmptyParts);
        if (line.contains(QStringLiteral("McLeod-Li")) && cells.size() >= 5)
            found = cells[cells.size() - 4] == six(d.mcleod_li) && cells[cells.size() - 3].toInt() == d.lags &&
                    cells[cells.size() - 2].toInt() == d.degrees_of_freedom &&
                    cells.back() == QString::number(d.mcleod_li_p_value, 'g', 4);
    }
    QVERIFY(found);
    QVERIFY(report.contains(QStringLiteral("LynxCanadian.txt")));
}

void Charts::charts_save_as_png_and_svg() {
    ChartsWindow w;
    w.show_model(lynx_->model);
    QTemporaryDir dir;
    for (int i = 0; i < ChartsWindow::chart_count(); ++i) {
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
    w.tabs()->setCurrentIndex(ChartsWindow::tab(regime_chart));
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
    QCOMPARE(line_named(w->chart(ChartsWindow::tab(regime_chart)), "thresholds")->at(0).x(), kR1);

    published = fit_lynx(lynx_settings(2.71850168886727, kR2))->model;
    QCOMPARE(published.thresholds.front(), 2.71850168886727);
    QVERIFY(run());
    QCOMPARE(line_named(w->chart(ChartsWindow::tab(regime_chart)), "thresholds")->at(0).x(), 2.71850168886727);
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
                                    text(m.inference.t_values[i][c], 'g', 6),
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
        QVERIFY(has_row({QString("r%1").arg(j + 1), full(m.thresholds[j]),
                         text(m.inference.threshold_standard_errors[j], 'g', 6), "profile", "95", "%",
                         QString("[%1,").arg(QString::number(intervals[j]->lower, 'g', 6)),
                         QString("%1]").arg(QString::number(intervals[j]->upper, 'g', 6))}));
        // An end that Min. Oss stopped says so on the line below.
        if (intervals[j]->lower_end == IntervalEnd::NoFit)
            QVERIFY(report.contains(QStringLiteral("  r%1 interval: lower end limited by Min. Oss (no fit beyond)").arg(j + 1)));
        QList<QLineSeries*> drawn;  // one legend entry, one line per interval
        for (auto* l : series_of<QLineSeries>(w.chart(ChartsWindow::tab(regime_chart))))
            if (l->name() == QStringLiteral("95 % profile intervals")) drawn << l;
        QCOMPARE(drawn.size(), static_cast<qsizetype>(m.thresholds.size()));
        const QLineSeries* line = drawn[static_cast<qsizetype>(j)];
        QVERIFY(line);
        QCOMPARE(line->at(0).x(), intervals[j]->lower);
        QCOMPARE(line->at(1).x(), intervals[j]->upper);
    }
    if (m.inference.joint_degrees_of_freedom == 0) QVERIFY(report.contains(QStringLiteral("  none: ")));
}

namespace {

// Columns [x0, x1) of the rows [y0, y1) that hold a pixel darker than the white background.
std::pair<int, int> ink_columns(const QImage& image, int y0, int y1) {
    int lo = image.width(), hi = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}

bool has_ink(const QImage& image, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200) return true;
    return false;
}

// Mean absolute grey difference of two images of one size, 0..255.
double mean_difference(const QImage& a, const QImage& b) {
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

}  // namespace

// Whatever the screen's device pixel ratio (this test also runs with QT_SCALE_FACTOR=2), a PNG
// holds the whole chart at the size asked: twice the pixels look like the plain picture scaled
// up, the bottom rows (axis title, legend) and the right columns are drawn. SVG text has its
// size on screen: the title is as wide as in the PNG.
void Charts::whole_pictures_at_any_scale() {
    const PublishedModel& m = lynx_->model;
    QTemporaryDir dir;
    const QSize size(800, 500);
    for (const ChartKind& kind : chart_kinds()) {
        std::unique_ptr<QChart> chart(kind.make(m, s_));
        const QString one = dir.filePath(QStringLiteral("one.png")), two = dir.filePath(QStringLiteral("two.png"));
        const QString svg = dir.filePath(QStringLiteral("chart.svg"));
        QVERIFY(!save_chart(chart.get(), size, one, 1.0));
        QVERIFY(!save_chart(chart.get(), size, two, 2.0));
        QVERIFY(!save_chart(chart.get(), size, svg));
        const QImage plain = QImage(one).convertToFormat(QImage::Format_RGB32);
        const QImage sharp = QImage(two).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(plain.size(), size);
        QCOMPARE(sharp.size(), size * 2);
        const QImage halved = sharp.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = mean_difference(plain, halved);
        QVERIFY2(difference < 6.0, qPrintable(QStringLiteral("%1: %2").arg(kind.file).arg(difference)));
        QVERIFY2(has_ink(plain, QRect(0, size.height() * 85 / 100, size.width(), size.height() * 15 / 100)), kind.file);
        QVERIFY2(has_ink(plain, QRect(size.width() * 85 / 100, 0, size.width() * 15 / 100, size.height())), kind.file);

        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        QImage drawn(size, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        QPainter painter(&drawn);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        painter.end();
        const auto [png_lo, png_hi] = ink_columns(plain, 0, 40);
        const auto [svg_lo, svg_hi] = ink_columns(drawn, 0, 40);
        const double png_width = png_hi - png_lo, svg_width = svg_hi - svg_lo;
        QVERIFY2(png_width > 100 && std::fabs(svg_width - png_width) <= 0.04 * png_width,
                 qPrintable(QStringLiteral("%1: title %2 px in PNG, %3 px in SVG").arg(kind.file).arg(png_width).arg(svg_width)));
    }

    // The window's Save on screen: the view's size, twice the pixels, the whole chart.
    ChartsWindow w;
    w.show_model(m);
    w.resize(1100, 720);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < ChartsWindow::chart_count(); ++i) {
        w.tabs()->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QString png = dir.filePath(QStringLiteral("window%1.png").arg(i));
        QVERIFY(w.save_chart(i, png));
        const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
        QChartView* view = w.findChild<QChartView*>(QString::fromLatin1(chart_kinds()[i].file));
        QVERIFY(view);
        QCOMPARE(image.size(), view->size() * 2);
        const int W = image.width(), H = image.height();
        QVERIFY(has_ink(image, QRect(0, H * 85 / 100, W, H * 15 / 100)));
        QVERIFY(has_ink(image, QRect(W * 85 / 100, 0, W * 15 / 100, H)));
    }
}

// "Last N values" shows the last N values read and fits the value axis to them; the wheel zooms
// about the pointer and a drag pans.
void Charts::last_values_zoom_the_series_chart() {
    const PublishedModel& m = lynx_->model;
    ChartsWindow w;
    w.show_model(m);
    w.resize(1100, 720);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QChart* chart = w.chart(ChartsWindow::tab(series_chart));
    auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
    auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
    QCOMPARE(x->min(), -0.5);  // half a step of room at each end
    w.last_values_field()->setValue(20);
    QCOMPARE(x->min(), 93.5);
    QCOMPARE(x->max(), 113.5);
    const auto [lo, hi] = std::minmax_element(m.series.begin() + 94, m.series.end());
    QVERIFY(y->min() <= *lo && y->max() >= *hi);
    QVERIFY(y->max() - y->min() <= 1.3 * (*hi - *lo));

    QChartView* view = w.findChild<QChartView*>(QStringLiteral("series"));
    QVERIFY(view);
    const QPointF centre = view->mapFromScene(chart->mapToScene(chart->plotArea().center()));
    const double width = x->max() - x->min();
    QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QVERIFY(std::fabs((x->max() - x->min()) - 0.8 * width) < 1e-9);

    const double before = x->min();
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, centre + QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, centre + QPointF(100, 0), Qt::LeftButton, Qt::NoButton);
    QVERIFY(x->min() < before);  // dragged to the right: earlier values come in
}

// With "Last N values" the series chart's SVG draws its lines inside the plot rectangle only:
// every point of the series' and the fitted values' polylines lies within it.
void Charts::svg_lines_stay_inside_the_plot_area() {
    ChartsWindow w;
    w.show_model(lynx_->model, 7);
    w.last_values_field()->setValue(100);
    QChart* chart = w.chart(ChartsWindow::tab(series_chart));
    QGraphicsScene scene;
    if (!chart->scene()) scene.addItem(chart);
    chart->resize(kChartExportSize);
    const auto svg = render_chart(chart, kChartExportSize, PictureFormat::Svg);
    QVERIFY(svg);
    const QRectF plot = chart->plotArea().adjusted(-1.0, -1.0, 1.0, 1.0);  // half the pen each side
    if (chart->scene() == &scene) scene.removeItem(chart);
    const QString text = QString::fromUtf8(*svg);
    // Each group: its stroke colour, its translation, then its polylines.
    const QRegularExpression group(QStringLiteral(R"re(<g [^>]*stroke="(#[0-9a-f]{6})"[^>]*transform="matrix\(1,0,0,1,([-0-9.e]+),([-0-9.e]+)\)"[^>]*>(.*?)</g>)re"),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression polyline(QStringLiteral("<polyline [^>]*points=\"([^\"]*)\""));
    int checked = 0;
    for (auto g = group.globalMatch(text); g.hasNext();) {
        const auto match = g.next();
        if (match.captured(1) != QStringLiteral("#b0b0b0") && match.captured(1) != QStringLiteral("#505050")) continue;
        const QPointF shift(match.captured(2).toDouble(), match.captured(3).toDouble());
        QList<QPointF> points;
        for (auto p = polyline.globalMatch(match.captured(4)); p.hasNext();)
            for (const QString& pair : p.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList xy = pair.split(QLatin1Char(','));
                points << QPointF(xy[0].toDouble(), xy[1].toDouble()) + shift;
            }
        if (points.size() < 20) continue;  // a legend swatch
        for (const QPointF& p : points) {
            QVERIFY2(plot.contains(p), qPrintable(QStringLiteral("%1 at %2, %3 outside").arg(match.captured(1)).arg(p.x()).arg(p.y())));
            ++checked;
        }
    }
    QVERIFY(checked > 150);  // the series (100 values) and its fitted values were found
}

// A column name holding control characters (outside input) is drawn without them: every SVG
// stays valid XML.
void Charts::column_names_with_control_characters_give_valid_svg() {
    PublishedModel m = lynx_->model;
    m.threshold = {ThresholdKind::Column, "pr\x01i\x1b" "ce\x7f"};
    for (const ChartKind& kind : chart_kinds()) {
        std::unique_ptr<QChart> chart(kind.make(m, chart_settings(m)));
        const auto svg = render_chart(chart.get(), kChartExportSize, PictureFormat::Svg);
        QVERIFY(svg);
        for (const char c : *svg)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\r' || c == '\t', kind.file);
        if (kind.make == regime_chart) QVERIFY(chart->title().contains(QStringLiteral("price[t−2]")));
    }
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
    QVERIFY(!line_named(w.chart(ChartsWindow::tab(series_chart)), "Forecast"));
    const int H = 9, M = 500;  // a fan from 8 steps on; fewer are points with bars
    w.horizon_field()->setValue(H);
    w.paths_field()->setValue(M);
    w.forecast_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.forecast().has_value(), 60000);

    const Forecast want = forecast_published(m, H, M, 7);
    QCOMPARE(want.origin, 114);
    QLineSeries* centre = line_named(w.chart(ChartsWindow::tab(series_chart)), "Forecast");
    QVERIFY(centre);
    // The fan starts at the last value read, then one point per step.
    QCOMPARE(centre->count(), H + 1);
    QCOMPARE(centre->at(0), QPointF(113.0, m.series[113]));
    QCOMPARE(centre->at(1).x(), 114.0);
    QCOMPARE(centre->at(1).y(), want.steps[0].median);
    QCOMPARE(centre->at(H).y(), want.steps[H - 1].median);
    const auto bands = series_of<QAreaSeries>(w.chart(ChartsWindow::tab(series_chart)));
    QCOMPARE(bands.size(), 2);  // 95 % and 80 %
    for (const QAreaSeries* band : bands) {
        QCOMPARE(band->upperSeries()->count(), H + 1);
        QCOMPARE(band->lowerSeries()->count(), H + 1);
        QCOMPARE(band->upperSeries()->at(0), QPointF(113.0, m.series[113]));
        QCOMPARE(band->lowerSeries()->at(0), QPointF(113.0, m.series[113]));
    }
    QCOMPARE(bands[0]->upperSeries()->at(1).y(), want.steps[0].upper95);
    QCOMPARE(bands[1]->lowerSeries()->at(H).y(), want.steps[H - 1].lower80);
    // A line marks the origin; the chart shows the last values before the fan, not the whole series.
    QLineSeries* origin = line_named(w.chart(ChartsWindow::tab(series_chart)), "forecast origin");
    QVERIFY(origin);
    QCOMPARE(origin->at(0).x(), 113.0);
    QCOMPARE(w.last_values_field()->value(), 50);
    auto* x_axis = qobject_cast<QValueAxis*>(w.chart(ChartsWindow::tab(series_chart))->axes(Qt::Horizontal).front());
    QCOMPARE(x_axis->min(), 114.0 - 50 - 0.5);
    QCOMPARE(x_axis->max(), 114.0 + H - 1 + 0.5);
    QVERIFY(w.report().contains(QStringLiteral("Forecast (origin 114, 500 paths; 80 % and 95 % intervals)")));
    QVERIFY(w.report().contains(QString::number(want.steps[H - 1].upper95, 'g', 6)));

    // The tabs and the forecast tools are reached from the keyboard.
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.horizon_field()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(w.tabs()->currentIndex(), ChartsWindow::tab(regime_chart));
    w.tabs()->setCurrentIndex(ChartsWindow::tab(series_chart));

    w.show_model(m, 7);
    QVERIFY(!w.forecast());
    QVERIFY(!line_named(w.chart(ChartsWindow::tab(series_chart)), "Forecast"));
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
    QTRY_VERIFY_WITH_TIMEOUT(w.forecast().has_value(), 60000);
    const Forecast& f = *w.forecast();
    QVERIFY(f.diverged_paths > 0);
    QVERIFY(!f.steps.back().mean);
    const QString status = w.forecast_status()->text();
    QVERIFY2(status.startsWith(QStringLiteral("%1 of 2000 paths diverged").arg(f.diverged_paths)), qPrintable(status));
    QVERIFY(status.contains(QStringLiteral("the fitted model is explosive for some shocks")));
    QVERIFY(w.report().contains(status));
    auto* y = qobject_cast<QValueAxis*>(w.chart(ChartsWindow::tab(series_chart))->axes(Qt::Vertical).front());
    QVERIFY(y->max() < 6.0 && y->min() > 0.0);  // the data lie within 1.5 to 3.9
    QCOMPARE(line_named(w.chart(ChartsWindow::tab(series_chart)), "Forecast")->at(28).y(), f.steps.back().median);

    const double inf = std::numeric_limits<double>::infinity();
    ForecastBand band{114, {3.0, 3.1, 3.0, 3.1, 3.0, 3.1, 3.0, 3.1}, {2.8, -inf, 2.8, 2.8, 2.8, 2.8, 2.8, 2.8},
                      {3.2, inf, 3.2, 3.2, 3.2, 3.2, 3.2, 3.2}, {}, {}};
    std::unique_ptr<QChart> chart(series_with(lynx->model, chart_settings(lynx->model), band));
    auto* axis = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
    QVERIFY(std::isfinite(axis->min()) && std::isfinite(axis->max()) && axis->max() < 6.0);
    const QAreaSeries* area = series_of<QAreaSeries>(chart.get()).front();
    QCOMPARE(area->upperSeries()->at(2).y(), axis->max());
    QCOMPARE(area->lowerSeries()->at(2).y(), axis->min());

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
// The "Model selection" tab computes, for the model shown, the table gorva-batch --model-selection
// prints and, asked, the regime tests with the run's seed; every cell is a finite number or "-",
// the lowest of each criterion is bold, cells copy as tab-separated text, and the report gains the
// sections. A new model empties the tab.
void Charts::model_selection_tab_shows_the_table_and_the_tests() {
    PublishedModel m = lynx_->model;
    m.settings.model.max_regimes = 2;
    ChartsWindow w;
    w.show_model(m, 7);
    QCOMPARE(w.tabs()->tabText(ChartsWindow::selection_tab()), QStringLiteral("Model selection"));
    SelectionPage& page = *w.selection_page();
    QCOMPARE(page.table()->rowCount(), 0);
    QVERIFY(!page.replications_field()->isEnabled());
    page.regime_tests_box()->setChecked(true);
    QVERIFY(page.replications_field()->isEnabled());
    page.replications_field()->setValue(9);
    page.compute_button()->click();
    QVERIFY(page.running());
    QVERIFY(!page.compute_button()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!page.running(), 120000);
    QVERIFY(page.compute_button()->isEnabled());

    const SelectionTable expected = model_selection(m);
    QVERIFY(page.selection().has_value());
    QCOMPARE(page.table()->rowCount(), static_cast<int>(expected.rows.size()));
    QCOMPARE(page.table()->rowCount(), 2 * 3);  // 1 and 2 regimes, orders 1 to 3
    const ModelSelectionRow* lowest_bic = lowest(expected, &ModelSelectionRow::bic);
    for (int r = 0; r < page.table()->rowCount(); ++r) {
        const ModelSelectionRow& row = expected.rows[static_cast<std::size_t>(r)];
        const auto cell = [&](int c) { return page.table()->item(r, c)->text(); };
        QCOMPARE(cell(0), QString::number(row.regimes));
        QCOMPARE(cell(1), QString::number(row.order) + (row.chosen_order ? "*" : ""));
        QCOMPARE(cell(2), QString::number(row.parameters));
        QCOMPARE(cell(3).toDouble(), std::stod(QString::number(row.ssr, 'g', 8).toStdString()));
        QCOMPARE(cell(4), QString::number(row.reference_aic, 'f', 6));
        QCOMPARE(cell(6), QString::number(row.aic, 'f', 6));
        QCOMPARE(cell(7), QString::number(row.bic, 'f', 6));
        QCOMPARE(cell(8), QString::number(row.hq, 'f', 6));
        for (int c = 3; c <= 8; ++c) {
            bool number = false;
            const double v = cell(c).toDouble(&number);
            QVERIFY2((number && std::isfinite(v)) || cell(c) == "-", qPrintable(cell(c)));
        }
        QCOMPARE(page.table()->item(r, 7)->font().bold(), &row == lowest_bic);
    }
    // The tests: 1 against 2 regimes, as regime_tests computes them with the run's seed.
    const RegimeTests tests = regime_tests(m, 9, 7);
    QVERIFY(page.tests().has_value());
    QCOMPARE(page.tests()->tests.size(), std::size_t{1});
    QCOMPARE(page.tests()->tests[0].statistic, tests.tests[0].statistic);
    QCOMPARE(page.tests()->tests[0].p_value, tests.tests[0].p_value);
    QCOMPARE(page.tests()->tests[0].replications, 9);
    QVERIFY(w.report().contains(QStringLiteral("\nModel selection (")));
    QVERIFY(w.report().contains(QStringLiteral("Regime tests (")));
    // In gorva-batch's order: the regime tests, then the table, then the seed they drew from.
    QVERIFY(w.report().endsWith(w.statistics_text()));
    QVERIFY(w.statistics_text().startsWith(QString::fromStdString(regime_tests_text(*page.tests()) +
                                                                  model_selection_text(*page.selection()))));
    QCOMPARE(w.unexported(), QStringList{"a model-selection table"});

    // Two cells of the first row, copied under their columns' names.
    page.table()->setCurrentCell(0, 0);
    page.table()->setRangeSelected(QTableWidgetSelectionRange(0, 6, 0, 7), true);
    page.table()->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), false);
    page.table()->setFocus();
    QTest::keySequence(page.table(), QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("AIC\tBIC\n%1\t%2\n")
                                                       .arg(page.table()->item(0, 6)->text(), page.table()->item(0, 7)->text()));

    w.show_model(m, 7);
    QCOMPARE(page.table()->rowCount(), 0);
    QVERIFY(!page.selection() && !page.tests());
    QVERIFY(w.unexported().isEmpty());
}

namespace {

const QString kBootstrapLines = QStringLiteral("95 % bootstrap intervals");

QList<QLineSeries*> bootstrap_lines(const ChartsWindow& w) {
    QList<QLineSeries*> out;
    for (auto* l : series_of<QLineSeries>(w.chart(ChartsWindow::tab(regime_chart))))
        if (l->name() == kBootstrapLines) out << l;
    return out;
}

// Runs `task` to its end.
bool run_task(StatisticTask* task) {
    task->button()->click();
    if (!task->running()) return false;
    return QTest::qWaitFor([task] { return !task->running(); }, 120000);
}

}  // namespace

// The bootstrap intervals are the core's for the run's seed: the report gains gorva-batch's
// section, the lag plot draws them, the close question counts them; another model drops them.
void Charts::threshold_bootstrap_reaches_the_report_and_the_lag_plot() {
    const PublishedModel& m = lynx_->model;
    ChartsWindow w;
    w.show_model(m, 11);
    QSpinBox* field = w.bootstrap_replications_field();
    QCOMPARE(field->value(), 199);
    QCOMPARE(field->minimum(), 19);
    QCOMPARE(field->maximum(), 100000);
    QVERIFY(bootstrap_lines(w).isEmpty());
    field->setValue(39);
    QVERIFY(run_task(w.bootstrap_task()));

    PublishedModel want = m;
    want.inference.threshold_bootstrap = threshold_bootstrap_published(m, 39, 11);
    const std::string section = threshold_bootstrap_text(want);
    QVERIFY(!section.empty());
    QVERIFY(w.report().contains(QString::fromStdString(section)));
    QCOMPARE(w.unexported(), QStringList{"bootstrap intervals of the thresholds"});
    const auto& got = w.model()->inference.threshold_bootstrap;
    QVERIFY(got.has_value());
    const QList<QLineSeries*> lines = bootstrap_lines(w);
    QCOMPARE(lines.size(), static_cast<qsizetype>(m.thresholds.size()));
    for (std::size_t j = 0; j < m.thresholds.size(); ++j) {
        const auto& expected = want.inference.threshold_bootstrap->thresholds[j];
        QVERIFY(expected.interval && got->thresholds[j].interval);
        QCOMPARE(got->thresholds[j].interval->lower, expected.interval->lower);
        QCOMPARE(got->thresholds[j].interval->upper, expected.interval->upper);
        QCOMPARE(lines[static_cast<qsizetype>(j)]->at(0).x(), expected.interval->lower);
        QCOMPARE(lines[static_cast<qsizetype>(j)]->at(1).x(), expected.interval->upper);
    }

    w.show_model(m, 11);
    QVERIFY(!w.model()->inference.threshold_bootstrap);
    QVERIFY(bootstrap_lines(w).isEmpty());
    QVERIFY(!w.report().contains(QString::fromStdString(section)));
    QVERIFY(w.unexported().isEmpty());
    QVERIFY(w.bootstrap_task()->status()->text().isEmpty());
}

// The held-out values forecast from expanding windows against the linear AR: the report gains
// gorva-batch's section after the model; copying the report takes it.
void Charts::forecast_comparison_reaches_the_report() {
    const PublishedModel& m = lynx_->model;
    ChartsWindow w;
    w.show_model(m, 11);
    QVERIFY(run_task(w.evaluation_task()));
    QVERIFY(w.evaluation().has_value());
    const ForecastEvaluation want = forecast_evaluation_published(m);
    QCOMPARE(w.evaluation()->compared, want.compared);
    QVERIFY(want.compared >= 5);
    QVERIFY(w.report().endsWith(QString::fromStdString(forecast_evaluation_text(want, m))));
    QCOMPARE(w.evaluation_task()->status()->text(), QStringLiteral("In the report."));
    QCOMPARE(w.unexported(), QStringList{"a forecast comparison"});
    w.report_exported();
    QVERIFY(w.unexported().isEmpty());
}

// What cannot be computed is said in the task's status line and leaves the report, the lag plot
// and the close question as they were: a model of one regime has no threshold to bootstrap (its
// control is off, with the reason), fewer than 5 held-out values give gorva-batch's message, and
// Cancel pressed at once keeps no result of either statistic.
using Prepare = std::function<StatisticTask*(ChartsWindow&)>;
Q_DECLARE_METATYPE(Prepare)
Q_DECLARE_METATYPE(gorva::Settings)

void Charts::statistics_refused_or_cancelled_leave_nothing_data() {
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("control_off");
    Settings one_regime = lynx_settings(kR1, kR2);
    one_regime.model.select_model = 2;  // the exhaustive search, of one regime
    one_regime.model.max_regimes = 1;
    Settings few_held_out = lynx_settings(kR1, kR2);
    few_held_out.model.n_predictions = 4;
    const auto click = [](StatisticTask* (ChartsWindow::*task)() const) {
        return Prepare([task](ChartsWindow& w) {
            StatisticTask* t = (w.*task)();
            t->button()->click();
            return t;
        });
    };
    const auto cancelled = [](StatisticTask* (ChartsWindow::*task)() const) {
        return Prepare([task](ChartsWindow& w) {
            w.bootstrap_replications_field()->setValue(100000);
            StatisticTask* t = (w.*task)();
            t->button()->click();
            t->cancel_button()->click();
            return t;
        });
    };
    QTest::newRow("one regime: no intervals") << one_regime << click(&ChartsWindow::bootstrap_task) << QString() << true;
    QTest::newRow("fewer than 5 held out")
        << few_held_out << click(&ChartsWindow::evaluation_task)
        << QStringLiteral(
               "Forecast evaluation: fewer than 5 held-out values (n_predictions); the comparison needs at least 5.")
        << false;
    QTest::newRow("intervals cancelled") << lynx_settings(kR1, kR2) << cancelled(&ChartsWindow::bootstrap_task)
                                         << QStringLiteral("Threshold intervals cancelled.") << false;
    QTest::newRow("comparison cancelled") << lynx_settings(kR1, kR2) << cancelled(&ChartsWindow::evaluation_task)
                                          << QStringLiteral("Forecast comparison cancelled.") << false;
}

void Charts::statistics_refused_or_cancelled_leave_nothing() {
    QFETCH(Settings, settings);
    QFETCH(Prepare, prepare);
    QFETCH(QString, status);
    QFETCH(bool, control_off);
    const auto fitted = fit_lynx(settings);
    QCOMPARE(fitted->model.thresholds.empty(), control_off);
    ChartsWindow w;
    w.show_model(fitted->model, 11);
    const QString before = w.report();
    QCOMPARE(w.bootstrap_task()->button()->isEnabled(), !control_off);
    QCOMPARE(w.bootstrap_replications_field()->isEnabled(), !control_off);
    QCOMPARE(w.bootstrap_task()->button()->toolTip().contains(QStringLiteral("one regime")), control_off);
    StatisticTask* task = prepare(w);
    QTRY_VERIFY_WITH_TIMEOUT(!task->running(), 60000);
    QCOMPARE(task->status()->text(), status);
    QCOMPARE(task->status()->isHidden(), status.isEmpty());
    QCOMPARE(w.report(), before);
    QVERIFY(!w.model()->inference.threshold_bootstrap && !w.evaluation());
    QVERIFY(bootstrap_lines(w).isEmpty());
    QVERIFY(w.unexported().isEmpty());
}

// "Robust (HC3)" does what gorva-batch --robust does: the HC3 standard errors join the report, and
// the linearity test and the regime tests started while it is checked are the robust ones (the
// core's for the same seed). A result keeps its own kind when the box changes afterwards.
void Charts::robust_box_chooses_the_tests_and_the_standard_errors() {
    PublishedModel m = lynx_->model;
    m.settings.model.max_regimes = 2;
    ChartsWindow w;
    w.show_model(m, 7);
    const QString classical = w.report();
    QVERIFY(!classical.contains(QStringLiteral("HC3")));
    w.robust_box()->setChecked(true);
    PublishedModel robust = m;
    robust.inference.robust = hc3_standard_errors_published(m);
    const QString hc3 = QString::fromStdString(robust_standard_errors_text(robust));
    QVERIFY(hc3.startsWith(QStringLiteral("Standard errors robust to heteroskedasticity (HC3")));
    QVERIFY(w.report().contains(hc3));
    QCOMPARE(w.selection_page()->regime_tests_box()->text(), QStringLiteral("with robust regime &tests"));

    w.replications_field()->setValue(19);
    w.linearity_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.linearity_running(), 60000);
    QVERIFY(w.linearity() && w.linearity()->robust);
    const LinearityTest want = robust_linearity_test_published(m, 19, 7);
    QCOMPARE(w.linearity()->statistic, want.statistic);
    QCOMPARE(w.linearity()->p_value, want.p_value);
    QVERIFY(w.report().contains(QString::fromStdString(linearity_text(want))));

    SelectionPage& page = *w.selection_page();
    page.regime_tests_box()->setChecked(true);
    page.replications_field()->setValue(9);
    page.compute_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.running(), 120000);
    QVERIFY(page.tests() && page.tests()->robust);
    const RegimeTests tests = regime_tests(m, 9, 7, false, {}, true);
    QCOMPARE(page.tests()->tests[0].statistic, tests.tests[0].statistic);
    QCOMPARE(page.tests()->tests[0].p_value, tests.tests[0].p_value);

    // Unchecked: the HC3 table leaves the report; the robust results stay, still called robust.
    w.robust_box()->setChecked(false);
    QVERIFY(!w.report().contains(hc3));
    QVERIFY(w.report().contains(QString::fromStdString(linearity_text(want))));
    QVERIFY(w.report().contains(QString::fromStdString(regime_tests_text(*page.tests()))));
    QCOMPARE(page.regime_tests_box()->text(), QStringLiteral("with regime &tests"));
    w.linearity_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.linearity_running(), 60000);
    QVERIFY(w.linearity() && !w.linearity()->robust);
    QCOMPARE(w.linearity()->statistic, linearity_test_published(m, 19, 7).statistic);
}

void Charts::dates_label_the_time_axis_and_the_model_exports() {
    PublishedModel m = lynx_->model;
    for (std::size_t t = 0; t < m.series.size(); ++t) m.dates.push_back(std::to_string(1821 + t));
    ForecastBand band{114, {3.0, 3.1, 3.0, 3.1, 3.0, 3.1, 3.0}, {2.8, 2.7, 2.8, 2.7, 2.8, 2.7, 2.8},
                      {3.2, 3.5, 3.2, 3.5, 3.2, 3.5, 3.2}, {}, {}};
    std::unique_ptr<QChart> chart(series_with(m, s_, band));
    const auto axes = chart->axes(Qt::Horizontal);
    QCOMPARE(axes.size(), 1);
    auto* axis = qobject_cast<QCategoryAxis*>(axes.front());
    QVERIFY(axis);
    const QStringList labels = axis->categoriesLabels();
    // Ticks at the first value of their years, labelled with the year.
    QVERIFY(labels.size() >= 4);
    for (const QString& label : labels) QCOMPARE(label.toInt(), 1821 + static_cast<int>(axis->endValue(label)));
    const QString last = labels.back();
    QCOMPARE(last.toInt(), 1821 + static_cast<int>(axis->endValue(last)));
    QVERIFY2(axis->endValue(last) >= 114.0, qPrintable(last));  // a date after the values
    for (QAbstractSeries* series : chart->series()) QVERIFY(series->attachedAxes().contains(axis));

    // Days stamped at each month's end (2000-01-31, 2000-02-29, ...): the forecast's steps continue
    // them, so the year after the values gets its tick at its January.
    {
        PublishedModel month_ends = m;
        month_ends.dates.clear();
        for (int t = 0; t < static_cast<int>(m.series.size()); ++t) {
            const QDate end = QDate(2000 + t / 12, t % 12 + 1, 1).addMonths(1).addDays(-1);
            month_ends.dates.push_back(end.toString(Qt::ISODate).toStdString());
        }
        ForecastBand year{114, std::vector<double>(12, 3.0), std::vector<double>(12, 2.8), std::vector<double>(12, 3.2), {}, {}};
        std::unique_ptr<QChart> dated(series_with(month_ends, s_, year));
        auto* months = qobject_cast<QCategoryAxis*>(dated->axes(Qt::Horizontal).front());
        QVERIFY(months);
        QCOMPARE(months->categoriesLabels().back(), QStringLiteral("2010"));
        QCOMPARE(months->endValue(QStringLiteral("2010")), 120.0);  // 2010-01-31, the forecast's seventh step
    }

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

void Charts::threshold_variable_names_z_and_places_the_points_data() {
    QTest::addColumn<QString>("variable");  // the setting
    QTest::addColumn<QString>("z");         // how the charts name it at d = 2
    QTest::addColumn<QString>("in_report");  // and the Report
    QTest::newRow("lag") << "lag" << "x[t−2]" << "x[t-2]";
    QTest::newRow("difference") << "difference" << "x[t−2] − x[t−3]" << "x[t-2] - x[t-3]";
    QTest::newRow("column") << "column:w" << "w[t−2]" << "w[t-2]";
}

// The charts draw z from the threshold variable the model was fitted with and name it in their
// titles, as the Report does; with the lag they read as they always have. z is computed here from the series (or the
// other column) itself.
void Charts::threshold_variable_names_z_and_places_the_points() {
    QFETCH(QString, variable);
    QFETCH(QString, z);
    QFETCH(QString, in_report);
    const std::vector<double>& x = lynx_->model.series;  // raw values: Distinct Constant
    const int n = 100, T = 114, d = 2;
    std::vector<double> w(x.rbegin(), x.rend());  // the other column: the series backwards
    std::vector<double> source = x;
    int first = 0;  // the first value z is read from
    Settings settings = lynx_settings(kR1, kR2);
    std::string table;
    if (variable == "difference") {
        for (int s = 1; s < T; ++s) source[s] = x[s] - x[s - 1];
        source[0] = source[1];
        first = 1;
    } else if (variable == "column:w") {
        source = w;
        table = "x,w\n";
        for (int t = 0; t < T; ++t) table += full(x[t]).toStdString() + "," + full(w[t]).toStdString() + "\n";
        settings.model.course_file = "table.csv";
        settings.model.column = "x";
    }
    if (variable != "lag") std::tie(settings.model.user_thresholds[0], settings.model.user_thresholds[1]) = thirds(source, n);
    settings.model.threshold_variable = variable.toStdString();
    const auto fitted = fit_lynx(settings, table);
    const PublishedModel& m = fitted->model;
    QCOMPARE(m.series, x);
    const double r1 = settings.model.user_thresholds[0], r2 = settings.model.user_thresholds[1];
    QCOMPARE(m.thresholds, (std::vector<double>{r1, r2}));
    const ChartSettings s = chart_settings(m);
    const auto regime_of = [&](double v) { return v <= r1 ? 0 : v <= r2 ? 1 : 2; };

    std::unique_ptr<QChart> series(series_chart(m, s));
    QCOMPARE(series->title(),
             "Series, one-step fitted values, held-out predictions; regimes of z = " + z);
    // Chart 1: every value from the first that has a z on, in the regime of its z_t.
    std::vector<QList<QPointF>> marked(3);
    for (int t = d + first; t < T; ++t) marked[regime_of(source[t - d])] << QPointF(t, x[t]);
    const auto marks = series_of<QScatterSeries>(series.get());
    QCOMPARE(marks.size(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(marks[i]->points(), marked[i]);

    // Chart 2: the fitted rows' (z_t, x[t]), in the regime of z_t.
    std::unique_ptr<QChart> regimes(regime_chart(m, s));
    QCOMPARE(regimes->title(),
             "x[t] against the threshold variable z = " + z + ", with each regime's fit (other lags at regime means)");
    QCOMPARE(axis_title(regimes.get(), Qt::Horizontal), "z = " + z + " (threshold variable)");
    QCOMPARE(axis_title(regimes.get(), Qt::Vertical), QStringLiteral("x[t]"));
    std::vector<QList<QPointF>> drawn(3);
    for (int t = std::max(d + first, s.first_fitted); t < n; ++t)
        drawn[regime_of(source[t - d])] << QPointF(source[t - d], x[t]);
    const auto points = series_of<QScatterSeries>(regimes.get());
    QCOMPARE(points.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!drawn[i].isEmpty());
        QCOMPARE(points[i]->points(), drawn[i]);
    }

    // Chart 3 spans the sample range of z.
    std::unique_ptr<QChart> coefficients(coefficient_chart(m, s));
    QCOMPARE(coefficients->title(), "Coefficients as functions of z = " + z + " (dashed: ±2 s.e., given the thresholds)");
    QCOMPARE(axis_title(coefficients.get(), Qt::Horizontal), "z = " + z + " (threshold variable), over its sample range");
    const auto [z_lo, z_hi] = std::minmax_element(source.begin(), source.begin() + n);
    QCOMPARE(line_exact(coefficients.get(), QStringLiteral("constant c + s·z"))->points().front().x(), *z_lo);
    QCOMPARE(line_exact(coefficients.get(), QStringLiteral("constant c + s·z"))->points().back().x(), *z_hi);

    const QString report = QString::fromStdString(model_report_text(m));
    for (const QString& wanted :
         {"\nThreshold variable: " + in_report + "   order p: ", "\nSample range of " + in_report + ": " + full(*z_lo) + " to " + full(*z_hi) + "\n",
          "x[t-k], z = " + in_report + "\n"})
        QVERIFY2(report.contains(wanted), qPrintable(wanted));
}

// A long series: every line drawn as at most four points a column and every scatter as at most a
// mark a cell, the extremes kept and the title saying so; zoomed in below the limit, every point
// again. The lynx model's charts (few values) are not thinned.
void Charts::long_series_are_drawn_thinned() {
    for (const ChartKind& kind : chart_kinds()) {
        std::unique_ptr<QChart> chart(kind.make(lynx_->model, s_));
        QVERIFY2(!chart->title().contains(QStringLiteral("thinned")), kind.file);
    }
    constexpr int n = 20000, H = 50;
    auto f = std::make_unique<Fitted>();
    std::string text;
    std::string middle;
    double x = 0.0;
    std::uint32_t state = 7;
    for (int t = 0; t < n + H; ++t) {
        state = state * 1103515245u + 12345u;
        x = (x < 0.0 ? 0.6 * x : -0.4 * x) + static_cast<double>((state >> 8) % 20001) / 10000.0 - 1.0;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6f", x);
        text += std::string(buf) + "\n";
        if (t == n / 2) middle = buf;
    }
    {
        QFile file(f->dir.filePath(QStringLiteral("long.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()));
    }
    Settings settings = lynx_settings(0.0, 0.0);
    settings.model.course_file = "long.txt";
    settings.model.n_observations = n;
    settings.model.n_predictions = H;
    settings.model.max_ar_order = 1;
    settings.model.delay = 1;
    settings.model.n_thresholds = 1;
    settings.model.user_thresholds = {std::strtod(middle.c_str(), nullptr), 0.0, 0.0};
    fit_in(*f, settings);
    QVERIFY(!f->model.series.empty());
    const PublishedModel& m = f->model;
    const ChartSettings cs = chart_settings(m);

    const auto bounded = [](QChart* chart) {
        for (auto* xy : series_of<QXYSeries>(chart)) {
            const qsizetype most = xy->type() == QAbstractSeries::SeriesTypeScatter ? qsizetype{kCellColumns} * kCellRows
                                                                                   : qsizetype{4} * kLineColumns;
            if (xy->points().size() > most) return false;
        }
        return true;
    };
    std::unique_ptr<QChart> series(series_chart(m, cs));
    QVERIFY(series->title().contains(QStringLiteral("thinned")));
    QVERIFY(bounded(series.get()));
    QLineSeries* observed = line_exact(series.get(), QStringLiteral("series x[t]"));
    QVERIFY(observed);
    double lo = observed->points().front().y(), hi = lo;
    for (const QPointF& p : observed->points()) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    QCOMPARE(lo, *std::min_element(m.series.begin(), m.series.end()));
    QCOMPARE(hi, *std::max_element(m.series.begin(), m.series.end()));
    QCOMPARE(observed->points().front().x(), 0.0);
    QCOMPARE(observed->points().back().x(), static_cast<double>(n + H - 1));

    // Zoomed to 1,001 values: every one of them drawn, no note.
    show_t_range(series.get(), 999.5, 2000.5);
    QVERIFY(!series->title().contains(QStringLiteral("thinned")));
    int inside = 0;
    for (const QPointF& p : observed->points()) inside += p.x() >= 1000.0 && p.x() <= 2000.0 && p.x() == std::floor(p.x());
    QCOMPARE(inside, 1001);

    for (auto make : {regime_chart, residual_qq_chart}) {
        std::unique_ptr<QChart> chart(make(m, cs));
        QVERIFY2(chart->title().contains(QStringLiteral("thinned")), qPrintable(chart->title()));
        QVERIFY2(bounded(chart.get()), qPrintable(chart->title()));
    }
}

#include "test_charts.moc"
