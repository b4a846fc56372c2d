#include "ui/charts.hpp"

#include "report/statistics_texts.hpp"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "model/regime_rules.hpp"
#include "numeric/acf.hpp"

namespace gorva::ui {

namespace {

// Regime colours, one per regime (at most four), chosen to stay apart for colour-blind readers.
const QColor kRegimeColours[] = {QColor(0x00, 0x72, 0xB2), QColor(0xE6, 0x9F, 0x00), QColor(0x00, 0x9E, 0x73),
                                 QColor(0xCC, 0x79, 0xA7)};
// Lag colours of chart 3.
const QColor kLagColours[] = {QColor(0x1F, 0x77, 0xB4), QColor(0xD6, 0x27, 0x28), QColor(0x2C, 0xA0, 0x2C),
                              QColor(0x94, 0x67, 0xBD), QColor(0x8C, 0x56, 0x4B), QColor(0xE3, 0x77, 0xC2),
                              QColor(0x7F, 0x7F, 0x7F), QColor(0xBC, 0xBD, 0x22), QColor(0x17, 0xBE, 0xCF),
                              QColor(0xFF, 0x7F, 0x0E)};
const QColor kThresholdColour(0xB0, 0x30, 0x30);

QColor regime_colour(int i) { return kRegimeColours[static_cast<std::size_t>(i) % std::size(kRegimeColours)]; }

int n_regimes(const PublishedModel& m) { return static_cast<int>(m.coefficients.size()); }

// Four significant digits are enough to tell thresholds apart in a legend.
QString short_number(double v) { return QString::number(v, 'g', 4); }

QString lagged(const QString& base, int lag) {
    return lag == 0 ? QStringLiteral("%1[t]").arg(base) : QStringLiteral("%1[t−%2]").arg(base).arg(lag);
}

// "Regime 2: 2.87 to 3.33", naming the interval (lower bound excluded) of the threshold variable
// z = x[t−d]. No "<": a legend takes a label with one for rich text and drops what follows.
QString regime_name(const PublishedModel& m, int i) {
    const int R = n_regimes(m);
    if (R == 1) return QStringLiteral("Regime 1 (one regime)");
    if (i == 0) return QStringLiteral("Regime 1: z ≤ %1").arg(short_number(m.thresholds[0]));
    if (i == R - 1) return QStringLiteral("Regime %1: z > %2").arg(i + 1).arg(short_number(m.thresholds[i - 1]));
    return QStringLiteral("Regime %1: %2 to %3")
        .arg(i + 1)
        .arg(short_number(m.thresholds[i - 1]))
        .arg(short_number(m.thresholds[i]));
}

QValueAxis* value_axis(QChart& chart, const QString& title, Qt::Alignment where) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%g"));
    chart.addAxis(axis, where);
    return axis;
}

// Sets the range and puts ticks at multiples of a round step (1, 2 or 5 times a power of ten),
// about six of them, so that labels read "0.5, 1, 1.5" whatever the data's range.
void nice_range(QValueAxis* axis, double lo, double hi) {
    axis->setRange(lo, hi);
    const double rough = (hi - lo) / 6.0;
    if (!(rough > 0.0) || !std::isfinite(rough)) return;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= rough) {
            step = f * power;
            break;
        }
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
}

// The time axis labelled with the dates of the values (and the evenly spaced dates after them)
// at the ticks of `numbered`, which it replaces.
QValueAxis* date_axis(QChart& chart, QValueAxis* numbered, const std::vector<std::string>& dates) {
    auto* axis = new QCategoryAxis;
    axis->setTitleText(QStringLiteral("date"));
    axis->setRange(numbered->min(), numbered->max());
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const double step = std::max(1.0, numbered->tickInterval());
    const auto last = static_cast<std::size_t>(std::max(0.0, numbered->max()));
    const std::vector<std::string> after =
        last >= dates.size() ? following_dates(dates, static_cast<int>(last - dates.size() + 1)) : std::vector<std::string>();
    for (double t = 0.0; t <= numbered->max(); t += step) {
        const auto i = static_cast<std::size_t>(t);
        const std::string* label = i < dates.size() ? &dates[i] : i - dates.size() < after.size() ? &after[i - dates.size()] : nullptr;
        axis->append(label ? QString::fromStdString(*label) : QString::number(i), t);
    }
    chart.removeAxis(numbered);
    numbered->deleteLater();
    chart.addAxis(axis, Qt::AlignBottom);
    return axis;
}

void attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart.addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

QChart* new_chart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont f = chart->titleFont();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    chart->setTitleFont(f);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setShowToolTips(true);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

// The data range of `values` widened by 5% on each side, never empty.
std::pair<double, double> padded_range(double lo, double hi) {
    if (!(lo <= hi)) return {0.0, 1.0};
    const double pad = hi > lo ? 0.05 * (hi - lo) : std::max(1.0, std::fabs(lo)) * 0.05;
    return {lo - pad, hi + pad};
}

struct MinMax {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// A vertical line at x over [lo, hi] with the threshold pen.
QLineSeries* threshold_line(const PublishedModel& m, int j, double lo, double hi) {
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("threshold %1: %2").arg(j + 1).arg(short_number(m.thresholds[j])));
    QPen pen(kThresholdColour, 1.5, Qt::DashLine);
    line->setPen(pen);
    line->append(m.thresholds[j], lo);
    line->append(m.thresholds[j], hi);
    return line;
}

// The profile interval of threshold j as a thick horizontal segment at height y.
QLineSeries* interval_line(const PublishedModel& m, int j, double y) {
    const ThresholdInterval& v = *m.inference.threshold_intervals[static_cast<std::size_t>(j)];
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("threshold %1, 95 % profile interval: %2 to %3")
                      .arg(j + 1)
                      .arg(short_number(v.lower))
                      .arg(short_number(v.upper)));
    line->setPen(QPen(kThresholdColour, 4.0, Qt::SolidLine, Qt::FlatCap));
    line->append(v.lower, y);
    line->append(v.upper, y);
    return line;
}

}  // namespace

ChartSettings chart_settings(const PublishedModel& m) {
    return {m.fit_input.delay, m.fit_input.first_t, m.settings.model.n_autocorrelations};
}


double lag_coefficient(const PublishedModel& m, int regime, int k, double z) {
    const auto& row = m.coefficients[static_cast<std::size_t>(regime)];
    return row[static_cast<std::size_t>(k)] + row[static_cast<std::size_t>(m.order + 1 + k)] * z;
}

QChart* series_chart(const PublishedModel& m, const ChartSettings& s, const ForecastBand* forecast) {
    QChart* chart = new_chart(QStringLiteral("Series with one-step fitted values and held-out predictions, "
                                             "points by regime of z = %1").arg(lagged("x", s.delay)));
    const int n = static_cast<int>(m.observations().size());
    const int H = static_cast<int>(m.holdout_observations().size());
    const int d = s.delay;
    auto x_at = [&](int t) { return m.series[static_cast<std::size_t>(t)]; };

    MinMax ys;
    auto* observed = new QLineSeries;
    observed->setName(QStringLiteral("series x[t]"));
    observed->setPen(QPen(QColor(0x90, 0x90, 0x90), 1.0));
    for (int t = 0; t < n + H; ++t) {
        observed->append(t, x_at(t));
        ys.add(x_at(t));
    }

    auto* fitted = new QLineSeries;
    fitted->setName(QStringLiteral("one-step fitted"));
    fitted->setPen(QPen(QColor(0, 0, 0, 200), 1.0));
    for (int t = s.first_fitted; t < n && t < static_cast<int>(m.one_step_predictions.size()); ++t) {
        fitted->append(t, m.one_step_predictions[t]);
        ys.add(m.one_step_predictions[t]);
    }

    std::vector<QScatterSeries*> marks;
    for (int i = 0; i < n_regimes(m); ++i) {
        auto* mark = new QScatterSeries;
        mark->setName(regime_name(m, i));
        mark->setMarkerSize(6.0);
        mark->setColor(regime_colour(i));
        mark->setBorderColor(regime_colour(i));
        marks.push_back(mark);
    }
    for (int t = d; t < n + H; ++t) marks[static_cast<std::size_t>(regime_by_threshold(x_at(t - d), m.thresholds, n_regimes(m)))]->append(t, x_at(t));

    auto* predicted = new QLineSeries;
    predicted->setName(QStringLiteral("held-out prediction"));
    predicted->setPen(QPen(QColor(0xD5, 0x5E, 0x00), 1.5));
    predicted->setPointsVisible(true);
    predicted->setMarkerSize(5.0);
    for (int h = 0; h < static_cast<int>(m.holdout_predictions.size()); ++h) {
        predicted->append(n + h, m.holdout_predictions[h]);
        ys.add(m.holdout_predictions[h]);
    }

    int t_end = n + H - 1;
    QLineSeries* centre = nullptr;
    QAreaSeries* band = nullptr;
    QAreaSeries* inner_band = nullptr;
    if (forecast) {
        // The value axis covers the bands' finite values; an infinite bound is drawn at the axis's edge.
        for (const auto* values : {&forecast->centre, &forecast->lower, &forecast->upper, &forecast->lower_inner,
                                   &forecast->upper_inner})
            for (const double v : *values) ys.add(v);
    }
    const auto [y_lo, y_hi] = padded_range(ys.lo, ys.hi);
    const auto on_axis = [lo = y_lo, hi = y_hi](double v) { return std::clamp(v, lo, hi); };
    if (forecast && !forecast->centre.empty()) {
        centre = new QLineSeries;
        centre->setName(QStringLiteral("Forecast"));
        centre->setPen(QPen(QColor(0x6A, 0x3D, 0x9A), 2.0));
        auto* upper = new QLineSeries;
        auto* lower = new QLineSeries;
        for (std::size_t h = 0; h < forecast->centre.size(); ++h) {
            const double t = forecast->start + static_cast<double>(h);
            centre->append(t, on_axis(forecast->centre[h]));
            if (h < forecast->lower.size() && h < forecast->upper.size()) {
                upper->append(t, on_axis(forecast->upper[h]));
                lower->append(t, on_axis(forecast->lower[h]));
            }
        }
        band = new QAreaSeries(upper, lower);
        upper->setParent(band);  // the area series does not own its edges
        lower->setParent(band);
        band->setName(QStringLiteral("Forecast band"));
        band->setColor(QColor(0x6A, 0x3D, 0x9A, 60));
        band->setBorderColor(QColor(0x6A, 0x3D, 0x9A, 120));
        const std::size_t steps = forecast->centre.size();
        if (forecast->lower_inner.size() == steps && forecast->upper_inner.size() == steps) {
            band->setName(QStringLiteral("Forecast 95 %"));
            auto* upper_in = new QLineSeries;
            auto* lower_in = new QLineSeries;
            for (std::size_t h = 0; h < steps; ++h) {
                const double t = forecast->start + static_cast<double>(h);
                upper_in->append(t, on_axis(forecast->upper_inner[h]));
                lower_in->append(t, on_axis(forecast->lower_inner[h]));
            }
            inner_band = new QAreaSeries(upper_in, lower_in);
            upper_in->setParent(inner_band);
            lower_in->setParent(inner_band);
            inner_band->setName(QStringLiteral("Forecast 80 %"));
            inner_band->setColor(QColor(0x6A, 0x3D, 0x9A, 90));
            inner_band->setBorderColor(QColor(0x6A, 0x3D, 0x9A, 140));
        }
        t_end = std::max(t_end, forecast->start + static_cast<int>(forecast->centre.size()) - 1);
    }

    chart->legend()->setAlignment(Qt::AlignRight);
    QValueAxis* x_axis = value_axis(*chart, QStringLiteral("t (observation number, from 0)"), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("x[t]"), Qt::AlignLeft);
    nice_range(x_axis, 0, std::max(1, t_end));
    if (x_axis->tickInterval() < 1.0) x_axis->setTickInterval(1.0);
    x_axis->setLabelFormat(QStringLiteral("%d"));
    if (!m.dates.empty()) x_axis = date_axis(*chart, x_axis, m.dates);
    nice_range(y_axis, y_lo, y_hi);
    if (band) attach(*chart, band, x_axis, y_axis);
    if (inner_band) attach(*chart, inner_band, x_axis, y_axis);
    attach(*chart, observed, x_axis, y_axis);
    attach(*chart, fitted, x_axis, y_axis);
    for (auto* mark : marks) attach(*chart, mark, x_axis, y_axis);
    if (H > 0) {
        attach(*chart, predicted, x_axis, y_axis);
        auto* split = new QLineSeries;
        split->setName(QStringLiteral("held out from t = %1").arg(n));
        split->setPen(QPen(QColor(0x60, 0x60, 0x60), 1.0, Qt::DotLine));
        split->append(n - 0.5, y_axis->min());
        split->append(n - 0.5, y_axis->max());
        attach(*chart, split, x_axis, y_axis);
    } else {
        delete predicted;
    }
    if (centre) attach(*chart, centre, x_axis, y_axis);
    return chart;
}

QChart* regime_chart(const PublishedModel& m, const ChartSettings& s) {
    const int d = s.delay;
    QChart* chart = new_chart(QStringLiteral("x[t] against the threshold variable z = %1").arg(lagged("x", d)));
    chart->legend()->setAlignment(Qt::AlignRight);
    const int n = static_cast<int>(m.observations().size());
    MinMax xs, ys;
    std::vector<QScatterSeries*> marks;
    for (int i = 0; i < n_regimes(m); ++i) {
        auto* mark = new QScatterSeries;
        mark->setName(regime_name(m, i));
        mark->setMarkerSize(7.0);
        mark->setColor(regime_colour(i));
        mark->setBorderColor(regime_colour(i).darker(130));
        marks.push_back(mark);
    }
    for (int t = std::max(d, s.first_fitted); t < n; ++t) {
        const double z = m.series[static_cast<std::size_t>(t - d)], x = m.series[static_cast<std::size_t>(t)];
        marks[static_cast<std::size_t>(regime_by_threshold(z, m.thresholds, n_regimes(m)))]->append(z, x);
        xs.add(z);
        ys.add(x);
    }
    for (double r : m.thresholds) xs.add(r);
    const auto [x_lo, x_hi] = padded_range(xs.lo, xs.hi);
    const auto [y_lo, y_hi] = padded_range(ys.lo, ys.hi);
    QValueAxis* x_axis =
        value_axis(*chart, QStringLiteral("z = %1 (threshold variable)").arg(lagged("x", d)), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("x[t]"), Qt::AlignLeft);
    nice_range(x_axis, x_lo, x_hi);
    nice_range(y_axis, y_lo, y_hi);
    for (auto* mark : marks) attach(*chart, mark, x_axis, y_axis);
    for (int j = 0; j < static_cast<int>(m.thresholds.size()); ++j)
        attach(*chart, threshold_line(m, j, y_axis->min(), y_axis->max()), x_axis, y_axis);
    // The thresholds' profile intervals, when computed, near the bottom of the plot.
    if (m.inference.threshold_intervals.size() == m.thresholds.size()) {
        const double y = y_axis->min() + 0.03 * (y_axis->max() - y_axis->min());
        for (int j = 0; j < static_cast<int>(m.thresholds.size()); ++j)
            if (m.inference.threshold_intervals[static_cast<std::size_t>(j)])
                attach(*chart, interval_line(m, j, y), x_axis, y_axis);
    }
    return chart;
}

QChart* coefficient_chart(const PublishedModel& m, const ChartSettings& s) {
    const int d = s.delay;
    const QString z = lagged("x", d);
    QChart* chart = new_chart(QStringLiteral("Lag coefficients as functions of z = %1").arg(z));
    const int R = n_regimes(m);
    MinMax ys;
    std::vector<QLineSeries*> lines;
    for (int k = 1; k <= m.order; ++k) {
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("coefficient of %1").arg(lagged("x", k)));
        line->setPen(QPen(kLagColours[static_cast<std::size_t>(k - 1) % std::size(kLagColours)], 2.5));
        // Straight within each regime: its two ends, so that each threshold holds the end of the
        // piece on its left and the start of the piece on its right.
        for (int i = 0; i < R; ++i) {
            for (const double b : {m.bounds[static_cast<std::size_t>(i)], m.bounds[static_cast<std::size_t>(i) + 1]}) {
                const double c = lag_coefficient(m, i, k, b);
                line->append(b, c);
                ys.add(c);
            }
        }
        lines.push_back(line);
    }
    const auto [y_lo, y_hi] = padded_range(std::min(ys.lo, 0.0), std::max(ys.hi, 0.0));
    const double z_lo = m.bounds.front(), z_hi = m.bounds.back();
    const double pad = z_hi > z_lo ? 0.02 * (z_hi - z_lo) : 0.05;
    QValueAxis* x_axis =
        value_axis(*chart, QStringLiteral("z = %1 (threshold variable), over its sample range").arg(z), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("coefficient  b[i,k] + g[i,k]·z"), Qt::AlignLeft);
    nice_range(x_axis, z_lo - pad, z_hi + pad);
    nice_range(y_axis, y_lo, y_hi);

    auto* zero = new QLineSeries;
    zero->setName(QStringLiteral("zero"));
    zero->setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1.0));
    zero->append(x_axis->min(), 0.0);
    zero->append(x_axis->max(), 0.0);
    attach(*chart, zero, x_axis, y_axis);
    for (const auto& marker : chart->legend()->markers(zero)) marker->setVisible(false);
    for (auto* line : lines) attach(*chart, line, x_axis, y_axis);
    for (int j = 0; j < static_cast<int>(m.thresholds.size()); ++j)
        attach(*chart, threshold_line(m, j, y_axis->min(), y_axis->max()), x_axis, y_axis);
    return chart;
}

QChart* residual_acf_chart(const PublishedModel& m, const ChartSettings& s) {
    const int n = static_cast<int>(m.residuals.size());
    const int lags = std::clamp(s.n_autocorrelations, 1, std::max(1, n - 1));
    std::vector<double> acf(static_cast<std::size_t>(lags) + 1, 0.0);
    if (n > 1) autocorrelations(acf, n, m.residuals, lags);
    QChart* chart = new_chart(QStringLiteral("Residual autocorrelations (Ljung-Box %1)").arg(m.ljung_box, 0, 'f', 4));

    auto* set = new QBarSet(QStringLiteral("Autocorrelation of the residuals"));
    set->setColor(kRegimeColours[0]);
    set->setBorderColor(kRegimeColours[0]);
    QStringList categories;
    MinMax ys;
    for (int k = 1; k <= lags; ++k) {
        const double r = std::isfinite(acf[k]) ? acf[k] : 0.0;
        set->append(r);
        ys.add(r);
        categories << QString::number(k);
    }
    auto* bars = new QBarSeries;
    bars->append(set);
    bars->setBarWidth(0.5);

    const double band = n > 0 ? 1.96 / std::sqrt(static_cast<double>(n)) : 0.0;
    ys.add(band);
    ys.add(-band);
    const double reach = std::max(std::fabs(ys.lo), std::fabs(ys.hi)) * 1.15;
    auto* x_axis = new QBarCategoryAxis;
    x_axis->append(categories);
    x_axis->setTitleText(QStringLiteral("lag k"));
    chart->addAxis(x_axis, Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("autocorrelation"), Qt::AlignLeft);
    nice_range(y_axis, -reach, reach);
    attach(*chart, bars, x_axis, y_axis);

    // The band spans the category axis: categories sit at 0 .. lags-1.
    for (const double level : {band, -band}) {
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("±1.96/√n, n = %1").arg(n));
        line->setPen(QPen(kThresholdColour, 1.5, Qt::DashLine));
        line->append(-0.5, level);
        line->append(lags - 0.5, level);
        attach(*chart, line, x_axis, y_axis);
        if (level < 0)
            for (const auto& marker : chart->legend()->markers(line)) marker->setVisible(false);
    }
    return chart;
}

ForecastBand forecast_band(const Forecast& f) {
    ForecastBand b;
    b.start = f.origin;
    for (const ForecastStep& s : f.steps) {
        b.centre.push_back(s.median);
        b.lower.push_back(s.lower95);
        b.upper.push_back(s.upper95);
        b.lower_inner.push_back(s.lower80);
        b.upper_inner.push_back(s.upper80);
    }
    return b;
}

}  // namespace gorva::ui
