#include <QAreaSeries>
#include <QChart>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "charts/charts.hpp"
#include "charts/style.hpp"
#include "charts/thinning.hpp"
#include "model/regime_rules.hpp"

namespace gorva::charts {

namespace {

// The properties a series of the series chart carries: all its points (a window shows a clipped
// copy), and whether it is a vertical mark stretched over the value axis.
constexpr const char* kAllPoints = "gorva_all_points";
constexpr const char* kSpan = "gorva_span";
constexpr const char* kDates = "gorva_dates";  // of the chart: the dates of the values, if any
constexpr const char* kTitle = "gorva_title";  // of the chart: its title without the thinning's note

// Below this many steps a forecast is drawn as points with interval bars: a band would be a sliver.
constexpr int kFewSteps = 8;

// "observation 115" or the date of position t.
QString position_name(const PublishedModel& m, int t) {
    if (t >= 0 && t < static_cast<int>(m.dates.size())) return QString::fromStdString(m.dates[static_cast<std::size_t>(t)]);
    return QStringLiteral("observation %1").arg(t + 1);
}

QLineSeries* vertical_mark(const QString& name, const QPen& pen, double at) {
    auto* line = new QLineSeries;
    line->setName(name);
    line->setPen(pen);
    line->append(at, 0.0);
    line->append(at, 1.0);
    line->setProperty(kSpan, true);
    return line;
}

// The points of a polyline whose x never decreases, cut to [lo, hi] with a point on each edge.
QList<QPointF> clip_line(const QList<QPointF>& points, double lo, double hi) {
    QList<QPointF> out;
    const auto at = [](const QPointF& a, const QPointF& b, double x) {
        const double u = (x - a.x()) / (b.x() - a.x());
        return QPointF(x, a.y() + u * (b.y() - a.y()));
    };
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF& p = points[i];
        if (i > 0) {
            const QPointF& q = points[i - 1];
            if (q.x() < lo && p.x() > lo) out.append(at(q, p, lo));
            if (q.x() < hi && p.x() > hi && q.x() >= lo) out.append(at(q, p, hi));
            if (q.x() < lo && p.x() > hi) out.append(at(q, p, hi));
        }
        if (p.x() >= lo && p.x() <= hi) out.append(p);
    }
    return out;
}

// Gives a series its points, infinite ones included (a series itself drops them): show_t_range
// shows them.
void keep_points(QXYSeries* xy, const QList<QPointF>& points) { xy->setProperty(kAllPoints, QVariant::fromValue(points)); }

// The series' full points, kept the first time it is clipped.
QList<QPointF> all_points(QXYSeries* xy) {
    const QVariant kept = xy->property(kAllPoints);
    if (kept.isValid()) return kept.value<QList<QPointF>>();
    QList<QPointF> points = xy->points();
    xy->setProperty(kAllPoints, QVariant::fromValue(points));
    return points;
}

}  // namespace

QChart* series_chart(const PublishedModel& m, const ChartSettings& s) {
    const ForecastBand* forecast = s.forecast && !s.forecast->centre.empty() ? &*s.forecast : nullptr;
    const int n = static_cast<int>(m.observations().size());
    const int H = static_cast<int>(m.holdout_observations().size());
    // What is drawn, short enough for one line at the export size.
    QString title = QStringLiteral("Series, one-step fitted values");
    if (H > 0) title += QStringLiteral(", held-out predictions");
    if (forecast) title += QStringLiteral(", forecast");
    QChart* chart = new_chart(title + QStringLiteral("; regimes of z = %1").arg(z_name(m, s.delay)));
    auto x_at = [&](int t) { return m.series[static_cast<std::size_t>(t)]; };
    QStringList dates;
    for (const std::string& d : m.dates) dates << QString::fromStdString(d);
    chart->setProperty(kDates, dates);

    MinMax ys;
    auto* observed = new QLineSeries;
    observed->setName(QStringLiteral("series x[t]"));
    observed->setPen(QPen(kObservedColour, 1.0));
    // Points are gathered first and given at once: a series told of each point costs far more.
    // Non-finite ones are left out, as a series' append leaves them out.
    QList<QPointF> points;
    points.reserve(n + H);
    const auto gather = [](QList<QPointF>& list, double t, double y) {
        if (std::isfinite(y)) list.append(QPointF(t, y));
    };
    for (int t = 0; t < n + H; ++t) {
        gather(points, t, x_at(t));
        ys.add(x_at(t));
    }
    observed->replace(points);

    auto* fitted = new QLineSeries;
    fitted->setName(QStringLiteral("one-step fitted"));
    fitted->setPen(QPen(kFittedColour, 1.0));
    points.clear();
    for (int t = s.first_fitted; t < n && t < static_cast<int>(m.one_step_predictions.size()); ++t) {
        gather(points, t, m.one_step_predictions[t]);
        ys.add(m.one_step_predictions[t]);
    }
    fitted->replace(points);

    std::vector<QScatterSeries*> marks;
    for (int i = 0; i < n_regimes(m); ++i) {
        auto* mark = new QScatterSeries;
        mark->setName(regime_name(m, i));
        mark->setMarkerSize(6.0);
        mark->setColor(regime_colour(i));
        mark->setBorderColor(regime_colour(i));
        marks.push_back(mark);
    }
    std::vector<QList<QPointF>> marked(marks.size());
    for (int t = 0; t < n + H; ++t)
        if (const std::optional<double> z = m.threshold_value(t))
            gather(marked[static_cast<std::size_t>(regime_by_threshold(*z, m.thresholds, n_regimes(m)))], t, x_at(t));
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i]->replace(marked[i]);

    // A dashed line as its legend shows; a single prediction is a point.
    const int n_held = static_cast<int>(m.holdout_predictions.size());
    QXYSeries* predicted = nullptr;
    if (n_held == 1) {
        auto* point = new QScatterSeries;
        point->setMarkerSize(7.0);
        point->setColor(kPredictedColour);
        predicted = point;
    } else {
        predicted = new QLineSeries;
        predicted->setPen(QPen(kPredictedColour, 1.5, Qt::DashLine));
    }
    predicted->setName(QStringLiteral("held-out prediction"));
    for (int h = 0; h < n_held; ++h) {
        predicted->append(n + h, m.holdout_predictions[h]);
        ys.add(m.holdout_predictions[h]);
    }

    // The value axis covers the bands' finite values; an infinite bound (paths ran away on that
    // side) stays infinite here and is drawn at the axis's edge by show_t_range.
    if (forecast)
        for (const auto* values : {&forecast->centre, &forecast->lower, &forecast->upper, &forecast->lower_inner,
                                   &forecast->upper_inner})
            for (const double v : *values) ys.add(v);
    const auto [y_lo, y_hi] = padded_range(ys.lo, ys.hi);

    chart->legend()->setAlignment(Qt::AlignRight);
    QValueAxis* x_axis = value_axis(*chart, m.dates.empty() ? QStringLiteral("observation number") : QStringLiteral("date"),
                                    Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("x[t]"), Qt::AlignLeft);
    set_round_range(y_axis, y_lo, y_hi);
    const auto add = [&](QAbstractSeries* series) { attach(*chart, series, x_axis, y_axis); };

    if (forecast) {
        const std::size_t steps = forecast->centre.size();
        const bool both = forecast->lower.size() == steps && forecast->upper.size() == steps;
        const bool inner = both && forecast->lower_inner.size() == steps && forecast->upper_inner.size() == steps;
        QColor light = kForecastColour;
        light.setAlpha(60);
        // The fan starts at the last value read (t = start - 1), where it has no width yet.
        const int last = forecast->start - 1;
        const bool joined = last >= 0 && last < static_cast<int>(m.series.size());
        if (static_cast<int>(steps) < kFewSteps) {
            // Points with interval bars: the 95 % bar thin, the 80 % bar thick.
            const auto bar = [&](const std::vector<double>& lo, const std::vector<double>& hi, double width,
                                 const QColor& colour, const QString& name) {
                for (std::size_t h = 0; h < steps; ++h) {
                    auto* line = new QLineSeries;
                    line->setName(name);
                    line->setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
                    const double at = forecast->start + static_cast<double>(h);
                    keep_points(line, {QPointF(at, lo[h]), QPointF(at, hi[h])});
                    add(line);
                    if (h > 0) hide_from_legend(*chart, line);
                }
            };
            if (both) bar(forecast->lower, forecast->upper, 2.0, kForecastColour.lighter(185), QStringLiteral("Forecast 95 %"));
            if (inner) bar(forecast->lower_inner, forecast->upper_inner, 6.0, kForecastColour.lighter(140), QStringLiteral("Forecast 80 %"));
            auto* centre = new QScatterSeries;
            centre->setName(QStringLiteral("Forecast"));
            centre->setMarkerSize(10.0);
            centre->setColor(kForecastColour);
            centre->setBorderColor(Qt::white);
            for (std::size_t h = 0; h < steps; ++h) centre->append(forecast->start + static_cast<double>(h), forecast->centre[h]);
            add(centre);
        } else {
            const auto edge = [&](const std::vector<double>& values) {
                auto* line = new QLineSeries;
                line->setColor(kForecastColour);
                QList<QPointF> points;
                if (joined) points.append(QPointF(last, x_at(last)));
                for (std::size_t h = 0; h < values.size(); ++h)
                    points.append(QPointF(forecast->start + static_cast<double>(h), values[h]));
                keep_points(line, points);
                return line;
            };
            const auto area = [&](const std::vector<double>& upper_values, const std::vector<double>& lower_values,
                                  const QColor& fill, const QString& name) {
                auto* upper = edge(upper_values);
                auto* lower = edge(lower_values);
                auto* a = new QAreaSeries(upper, lower);
                upper->setParent(a);  // the area series does not own its edges
                lower->setParent(a);
                a->setName(name);
                a->setColor(fill);
                a->setBorderColor(fill);
                add(a);
                fill_swatch(*chart, a, fill);
            };
            if (both) area(forecast->upper, forecast->lower, light, inner ? QStringLiteral("Forecast 95 %") : QStringLiteral("Forecast band"));
            QColor middle = kForecastColour;
            middle.setAlpha(110);
            if (inner) area(forecast->upper_inner, forecast->lower_inner, middle, QStringLiteral("Forecast 80 %"));
            QLineSeries* centre = edge(forecast->centre);
            centre->setName(QStringLiteral("Forecast"));
            centre->setPen(QPen(kForecastColour, 2.0));
            add(centre);
        }
        if (joined)
            add(vertical_mark(QStringLiteral("forecast origin: %1").arg(position_name(m, last)),
                              QPen(kOriginColour, 1.5, Qt::DashDotLine), last));
    }
    add(observed);
    add(fitted);
    for (auto* mark : marks) add(mark);
    if (n_held > 0) {
        add(predicted);
        add(vertical_mark(QStringLiteral("held out from %1").arg(position_name(m, n)), QPen(kSplitColour, 1.5, Qt::DotLine),
                          n - 0.5));
    } else {
        delete predicted;
    }
    const auto [t_lo, t_hi] = series_t_range(m, s);
    show_t_range(chart, t_lo, t_hi);
    return chart;
}

std::pair<double, double> series_t_range(const PublishedModel& m, const ChartSettings& s) {
    const int T = static_cast<int>(m.series.size());
    const int steps = s.forecast ? static_cast<int>(s.forecast->centre.size()) : 0;
    const int t_end = std::max(1, T - 1 + steps);
    const int t_lo = s.last_values <= 0 ? 0 : std::max(0, T - s.last_values);
    // Half a step of room at each end, so that the first and last points are whole.
    return {t_lo - 0.5, std::max(t_lo + 1, t_end) + 0.5};
}

void show_t_range(QChart* chart, double t_lo, double t_hi) {
    const auto horizontal = chart->axes(Qt::Horizontal);
    const auto vertical = chart->axes(Qt::Vertical);
    if (horizontal.isEmpty() || vertical.isEmpty()) return;
    auto* x_axis = qobject_cast<QValueAxis*>(horizontal.front());
    auto* y_axis = qobject_cast<QValueAxis*>(vertical.front());
    if (!x_axis || !y_axis || !(t_hi > t_lo)) return;
    // Every line cut to the window; the values drawn there set the value axis; vertical marks
    // are stretched to it afterwards, or dropped outside the window.
    MinMax ys;
    std::vector<QXYSeries*> spans;
    std::vector<std::pair<QXYSeries*, QList<QPointF>>> shown;
    const auto clip = [&](QXYSeries* xy) {
        const QList<QPointF> all = all_points(xy);
        if (xy->property(kSpan).toBool()) {
            spans.push_back(xy);
            return;
        }
        QList<QPointF> inside;
        if (xy->type() == QAbstractSeries::SeriesTypeScatter) {
            for (const QPointF& p : all)
                if (p.x() >= t_lo && p.x() <= t_hi) inside.append(p);
        } else {
            inside = clip_line(all, t_lo, t_hi);
        }
        for (const QPointF& p : inside) ys.add(p.y());
        shown.emplace_back(xy, std::move(inside));
    };
    for (QAbstractSeries* series : chart->series()) {
        if (auto* xy = qobject_cast<QXYSeries*>(series)) clip(xy);
        if (auto* area = qobject_cast<QAreaSeries*>(series)) {
            if (area->upperSeries()) clip(area->upperSeries());
            if (area->lowerSeries()) clip(area->lowerSeries());
        }
    }
    std::vector<std::string> dates;
    for (const QString& d : chart->property(kDates).toStringList()) dates.push_back(d.toStdString());
    set_time_range(x_axis, t_lo, t_hi, dates);
    if (ys.lo <= ys.hi) {
        const auto [lo, hi] = padded_range(ys.lo, ys.hi);
        set_round_range(y_axis, lo, hi);
    }
    // What is not finite (a band bound where paths ran away) is drawn at the axis's edge. A long
    // line or scatter is drawn thinned, and the title says so.
    bool thinned_lines = false, thinned_marks = false;
    for (auto& [xy, points] : shown) {
        for (QPointF& p : points)
            if (!std::isfinite(p.y())) p.setY(p.y() > 0 ? y_axis->max() : y_axis->min());
        if (points.size() > kDrawLimit) {
            if (xy->type() == QAbstractSeries::SeriesTypeScatter) {
                points = thin_scatter(points, t_lo, t_hi, y_axis->min(), y_axis->max());
                thinned_marks = true;
            } else {
                points = thin_line(points, t_lo, t_hi);
                thinned_lines = true;
            }
        }
        xy->replace(points);
    }
    if (!chart->property(kTitle).isValid()) chart->setProperty(kTitle, chart->title());
    chart->setTitle(chart->property(kTitle).toString() + thinned_note(thinned_lines, thinned_marks));
    for (QXYSeries* span : spans) {
        const double x = all_points(span).front().x();
        const bool inside = x >= t_lo && x <= t_hi;
        span->replace(inside ? QList<QPointF>{QPointF(x, y_axis->min()), QPointF(x, y_axis->max())} : QList<QPointF>{});
    }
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

int forecast_window(int horizon) { return std::max(50, 4 * horizon); }

}  // namespace gorva::charts
