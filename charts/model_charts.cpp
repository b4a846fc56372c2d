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

// Lag colours of chart 3: the constant in brown, then the palette without the thresholds' grey.
const QColor kLagColours[] = {QColor(0x8C, 0x56, 0x4B), QColor(0x00, 0x72, 0xB2), QColor(0xE6, 0x9F, 0x00),
                              QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7), QColor(0x56, 0xB4, 0xE9),
                              QColor(0x99, 0x77, 0x00), QColor(0x80, 0x80, 0x80), QColor(0x7B, 0x3F, 0xC4),
                              QColor(0x00, 0x00, 0x00), QColor(0x17, 0xBE, 0xCF)};

// The bootstrap intervals of the thresholds: purple, apart from the regimes and the thresholds' grey.
const QColor kBootstrapIntervalColour(0x7B, 0x3F, 0xC4);

// The thresholds as vertical dashed lines over [lo, hi], one legend entry for all of them.
void add_threshold_lines(QChart& chart, const PublishedModel& m, QAbstractAxis* x, QValueAxis* y) {
    QStringList values;
    for (const double r : m.thresholds) values << short_number(r);
    for (std::size_t j = 0; j < m.thresholds.size(); ++j) {
        auto* line = new QLineSeries;
        line->setName(values.size() == 1 ? QStringLiteral("threshold %1").arg(values.front())
                                         : QStringLiteral("thresholds %1").arg(values.join(QStringLiteral(", "))));
        line->setPen(QPen(kThresholdColour, 1.5, Qt::DashLine));
        line->append(m.thresholds[j], y->min());
        line->append(m.thresholds[j], y->max());
        attach(chart, line, x, y);
        if (j > 0) hide_from_legend(chart, line);
    }
}

// Intervals of the thresholds as thick horizontal segments in `pen`, each at a height of its own
// from `base` up (a fraction of the axis) so that overlapping intervals stay apart; one legend
// entry `name` for all.
void add_interval_lines(QChart& chart, const std::vector<std::optional<ThresholdInterval>>& intervals,
                        const QString& name, const QPen& pen, double base, QAbstractAxis* x, QValueAxis* y) {
    bool first = true;
    const double height = y->max() - y->min();
    for (std::size_t j = 0; j < intervals.size(); ++j) {
        if (!intervals[j]) continue;
        auto* line = new QLineSeries;
        line->setName(name);
        line->setPen(pen);
        const double at = y->min() + (base + 0.03 * static_cast<double>(j)) * height;
        line->append(intervals[j]->lower, at);
        line->append(intervals[j]->upper, at);
        attach(chart, line, x, y);
        if (!first) hide_from_legend(chart, line);
        first = false;
    }
}

// The fitted one-step relation of each regime over the values of z it holds, as a line of the
// regime's colour: x[t] = c + s z + sum_k (b_k + g_k z) x[t-k], with x[t-d] = z itself when z is
// that lag and every other lag at its mean over the regime's rows (exact for one lag at d = 1).
// The line's values are added to `ys`.
std::vector<QLineSeries*> regime_fit_lines(const PublishedModel& m, const ChartSettings& s, MinMax& ys) {
    const int R = n_regimes(m), p = m.order, n = static_cast<int>(m.observations().size());
    const bool z_is_a_lag = m.threshold_variable().kind == ThresholdKind::Lag && s.delay <= p;
    std::vector<MinMax> zs(static_cast<std::size_t>(R));
    std::vector<std::vector<double>> lag_sums(static_cast<std::size_t>(R), std::vector<double>(static_cast<std::size_t>(p) + 1, 0.0));
    std::vector<int> rows(static_cast<std::size_t>(R), 0);
    for (int t = std::max(s.first_fitted, p); t < n; ++t) {
        const std::optional<double> z = m.threshold_value(t);
        if (!z) continue;
        const auto i = static_cast<std::size_t>(regime_by_threshold(*z, m.thresholds, R));
        zs[i].add(*z);
        ++rows[i];
        for (int k = 1; k <= p; ++k) lag_sums[i][static_cast<std::size_t>(k)] += m.series[static_cast<std::size_t>(t - k)];
    }
    constexpr int kPoints = 48;
    std::vector<QLineSeries*> lines;
    for (int i = 0; i < R; ++i) {
        const auto u = static_cast<std::size_t>(i);
        if (rows[u] == 0) continue;
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("fit in regime %1").arg(i + 1));
        line->setPen(QPen(regime_colour(i), 2.5));
        const double lo = zs[u].lo, hi = zs[u].hi;
        for (int j = 0; j <= kPoints; ++j) {
            const double z = j == kPoints ? hi : lo + (hi - lo) * j / kPoints;
            double x = lag_coefficient(m, i, 0, z);
            for (int k = 1; k <= p; ++k) {
                const double lag = z_is_a_lag && k == s.delay ? z : lag_sums[u][static_cast<std::size_t>(k)] / rows[u];
                x += lag_coefficient(m, i, k, z) * lag;
            }
            if (!std::isfinite(x)) continue;
            line->append(z, x);
            ys.add(x);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

QChart* regime_chart(const PublishedModel& m, const ChartSettings& s) {
    const QString z_text = z_name(m, s.delay);
    const bool exact = m.order == 1 && s.delay == 1 && m.threshold_variable().kind == ThresholdKind::Lag;
    QChart* chart = new_chart(QStringLiteral("x[t] against the threshold variable z = %1, with each regime's fit%2")
                                  .arg(z_text, exact ? QString() : QStringLiteral(" (other lags at regime means)")));
    chart->legend()->setAlignment(Qt::AlignRight);
    const int n = static_cast<int>(m.observations().size());
    MinMax xs, ys;
    std::vector<QScatterSeries*> marks;
    for (int i = 0; i < n_regimes(m); ++i) {
        auto* mark = new QScatterSeries;
        mark->setName(regime_name(m, i));
        mark->setMarkerSize(7.0);
        // See-through, so that the regime's fit (drawn below the points) shows through them.
        QColor fill = regime_colour(i), border = regime_colour(i).darker(130);
        fill.setAlpha(120);
        border.setAlpha(150);
        mark->setColor(fill);
        mark->setBorderColor(border);
        marks.push_back(mark);
    }
    // Points are gathered first and given at once (a series told of each point costs far more);
    // non-finite ones are left out, as a series' append leaves them out.
    std::vector<QList<QPointF>> marked(marks.size());
    for (int t = s.first_fitted; t < n; ++t) {
        const std::optional<double> z_t = m.threshold_value(t);
        if (!z_t) continue;
        const double z = *z_t, x = m.series[static_cast<std::size_t>(t)];
        if (std::isfinite(z) && std::isfinite(x))
            marked[static_cast<std::size_t>(regime_by_threshold(z, m.thresholds, n_regimes(m)))].append(QPointF(z, x));
        xs.add(z);
        ys.add(x);
    }
    for (double r : m.thresholds) xs.add(r);
    const std::vector<QLineSeries*> fits = regime_fit_lines(m, s, ys);
    const auto [x_lo, x_hi] = padded_range(xs.lo, xs.hi);
    const auto [y_lo, y_hi] = padded_range(ys.lo, ys.hi);
    QValueAxis* x_axis =
        value_axis(*chart, QStringLiteral("z = %1 (threshold variable)").arg(z_text), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("x[t]"), Qt::AlignLeft);
    set_round_range(x_axis, x_lo, x_hi);
    set_round_range(y_axis, y_lo, y_hi);
    // A long series' points thinned to a mark per cell, and the title says so.
    bool thinned = false;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        thinned = thinned || marked[i].size() > kDrawLimit;
        marks[i]->replace(thin_scatter(marked[i], x_axis->min(), x_axis->max(), y_axis->min(), y_axis->max()));
    }
    if (thinned) chart->setTitle(chart->title() + thinned_note(false, true));
    for (auto* mark : marks) attach(*chart, mark, x_axis, y_axis);
    for (auto* fit : fits) attach(*chart, fit, x_axis, y_axis);
    add_threshold_lines(*chart, m, x_axis, y_axis);
    const CoefficientInference& inf = m.inference;
    if (inf.threshold_intervals.size() == m.thresholds.size())
        add_interval_lines(*chart, inf.threshold_intervals, QStringLiteral("95 % profile intervals"),
                           QPen(kThresholdColour, 4.0, Qt::SolidLine, Qt::FlatCap), 0.03, x_axis, y_axis);
    // The bootstrap intervals above the profile ones, dotted.
    if (inf.threshold_bootstrap && inf.threshold_bootstrap->thresholds.size() == m.thresholds.size()) {
        std::vector<std::optional<ThresholdInterval>> intervals;
        for (const auto& t : inf.threshold_bootstrap->thresholds) intervals.push_back(t.interval);
        add_interval_lines(*chart, intervals,
                           QStringLiteral("%1 % bootstrap intervals")
                               .arg(100.0 * inf.threshold_bootstrap->level),
                           QPen(kBootstrapIntervalColour, 4.0, Qt::DotLine, Qt::FlatCap),
                           0.03 + 0.03 * static_cast<double>(m.thresholds.size()), x_axis, y_axis);
    }
    return chart;
}

double lag_coefficient(const PublishedModel& m, int regime, int k, double z) {
    const auto& row = m.coefficients[static_cast<std::size_t>(regime)];
    return row[static_cast<std::size_t>(k)] + row[static_cast<std::size_t>(m.order + 1 + k)] * z;
}

double lag_coefficient_se(const PublishedModel& m, int regime, int k, double z) {
    const CoefficientInference& inf = m.inference;
    const auto i = static_cast<std::size_t>(regime);
    if (i >= inf.standard_errors.size()) return 0.0;
    const auto value = [](const std::optional<double>& v) { return v.value_or(0.0); };
    const double se_b = value(inf.standard_errors[i][static_cast<std::size_t>(k)]);
    const double se_g = value(inf.standard_errors[i][static_cast<std::size_t>(m.order + 1 + k)]);
    const double cov =
        i < inf.level_slope_covariance.size() ? value(inf.level_slope_covariance[i][static_cast<std::size_t>(k)]) : 0.0;
    return std::sqrt(std::max(0.0, se_b * se_b + z * z * se_g * se_g + 2.0 * z * cov));
}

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
                    const double at = j == kBandPoints ? hi : lo + (hi - lo) * j / kBandPoints;
                    const double v = lag_coefficient(m, i, k, at) + sign * 2.0 * lag_coefficient_se(m, i, k, at);
                    band->append(at, v);
                    ys.add(v);
                }
            }
            bands.push_back(band);
        }
    }
    const auto [y_lo, y_hi] = padded_range(std::min(ys.lo, 0.0), std::max(ys.hi, 0.0));
    const double z_lo = m.bounds.front(), z_hi = m.bounds.back();
    const double pad = z_hi > z_lo ? 0.02 * (z_hi - z_lo) : 0.05;
    QValueAxis* x_axis =
        value_axis(*chart, QStringLiteral("z = %1 (threshold variable), over its sample range").arg(z), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("coefficient  b[i,k] + g[i,k]·z"), Qt::AlignLeft);
    set_round_range(x_axis, z_lo - pad, z_hi + pad);
    set_round_range(y_axis, y_lo, y_hi);

    auto* zero = new QLineSeries;
    zero->setName(QStringLiteral("zero"));
    zero->setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1.0));
    zero->append(x_axis->min(), 0.0);
    zero->append(x_axis->max(), 0.0);
    attach(*chart, zero, x_axis, y_axis);
    hide_from_legend(*chart, zero);
    for (auto* band : bands) {
        attach(*chart, band, x_axis, y_axis);
        hide_from_legend(*chart, band);
    }
    for (auto* line : lines) attach(*chart, line, x_axis, y_axis);
    add_threshold_lines(*chart, m, x_axis, y_axis);
    return chart;
}
}  // namespace gorva::charts
