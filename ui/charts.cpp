/*
 * Builds the charts of a fitted threshold model: the series with fitted values, predictions and a
 * forecast fan, the observations and coefficients against the threshold variable, and the residual
 * checks. The builders broadly share one path: fill the series objects while a running minimum and
 * maximum gathers what is drawn, widen that range, make axes with round ticks, then attach the
 * series from back to front. Axes need their final range before lines that span the plot are laid
 * out. A table of builders lets callers loop over the kinds, and a separate step narrows a
 * finished series chart to a window of t.
 */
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
#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/threshold_variable.hpp"
#include "model/regime_rules.hpp"
#include "model/residual_diagnostics.hpp"
#include "numeric/distributions.hpp"

namespace gorva::ui {

namespace {

// A palette that colour-blind readers can tell apart (Okabe and Ito's eight colours and greys).
// Regimes: blue, orange, bluish green, reddish purple. The thresholds are dark grey dashes (an
// orange-red would sit too near the orange regime); the held-out predictions a black dashed line;
// the series and its fitted values greys; the forecast a purple; reference lines vermillion.
const QColor kRegimeColours[] = {QColor(0x00, 0x72, 0xB2), QColor(0xE6, 0x9F, 0x00), QColor(0x00, 0x9E, 0x73),
                                 QColor(0xCC, 0x79, 0xA7)};
const QColor kThresholdColour(0x33, 0x33, 0x33);
const QColor kReferenceColour(0xD5, 0x5E, 0x00);
const QColor kObservedColour(0xB0, 0xB0, 0xB0);
const QColor kFittedColour(0x50, 0x50, 0x50);
const QColor kPredictedColour(0x00, 0x00, 0x00);
const QColor kSplitColour(0x56, 0xB4, 0xE9);
const QColor kForecastColour(0x7B, 0x3F, 0xC4);
const QColor kOriginColour(0x99, 0x77, 0x00);
// Lag colours of chart 3: the constant in brown, then the palette without the thresholds' grey.
const QColor kLagColours[] = {QColor(0x8C, 0x56, 0x4B), QColor(0x00, 0x72, 0xB2), QColor(0xE6, 0x9F, 0x00),
                              QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7), QColor(0x56, 0xB4, 0xE9),
                              QColor(0x99, 0x77, 0x00), QColor(0x80, 0x80, 0x80), QColor(0x7B, 0x3F, 0xC4),
                              QColor(0x00, 0x00, 0x00), QColor(0x17, 0xBE, 0xCF)};

// Colours repeat after the last one: a fifth regime gets the first regime's blue.
QColor regime_colour(int i) { return kRegimeColours[static_cast<std::size_t>(i) % std::size(kRegimeColours)]; }

int n_regimes(const PublishedModel& m) { return static_cast<int>(m.coefficients.size()); }

// Four significant digits are enough to tell thresholds apart in a legend.
QString short_number(double v) { return QString::number(v, 'g', 4); }

QString lagged(const QString& base, int lag) {
    return lag == 0 ? QStringLiteral("%1[t]").arg(base) : QStringLiteral("%1[t−%2]").arg(base).arg(lag);
}

// How the charts name the threshold variable z at delay d: "x[t−2]", "x[t−2] − x[t−3]",
// "price[t−2]", with the minus sign of the charts' other labels.
QString z_name(const PublishedModel& m, int d) {
    const ThresholdVariable v = m.threshold_variable();
    QString name = QString::fromStdString(threshold_variable_label(v, d));
    name.replace(QStringLiteral("[t-"), QStringLiteral("[t−"));
    // Done for differences alone, so that a spaced hyphen in another kind's label stays as it is.
    if (v.kind == ThresholdKind::Difference) name.replace(QStringLiteral(" - "), QStringLiteral(" − "));
    return name;
}

// "Regime 2: 2.87 to 3.33", naming the interval (lower bound excluded) of the threshold variable
// z. No "<": a legend takes a label with one for rich text and drops what follows.
QString regime_name(const PublishedModel& m, int i) {
    // R regimes need R - 1 thresholds, and regime i lies between thresholds i - 1 and i. The first
    // and last regimes have one bound each: with thresholds 2.87 and 3.33 the names read "z ≤
    // 2.87", "2.87 to 3.33" and "z > 3.33".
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
    // The chart owns the axis from here on; callers keep the pointer just to set ranges and attach
    // series.
    chart.addAxis(axis, where);
    return axis;
}

// Sets the range and puts ticks at multiples of a round step (1, 2 or 5 times a power of ten),
// about six of them, so that labels read "0.5, 1, 1.5" whatever the data's range.
void nice_range(QValueAxis* axis, double lo, double hi) {
    axis->setRange(lo, hi);
    const double rough = (hi - lo) / 6.0;
    // An empty or infinite range has no usable step, so the axis keeps its default ticks. The test
    // is negated to catch NaN too.
    if (!(rough > 0.0) || !std::isfinite(rough)) return;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // Takes the first round step not below the rough one. For 0 to 209 the rough step is 34.8 and
    // the power 10; 10 and 20 are too small, so the step is 50. The factor 10 serves rough steps
    // above five powers, such as 70, which gives 100.
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= rough) {
            step = f * power;
            break;
        }
    axis->setTickType(QValueAxis::TicksDynamic);
    // Counts the ticks from zero and not from `lo`, which is what makes them multiples of the step
    // when the range starts at an odd value.
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
}

// The time axis labelled with the dates of the values (and the evenly spaced dates after them)
// at the ticks of `numbered`, which it replaces.
QValueAxis* date_axis(QChart& chart, QValueAxis* numbered, const std::vector<std::string>& dates) {
    // A QCategoryAxis is a QValueAxis, so callers can go on using the result as one. The numbered
    // axis must already have its range and tick interval, since both are read here.
    auto* axis = new QCategoryAxis;
    axis->setTitleText(QStringLiteral("date"));
    axis->setRange(numbered->min(), numbered->max());
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // At least one whole step, because there is one date per value and nothing to name between
    // two.
    const double step = std::max(1.0, numbered->tickInterval());
    // Index of the last value the axis reaches; the lower limit of zero keeps the conversion to an
    // unsigned type valid.
    const auto last = static_cast<std::size_t>(std::max(0.0, numbered->max()));
    // With 100 dates (t = 0 to 99) and an axis up to 104, five further dates are asked for, for t
    // = 100 to 104.
    const std::vector<std::string> after =
        last >= dates.size() ? following_dates(dates, static_cast<int>(last - dates.size() + 1)) : std::vector<std::string>();
    for (double t = 0.0; t <= numbered->max(); t += step) {
        const auto i = static_cast<std::size_t>(t);
        // Takes the value's own date, else one of the dates after the data, else none: if
        // following_dates() returns fewer than asked, the label falls back to the number t.
        const std::string* label = i < dates.size() ? &dates[i] : i - dates.size() < after.size() ? &after[i - dates.size()] : nullptr;
        axis->append(label ? QString::fromStdString(*label) : QString::number(i), t);
    }
    // Removing the axis makes it ours again, so it has to be deleted here. This happens before a
    // series is attached to it; callers must use the returned axis from then on.
    chart.removeAxis(numbered);
    numbered->deleteLater();
    chart.addAxis(axis, Qt::AlignBottom);
    return axis;
}

// The order matters: a series can only be attached to an axis once both belong to the same chart.
// The chart takes ownership of the series, and series added later are drawn over earlier ones.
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
    // A line's swatch is a short line, a scatter's a dot, an area's a box.
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    // Charts may be drawn to a file right after they are made, when an animation would still be
    // under way.
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

// The data range of `values` widened by 5% on each side, never empty.
std::pair<double, double> padded_range(double lo, double hi) {
    // Catches a MinMax that has seen no finite value, whose lo is still above its hi, and NaN
    // limits.
    if (!(lo <= hi)) return {0.0, 1.0};
    // A range of 2 to 6 becomes 1.8 to 6.2. A single value is widened by 5% of its size, but by
    // 0.05 at least: 40 becomes 38 to 42, and 0 becomes -0.05 to 0.05.
    const double pad = hi > lo ? 0.05 * (hi - lo) : std::max(1.0, std::fabs(lo)) * 0.05;
    return {lo - pad, hi + pad};
}

// Running range of the finite values added. It starts inverted (lo above hi), so the first value
// sets both ends and an inverted range means that nothing was added; padded_range() and
// show_t_range() rely on this.
struct MinMax {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        // One infinite bound or NaN would otherwise spoil the whole axis.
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
    // Read without a check, so the caller must first make sure that threshold j has an interval,
    // as regime_chart() does.
    const ThresholdInterval& v = *m.inference.threshold_intervals[static_cast<std::size_t>(j)];
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("threshold %1, 95 % profile interval: %2 to %3")
                      .arg(j + 1)
                      .arg(short_number(v.lower))
                      .arg(short_number(v.upper)));
    // The flat cap ends the thick stroke exactly at the bounds; a square cap would make the
    // interval look wider than it is.
    line->setPen(QPen(kThresholdColour, 4.0, Qt::SolidLine, Qt::FlatCap));
    line->append(v.lower, y);
    line->append(v.upper, y);
    return line;
}

}  // namespace

ChartSettings chart_settings(const PublishedModel& m) {
    // The values are matched to the fields by position, so this order has to follow the one in
    // ChartSettings.
    return {m.fit_input.delay, m.fit_input.first_t, m.settings.model.n_autocorrelations};
}


// A row holds the order + 1 levels first and then the order + 1 slopes, with k = 0 for the
// constant. At order 2 the levels are entries 0 to 2 and the slopes 3 to 5, so k = 1 gives row[1]
// + row[4] * z.
double lag_coefficient(const PublishedModel& m, int regime, int k, double z) {
    const auto& row = m.coefficients[static_cast<std::size_t>(regime)];
    return row[static_cast<std::size_t>(k)] + row[static_cast<std::size_t>(m.order + 1 + k)] * z;
}

// All parts share one time scale, the index into m.series: the sample takes t = 0 to n - 1, the
// held-out values n to n + H - 1, and forecast step h sits at forecast->start + h. The series
// objects are filled first and attached last, because the axes depend on everything that is drawn.
QChart* series_chart(const PublishedModel& m, const ChartSettings& s, const ForecastBand* forecast) {
    QChart* chart = new_chart(QStringLiteral("Series with one-step fitted values and held-out predictions, "
                                             "points by regime of z = %1").arg(z_name(m, s.delay)));
    const int n = static_cast<int>(m.observations().size());
    const int H = static_cast<int>(m.holdout_observations().size());
    auto x_at = [&](int t) { return m.series[static_cast<std::size_t>(t)]; };

    MinMax ys;
    auto* observed = new QLineSeries;
    observed->setName(QStringLiteral("series x[t]"));
    observed->setPen(QPen(kObservedColour, 1.0));
    for (int t = 0; t < n + H; ++t) {
        observed->append(t, x_at(t));
        ys.add(x_at(t));
    }

    auto* fitted = new QLineSeries;
    fitted->setName(QStringLiteral("one-step fitted"));
    fitted->setPen(QPen(kFittedColour, 1.0));
    // The second bound keeps the index within the predictions when there are fewer of them than
    // observations.
    for (int t = s.first_fitted; t < n && t < static_cast<int>(m.one_step_predictions.size()); ++t) {
        fitted->append(t, m.one_step_predictions[t]);
        ys.add(m.one_step_predictions[t]);
    }

    std::vector<QScatterSeries*> marks;
    // One scatter per regime, even for a regime without points, so that the position in `marks`
    // equals the regime number that regime_by_threshold() returns.
    for (int i = 0; i < n_regimes(m); ++i) {
        auto* mark = new QScatterSeries;
        mark->setName(regime_name(m, i));
        mark->setMarkerSize(6.0);
        mark->setColor(regime_colour(i));
        mark->setBorderColor(regime_colour(i));
        marks.push_back(mark);
    }
    // Held-out values are coloured as well. A value without a threshold value gets no mark, though
    // the grey line still passes through it.
    for (int t = 0; t < n + H; ++t)
        if (const std::optional<double> z = m.threshold_value(t))
            marks[static_cast<std::size_t>(regime_by_threshold(*z, m.thresholds, n_regimes(m)))]->append(t, x_at(t));

    auto* predicted = new QLineSeries;
    predicted->setName(QStringLiteral("held-out prediction"));
    predicted->setPen(QPen(kPredictedColour, 1.5, Qt::DashLine));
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
    // Fixed before the fan is built, because its edges are clamped to this range. With a range of
    // -2 to 8, an upper bound of infinity is drawn at 8.
    const auto [y_lo, y_hi] = padded_range(ys.lo, ys.hi);
    const auto on_axis = [lo = y_lo, hi = y_hi](double v) { return std::clamp(v, lo, hi); };
    QLineSeries* origin = nullptr;
    if (forecast && !forecast->centre.empty()) {
        // The fan starts at the last value read (t = start - 1), where it has no width yet.
        const int last = forecast->start - 1;
        // False when the forecast does not start within or right after the series; the fan then
        // begins at its first step and there is no origin line.
        const bool joined = last >= 0 && last < static_cast<int>(m.series.size());
        // Builds one edge of the fan. With start = 200 and three steps the points lie at t = 199
        // (the last value itself), 200, 201 and 202, so all edges meet in one point.
        const auto edge = [&](const std::vector<double>& values, QColor colour) {
            auto* line = new QLineSeries;
            line->setColor(colour);
            if (joined) line->append(last, x_at(last));
            for (std::size_t h = 0; h < values.size(); ++h)
                line->append(forecast->start + static_cast<double>(h), on_axis(values[h]));
            return line;
        };
        centre = edge(forecast->centre, kForecastColour);
        centre->setName(QStringLiteral("Forecast"));
        centre->setPen(QPen(kForecastColour, 2.0));
        const std::size_t steps = forecast->centre.size();
        // The border is the fill colour made 60 steps more opaque, so alpha must not exceed 195.
        const auto area = [&](const std::vector<double>& upper_values, const std::vector<double>& lower_values,
                              int alpha) {
            auto* upper = edge(upper_values, kForecastColour);
            auto* lower = edge(lower_values, kForecastColour);
            auto* a = new QAreaSeries(upper, lower);
            upper->setParent(a);  // the area series does not own its edges
            lower->setParent(a);
            QColor fill = kForecastColour;
            fill.setAlpha(alpha);
            a->setColor(fill);
            fill.setAlpha(alpha + 60);
            a->setBorderColor(fill);
            return a;
        };
        // A band needs one lower and one upper bound for each step of the centre; otherwise it is
        // left out and the centre line stands alone.
        if (forecast->lower.size() == steps && forecast->upper.size() == steps) {
            band = area(forecast->upper, forecast->lower, 60);
            band->setName(QStringLiteral("Forecast band"));
        }
        // The inner band is drawn only on top of an outer one. The outer band gets its percentage
        // here, since it needs telling apart only when there are two.
        if (band && forecast->lower_inner.size() == steps && forecast->upper_inner.size() == steps) {
            band->setName(QStringLiteral("Forecast 95 %"));
            inner_band = area(forecast->upper_inner, forecast->lower_inner, 90);
            inner_band->setName(QStringLiteral("Forecast 80 %"));
        }
        if (joined) {
            origin = new QLineSeries;
            origin->setName(QStringLiteral("forecast origin, last value t = %1").arg(last));
            origin->setPen(QPen(kOriginColour, 1.5, Qt::DashDotLine));
            // Spans the padded range for now; the ends are set to the value axis's own limits once
            // that axis exists.
            origin->append(last, y_lo);
            origin->append(last, y_hi);
        }
        // Extends the time axis to the last step: start = 200 with three steps ends at 202. A
        // forecast that ends inside the data leaves the axis alone.
        t_end = std::max(t_end, forecast->start + static_cast<int>(steps) - 1);
    }

    chart->legend()->setAlignment(Qt::AlignRight);
    QValueAxis* x_axis = value_axis(*chart, QStringLiteral("t (observation number, from 0)"), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("x[t]"), Qt::AlignLeft);
    // The lower limit of 1 keeps the axis from being empty when there is a single value.
    nice_range(x_axis, 0, std::max(1, t_end));
    // Values exist at whole t only. For t = 0 to 3 the round step would be 0.5, and the
    // whole-number label format would show the same number twice.
    if (x_axis->tickInterval() < 1.0) x_axis->setTickInterval(1.0);
    x_axis->setLabelFormat(QStringLiteral("%d"));
    // Has to come after the range and ticks are settled, as they are copied, and before the first
    // attach, as the numbered axis is deleted.
    if (!m.dates.empty()) x_axis = date_axis(*chart, x_axis, m.dates);
    nice_range(y_axis, y_lo, y_hi);
    // Bands go first, the wider one below the narrower, so that they do not cover the lines and
    // points.
    if (band) attach(*chart, band, x_axis, y_axis);
    if (inner_band) attach(*chart, inner_band, x_axis, y_axis);
    attach(*chart, observed, x_axis, y_axis);
    attach(*chart, fitted, x_axis, y_axis);
    for (auto* mark : marks) attach(*chart, mark, x_axis, y_axis);
    if (H > 0) {
        attach(*chart, predicted, x_axis, y_axis);
        auto* split = new QLineSeries;
        split->setName(QStringLiteral("held out from t = %1").arg(n));
        split->setPen(QPen(kSplitColour, 1.5, Qt::DotLine));
        // Half a step before t = n, between the last sample value and the first held-out one. Two
        // points at the same t are also how show_t_range() recognises a vertical mark to stretch.
        split->append(n - 0.5, y_axis->min());
        split->append(n - 0.5, y_axis->max());
        attach(*chart, split, x_axis, y_axis);
    } else {
        // Never attached, so the chart does not own it and it would leak.
        delete predicted;
    }
    if (origin) {
        origin->replace(0, origin->at(0).x(), y_axis->min());
        origin->replace(1, origin->at(1).x(), y_axis->max());
        attach(*chart, origin, x_axis, y_axis);
    }
    // Added last so that the centre line lies over the marks and the origin line.
    if (centre) attach(*chart, centre, x_axis, y_axis);
    return chart;
}

QChart* regime_chart(const PublishedModel& m, const ChartSettings& s) {
    const QString z_text = z_name(m, s.delay);
    QChart* chart = new_chart(QStringLiteral("x[t] against the threshold variable z = %1").arg(z_text));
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
    // Only the fitted rows are shown: values before the first fitted one and held-out values are
    // left out, unlike in series_chart().
    for (int t = s.first_fitted; t < n; ++t) {
        const std::optional<double> z_t = m.threshold_value(t);
        if (!z_t) continue;
        const double z = *z_t, x = m.series[static_cast<std::size_t>(t)];
        marks[static_cast<std::size_t>(regime_by_threshold(z, m.thresholds, n_regimes(m)))]->append(z, x);
        xs.add(z);
        ys.add(x);
    }
    // Puts the thresholds inside the axis range even where no point lies near them.
    for (double r : m.thresholds) xs.add(r);
    const auto [x_lo, x_hi] = padded_range(xs.lo, xs.hi);
    const auto [y_lo, y_hi] = padded_range(ys.lo, ys.hi);
    QValueAxis* x_axis =
        value_axis(*chart, QStringLiteral("z = %1 (threshold variable)").arg(z_text), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("x[t]"), Qt::AlignLeft);
    nice_range(x_axis, x_lo, x_hi);
    nice_range(y_axis, y_lo, y_hi);
    for (auto* mark : marks) attach(*chart, mark, x_axis, y_axis);
    // Runs after nice_range(), because the lines reach from one end of the value axis to the
    // other.
    for (int j = 0; j < static_cast<int>(m.thresholds.size()); ++j)
        attach(*chart, threshold_line(m, j, y_axis->min(), y_axis->max()), x_axis, y_axis);
    // The thresholds' profile intervals, when computed, near the bottom of the plot.
    if (m.inference.threshold_intervals.size() == m.thresholds.size()) {
        // Three percent up from the bottom: on an axis from -2 to 8 the segments lie at -1.7.
        const double y = y_axis->min() + 0.03 * (y_axis->max() - y_axis->min());
        // The list has one entry per threshold, but single entries may still be empty.
        for (int j = 0; j < static_cast<int>(m.thresholds.size()); ++j)
            if (m.inference.threshold_intervals[static_cast<std::size_t>(j)])
                attach(*chart, interval_line(m, j, y), x_axis, y_axis);
    }
    return chart;
}

double lag_coefficient_se(const PublishedModel& m, int regime, int k, double z) {
    const CoefficientInference& inf = m.inference;
    const auto i = static_cast<std::size_t>(regime);
    // Without standard errors for the regime the result is 0, and the dashed band falls onto the
    // coefficient line.
    if (i >= inf.standard_errors.size()) return 0.0;
    // A missing entry counts as 0, so it adds nothing to the variance.
    const auto value = [](const std::optional<double>& v) { return v.value_or(0.0); };
    const double se_b = value(inf.standard_errors[i][static_cast<std::size_t>(k)]);
    const double se_g = value(inf.standard_errors[i][static_cast<std::size_t>(m.order + 1 + k)]);
    const double cov =
        i < inf.level_slope_covariance.size() ? value(inf.level_slope_covariance[i][static_cast<std::size_t>(k)]) : 0.0;
    // With a negative covariance, rounding can take the sum just below zero, where the root would
    // be NaN.
    return std::sqrt(std::max(0.0, se_b * se_b + z * z * se_g * se_g + 2.0 * z * cov));
}

// Draws one line per lag over all regimes and a dashed pair around it. m.bounds must hold one
// entry more than there are regimes: regime i runs from bounds[i] to bounds[i + 1].
QChart* coefficient_chart(const PublishedModel& m, const ChartSettings& s) {
    const int d = s.delay;
    const QString z = z_name(m, d);
    QChart* chart = new_chart(QStringLiteral("Coefficients as functions of z = %1 (dashed: ±2 s.e., given the "
                                             "thresholds)").arg(z));
    const int R = n_regimes(m);
    constexpr int kBandPoints = 24;  // per regime: the band is curved where the slope has an error
    MinMax ys;
    std::vector<QLineSeries*> lines, bands;
    for (int k = 0; k <= m.order; ++k) {
        const QColor colour = kLagColours[static_cast<std::size_t>(k) % std::size(kLagColours)];
        auto* line = new QLineSeries;
        line->setName(k == 0 ? QStringLiteral("constant c + s·z") : QStringLiteral("coefficient of %1").arg(lagged("x", k)));
        line->setPen(QPen(colour, 2.5));
        // Straight within each regime: its two ends, so that each threshold holds the end of the
        // piece on its left and the start of the piece on its right (a jump shows as a step).
        for (int i = 0; i < R; ++i) {
            // With bounds 1, 3 and 7 the line gets points at 1, 3, 3 and 7; the two at 3 use the
            // coefficients of different regimes.
            for (const double b : {m.bounds[static_cast<std::size_t>(i)], m.bounds[static_cast<std::size_t>(i) + 1]}) {
                const double c = lag_coefficient(m, i, k, b);
                line->append(b, c);
                ys.add(c);
            }
        }
        lines.push_back(line);
        for (const double sign : {1.0, -1.0}) {
            auto* band = new QLineSeries;
            band->setName(QStringLiteral("%1 %2 2 s.e.").arg(line->name(), sign > 0 ? "+" : "−"));
            band->setPen(QPen(colour, 1.0, Qt::DashLine));
            for (int i = 0; i < R; ++i) {
                const double lo = m.bounds[static_cast<std::size_t>(i)], hi = m.bounds[static_cast<std::size_t>(i) + 1];
                for (int j = 0; j <= kBandPoints; ++j) {
                    // The last point takes `hi` itself and not a rounded sum, so that the band
                    // ends exactly on the threshold where the next regime's piece starts.
                    const double at = j == kBandPoints ? hi : lo + (hi - lo) * j / kBandPoints;
                    const double v = lag_coefficient(m, i, k, at) + sign * 2.0 * lag_coefficient_se(m, i, k, at);
                    band->append(at, v);
                    ys.add(v);
                }
            }
            bands.push_back(band);
        }
    }
    // Zero is always within the range, so the zero line stays in view and the sign of a
    // coefficient can be read off.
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
    // Legend markers exist only once the series is in the chart, so they can be hidden only after
    // attach().
    for (const auto& marker : chart->legend()->markers(zero)) marker->setVisible(false);
    for (auto* band : bands) {
        attach(*chart, band, x_axis, y_axis);
        for (const auto& marker : chart->legend()->markers(band)) marker->setVisible(false);
    }
    // Solid lines come after all the bands, so that no dashed line covers them.
    for (auto* line : lines) attach(*chart, line, x_axis, y_axis);
    for (int j = 0; j < static_cast<int>(m.thresholds.size()); ++j)
        attach(*chart, threshold_line(m, j, y_axis->min(), y_axis->max()), x_axis, y_axis);
    return chart;
}

namespace {

// Bars of the autocorrelations r_1..r_L of `n` values with the +-1.96/sqrt(n) band.
QChart* acf_chart(const QString& title, const QString& bars_name, std::span<const double> acf, int n) {
    QChart* chart = new_chart(title);
    // Entry 0 of `acf` is lag 0 and gets no bar: 21 entries make 20 lags. At least one lag is
    // kept, so the category axis is never empty.
    const int lags = std::max(1, static_cast<int>(acf.size()) - 1);
    auto* set = new QBarSet(bars_name);
    set->setColor(kRegimeColours[0]);
    set->setBorderColor(kRegimeColours[0]);
    QStringList categories;
    MinMax ys;
    for (int k = 1; k <= lags; ++k) {
        // A missing or non-finite autocorrelation becomes a bar of height 0; skipping it would
        // shift the later bars against their lag labels.
        const double r = k < static_cast<int>(acf.size()) && std::isfinite(acf[k]) ? acf[k] : 0.0;
        set->append(r);
        ys.add(r);
        categories << QString::number(k);
    }
    auto* bars = new QBarSeries;
    bars->append(set);
    bars->setBarWidth(0.5);

    // For n = 400 the band is 1.96 / 20 = 0.098 on either side of zero.
    const double band = n > 0 ? 1.96 / std::sqrt(static_cast<double>(n)) : 0.0;
    ys.add(band);
    ys.add(-band);
    // Uses the larger distance from zero for both directions, so that zero sits in the middle:
    // with the largest bar at 0.4 the axis runs from -0.46 to 0.46.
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
        line->setPen(QPen(kReferenceColour, 1.5, Qt::DashLine));
        // Starts half a category before the centre of the first bar; with 20 lags the line runs
        // from -0.5 to 19.5.
        line->append(-0.5, level);
        line->append(lags - 0.5, level);
        attach(*chart, line, x_axis, y_axis);
        // Both lines have the same name, so the lower one's legend entry is hidden.
        if (level < 0)
            for (const auto& marker : chart->legend()->markers(line)) marker->setVisible(false);
    }
    return chart;
}

QString p_value_text(double p) { return QString::number(p, 'g', 3); }

// The residuals of the fitted rows divided by their standard deviation about their mean.
std::vector<double> standardized_residuals(const PublishedModel& m) {
    std::vector<double> e = effective_residuals(m);
    // Leaves before the divisions by the number of residuals.
    if (e.empty()) return e;
    double sum = 0.0;
    for (const double v : e) sum += v;
    const double mean = sum / static_cast<double>(e.size());
    double ss = 0.0;
    for (const double v : e) ss += (v - mean) * (v - mean);
    // Divides by n, not n - 1. Residuals of 1 and 3 have mean 2 and deviation 1, and become -1 and
    // 1.
    const double sd = std::sqrt(ss / static_cast<double>(e.size()));
    // Equal residuals have no spread and all become 0 instead of dividing by zero.
    for (double& v : e) v = sd > 0.0 ? (v - mean) / sd : 0.0;
    return e;
}

}  // namespace

QChart* residual_acf_chart(const PublishedModel& m, const ChartSettings&) {
    const ResidualDiagnostics d = residual_diagnostics(m);
    // Each arg() call fills the lowest placeholder left, so the calls must keep the order of %1 to
    // %4.
    return acf_chart(QStringLiteral("Residual autocorrelations (Ljung-Box %1 on %2 lags, p-value %3 with %4 df)")
                         .arg(d.ljung_box, 0, 'f', 4)
                         .arg(d.lags)
                         .arg(p_value_text(d.ljung_box_p_value))
                         .arg(d.degrees_of_freedom),
                     QStringLiteral("Autocorrelation of the residuals"), d.acf, d.n);
}

QChart* squared_residual_acf_chart(const PublishedModel& m, const ChartSettings&) {
    const ResidualDiagnostics d = residual_diagnostics(m);
    // Shares the lag count, degrees of freedom and n with the residual chart; the statistic, its
    // p-value and the bars are those of the squares.
    return acf_chart(QStringLiteral("Autocorrelations of the squared residuals (McLeod-Li %1 on %2 lags, p-value "
                                    "%3 with %4 df)")
                         .arg(d.mcleod_li, 0, 'f', 4)
                         .arg(d.lags)
                         .arg(p_value_text(d.mcleod_li_p_value))
                         .arg(d.degrees_of_freedom),
                     QStringLiteral("Autocorrelation of the squared residuals"), d.squared_acf, d.n);
}

QChart* residual_qq_chart(const PublishedModel& m, const ChartSettings&) {
    std::vector<double> e = standardized_residuals(m);
    // Sorting pairs the i-th smallest residual with the i-th normal quantile.
    std::sort(e.begin(), e.end());
    const int n = static_cast<int>(e.size());
    QChart* chart = new_chart(QStringLiteral("Normal QQ plot of the standardized residuals (n = %1)").arg(n));
    auto* points = new QScatterSeries;
    points->setName(QStringLiteral("residual quantiles"));
    points->setMarkerSize(6.0);
    points->setColor(kRegimeColours[0]);
    points->setBorderColor(kRegimeColours[0]);
    MinMax range;
    for (int i = 0; i < n; ++i) {
        // The half step keeps the probability strictly between 0 and 1, where the quantile is
        // finite: ten residuals use 0.05, 0.15 up to 0.95.
        const double q = normal_quantile((i + 0.5) / n);
        points->append(q, e[static_cast<std::size_t>(i)]);
        range.add(q);
        range.add(e[static_cast<std::size_t>(i)]);
    }
    // One range for both axes, so that the line y = x runs from corner to corner.
    const auto [lo, hi] = padded_range(range.lo, range.hi);
    auto* diagonal = new QLineSeries;
    diagonal->setName(QStringLiteral("normal: y = x"));
    diagonal->setPen(QPen(kReferenceColour, 1.5, Qt::DashLine));
    diagonal->append(lo, lo);
    diagonal->append(hi, hi);
    QValueAxis* x_axis = value_axis(*chart, QStringLiteral("standard normal quantile"), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("standardized residual"), Qt::AlignLeft);
    nice_range(x_axis, lo, hi);
    nice_range(y_axis, lo, hi);
    attach(*chart, diagonal, x_axis, y_axis);
    attach(*chart, points, x_axis, y_axis);
    return chart;
}

QChart* residual_histogram_chart(const PublishedModel& m, const ChartSettings&) {
    const std::vector<double> e = standardized_residuals(m);
    const int n = static_cast<int>(e.size());
    QChart* chart = new_chart(QStringLiteral("Histogram of the standardized residuals (n = %1)").arg(n));
    MinMax range;
    for (const double v : e) range.add(v);
    // The axis covers at least -3 to 3, which shows the bulk of the normal curve and also gives a
    // range when there are no residuals.
    range.add(-3.0);
    range.add(3.0);
    // About the square root of n, between 5 and 40: 200 residuals give 15 bins, while 2000 would
    // give 45 and are held at 40.
    const int bins = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(n, 1))))), 5, 40);
    // Rounds outward to halves, so a smallest value of -3.2 starts the bins at -3.5.
    const double lo = std::floor(range.lo * 2.0) / 2.0, hi = std::ceil(range.hi * 2.0) / 2.0;
    const double width = (hi - lo) / bins;
    std::vector<int> counts(static_cast<std::size_t>(bins), 0);
    // A value equal to `hi` would land one past the end; the clamp counts it in the last bin.
    for (const double v : e) ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>((v - lo) / width), 0, bins - 1))];

    // Bars as one outline with the area below it; heights are densities, so that the normal
    // density can be drawn over them.
    auto* outline = new QLineSeries;
    auto* base = new QLineSeries;
    double top = 0.0;
    for (int b = 0; b < bins; ++b) {
        // Dividing by n * width makes the bar areas add up to 1. With 30 of 200 residuals in a bin
        // of width 0.4 the height is 30 / 80 = 0.375.
        const double density = n > 0 ? counts[static_cast<std::size_t>(b)] / (n * width) : 0.0;
        top = std::max(top, density);
        // Four points per bar: up the left side, across the top and down to zero again, so that
        // the sides of neighbouring bars are drawn too.
        outline->append(lo + b * width, 0.0);
        outline->append(lo + b * width, density);
        outline->append(lo + (b + 1) * width, density);
        outline->append(lo + (b + 1) * width, 0.0);
    }
    base->append(lo, 0.0);
    base->append(hi, 0.0);
    auto* bars = new QAreaSeries(outline, base);
    // Ties both edges to the area series, which does not own them, so that they are deleted with
    // it.
    outline->setParent(bars);
    base->setParent(bars);
    bars->setName(QStringLiteral("residuals (density)"));
    QColor fill = kRegimeColours[0];
    fill.setAlpha(120);
    bars->setColor(fill);
    bars->setBorderColor(kRegimeColours[0]);

    auto* normal = new QLineSeries;
    normal->setName(QStringLiteral("standard normal density"));
    normal->setPen(QPen(kReferenceColour, 2.0));
    constexpr int kCurvePoints = 120;
    for (int j = 0; j <= kCurvePoints; ++j) {
        const double x = lo + (hi - lo) * j / kCurvePoints;
        // The normal density, with acos(-1) for pi; its peak at x = 0 is about 0.399.
        const double y = std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::acos(-1.0));
        normal->append(x, y);
        top = std::max(top, y);
    }
    QValueAxis* x_axis = value_axis(*chart, QStringLiteral("standardized residual"), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("density"), Qt::AlignLeft);
    nice_range(x_axis, lo, hi);
    // `top` is the higher of the tallest bar and the curve's peak, with a tenth of room above.
    nice_range(y_axis, 0.0, top * 1.1);
    attach(*chart, bars, x_axis, y_axis);
    attach(*chart, normal, x_axis, y_axis);
    return chart;
}

std::span<const ChartKind> chart_kinds() {
    // Static, so the returned span and the addresses of its entries stay valid;
    // write_chart_files() recognises the series chart by the address of the first entry. The first
    // column also becomes the name of the exported files, so its values must differ from one
    // another.
    static constexpr ChartKind kinds[] = {
        {"series", "Series", series_chart_plain},
        {"regimes", "Regimes", regime_chart},
        {"coefficients", "Coefficient functions", coefficient_chart},
        {"autocorrelations", "Residual autocorrelations", residual_acf_chart},
        {"squared-autocorrelations", "Squared residuals", squared_residual_acf_chart},
        {"qq-plot", "Residual QQ plot", residual_qq_chart},
        {"histogram", "Residual histogram", residual_histogram_chart},
    };
    return kinds;
}

// The table stores functions with two parameters. A default argument is not part of a function's
// type, so series_chart() itself does not fit.
QChart* series_chart_plain(const PublishedModel& m, const ChartSettings& s) { return series_chart(m, s); }

// Narrows a finished chart to t_lo..t_hi and fits the value axis to what is left in view. The
// chart stays as it is when it lacks two value axes, as with the bar charts, or when the window is
// empty or NaN.
void show_t_range(QChart* chart, double t_lo, double t_hi) {
    const auto horizontal = chart->axes(Qt::Horizontal);
    const auto vertical = chart->axes(Qt::Vertical);
    if (horizontal.isEmpty() || vertical.isEmpty()) return;
    auto* x_axis = qobject_cast<QValueAxis*>(horizontal.front());
    auto* y_axis = qobject_cast<QValueAxis*>(vertical.front());
    if (!x_axis || !y_axis || !(t_hi > t_lo)) return;
    // The values drawn inside the window set the value axis; vertical marks (two points at one t)
    // are stretched to it afterwards.
    MinMax ys;
    std::vector<QXYSeries*> marks;
    const auto take = [&](QXYSeries* xy) {
        const QList<QPointF> pts = xy->points();
        // Vertical marks are kept out of the value range: their ends reach over the old axis and
        // would stop it from shrinking.
        if (pts.size() == 2 && pts[0].x() == pts[1].x()) {
            marks.push_back(xy);
            return;
        }
        for (const QPointF& p : pts)
            if (p.x() >= t_lo && p.x() <= t_hi) ys.add(p.y());
    };
    // The edges of an area are not in the chart's own list of series, so they are reached through
    // the area.
    for (QAbstractSeries* series : chart->series()) {
        if (auto* xy = qobject_cast<QXYSeries*>(series)) take(xy);
        if (auto* area = qobject_cast<QAreaSeries*>(series)) {
            if (area->upperSeries()) take(area->upperSeries());
            if (area->lowerSeries()) take(area->lowerSeries());
        }
    }
    nice_range(x_axis, t_lo, t_hi);
    if (x_axis->tickInterval() < 1.0) x_axis->setTickInterval(1.0);
    // With no point inside the window the value axis keeps its range.
    if (ys.lo <= ys.hi) {
        const auto [lo, hi] = padded_range(ys.lo, ys.hi);
        nice_range(y_axis, lo, hi);
    }
    // Runs after the value axis has its new range, which gives the marks their new ends.
    for (QXYSeries* mark : marks) {
        const double x = mark->at(0).x();
        mark->replace(0, x, y_axis->min());
        mark->replace(1, x, y_axis->max());
    }
}

// Turns the list of steps into one vector per curve, with the median as centre. All five get one
// entry per step, which series_chart() requires before it draws both bands; without steps the
// centre is empty and no fan is drawn.
ForecastBand forecast_band(const Forecast& f) {
    ForecastBand b;
    // The index t of the first forecast step, one after the last value used; series_chart() joins
    // the fan at start - 1.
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
