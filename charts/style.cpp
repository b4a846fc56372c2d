/*
 * Builds the shared pieces of the charts: names and colours of regimes, axes with hand-placed
 * labels, legend swatches and padded data ranges. A chart is made by new_chart, given axes by
 * value_axis, and filled through attach. MinMax collects the finite values drawn, padded_range
 * widens them, and set_round_range or set_time_range then works out tick positions and texts. Both
 * end in set_labels, which replaces whatever labels the axis had, so they can be called again each
 * time the window moves.
 */
#include "charts/style.hpp"

#include <QCategoryAxis>
#include <QChart>
#include <QLegendMarker>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "base/dates.hpp"
#include "base/threshold_variable.hpp"

namespace gorva::charts {

// The index wraps round the four colours, so a fifth regime (i = 4) is drawn in the first one's
// blue again.
QColor regime_colour(int i) { return kRegimeColours[static_cast<std::size_t>(i) % std::size(kRegimeColours)]; }

int n_regimes(const PublishedModel& m) { return static_cast<int>(m.coefficients.size()); }

QString short_number(double v) { return QString::number(v, 'g', 4); }

QString lagged(const QString& base, int lag) {
    return lag == 0 ? QStringLiteral("%1[t]").arg(base) : QStringLiteral("%1[t−%2]").arg(base).arg(lag);
}

QString z_name(const PublishedModel& m, int d) {
    const ThresholdVariable v = m.threshold_variable();
    QString name = QString::fromStdString(threshold_variable_label(v, d));
    // The label spells the lag with a hyphen; the charts use the true minus sign, as lagged does.
    name.replace(QStringLiteral("[t-"), QStringLiteral("[t−"));
    // Only a difference has its spaced hyphen replaced; labels of the other kinds keep theirs.
    if (v.kind == ThresholdKind::Difference) name.replace(QStringLiteral(" - "), QStringLiteral(" − "));
    // A column's name is outside input: no control character reaches a title or an SVG (where it
    // is not valid XML); bytes that are not UTF-8 were already replaced by U+FFFD.
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return name;
}

// No "<": a legend takes a label with one for rich text and drops what follows.
QString regime_name(const PublishedModel& m, int i) {
    // R regimes need R - 1 thresholds: regime i (0-based) lies between thresholds[i - 1] and
    // thresholds[i], and the first and last are open on one side. The single regime returns early
    // because it has no threshold to read.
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
    // The category axis is handed out as its base class; set_labels casts it back to place its own
    // labels.
    auto* axis = new QCategoryAxis;
    axis->setTitleText(title);
    // Puts each text at its tick; by default it would be centred between two ticks.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart.addAxis(axis, where);
    return axis;
}

double round_step(double lo, double hi, int ticks) {
    const double rough = (hi - lo) / ticks;
    // Written as a negation so that a NaN is refused along with an empty or reversed range.
    if (!(rough > 0.0) || !std::isfinite(rough)) return 0.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Takes the smallest of 1, 2, 5 or 10 times the power of ten that reaches the rough step. For
    // -0.05 to 1.05 and 6 ticks the rough step is 0.183, the power 0.1, and the result 0.2. The
    // small tolerance keeps a rough step that is round but for floating-point error from jumping
    // to the next size.
    for (const double f : {1.0, 2.0, 5.0})
        if (f * power >= rough * (1.0 - 1e-9)) return f * power;
    return 10.0 * power;
}

QString tick_label(long long k, double step) {
    if (k == 0) return QStringLiteral("0");
    // The multiple rounded to the step's last digit, so that 3 * 0.1 reads 0.3.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double scale = std::pow(10.0, decimals);
    const double v = std::round(static_cast<double>(k) * step * scale) / scale;
    return QString::number(v, 'g', 12);
}

namespace {

// Replaces the axis's labels by (position, text) pairs, in increasing position.
void set_labels(QValueAxis* axis, double lo, double hi, const std::vector<std::pair<double, QString>>& ticks) {
    axis->setRange(lo, hi);
    auto* labelled = qobject_cast<QCategoryAxis*>(axis);
    if (!labelled) return;
    // Old labels go first: a category axis wants unique labels and increasing end values, so
    // leftovers from an earlier window would get in the way of the new ones.
    for (const QString& label : labelled->categoriesLabels()) labelled->remove(label);
    labelled->setStartValue(lo);
    for (const auto& [at, text] : ticks)
        if (at >= lo && at <= hi) labelled->append(text, at);
}

struct YearMonth {
    int year = 0, month = 1;  // month 1..12
};

// The year and the first month of a date of any of the four forms.
std::optional<YearMonth> year_month(const std::string& date) {
    const std::optional<DateKind> kind = date_kind(date);
    if (!kind || date.size() < 4) return std::nullopt;
    YearMonth ym{std::stoi(date.substr(0, 4)), 1};
    if ((*kind == DateKind::Day || *kind == DateKind::Month) && date.size() >= 7) ym.month = std::stoi(date.substr(5, 2));
    // The seventh character is the quarter's digit: quarter 3 gives 3 * 2 + 1 = 7, July.
    if (*kind == DateKind::Quarter && date.size() >= 7) ym.month = 3 * (date[6] - '1') + 1;
    return ym;
}

}  // namespace

void set_round_range(QValueAxis* axis, double lo, double hi) {
    std::vector<std::pair<double, QString>> ticks;
    // Ticks are counted by the integer k, so rounding errors do not add up along the axis. A step
    // of 0 leaves the axis with its range and no ticks.
    if (const double step = round_step(lo, hi); step > 0.0)
        for (long long k = static_cast<long long>(std::ceil(lo / step - 1e-9)); k * step <= hi + step * 1e-9; ++k)
            ticks.emplace_back(static_cast<double>(k) * step, tick_label(k, step));
    set_labels(axis, lo, hi, ticks);
}

void set_time_range(QValueAxis* axis, double t_lo, double t_hi, const std::vector<std::string>& dates) {
    std::vector<std::pair<double, QString>> ticks;
    const int first = std::max(0, static_cast<int>(std::ceil(t_lo)));
    const int last = static_cast<int>(std::floor(t_hi));
    // The dates of positions first..last, the ones after the values continuing them.
    std::vector<std::optional<YearMonth>> months;
    std::vector<std::string> labels;
    if (!dates.empty() && last >= first) {
        const auto T = static_cast<int>(dates.size());
        const std::vector<std::string> after = last >= T ? following_dates(dates, last - T + 1) : std::vector<std::string>();
        // Starts one position before the window, if there is one, so that the first visible value
        // can be compared with its predecessor; `offset` below skips that extra entry.
        for (int t = std::max(0, first - 1); t <= last; ++t) {
            const std::string* d = t < T ? &dates[static_cast<std::size_t>(t)]
                                         : t - T < static_cast<int>(after.size()) ? &after[static_cast<std::size_t>(t - T)] : nullptr;
            months.push_back(d ? year_month(*d) : std::nullopt);
            labels.push_back(d ? *d : std::string());
        }
    }
    // Dated when the values read have dates; positions past them without a date get no tick.
    const std::size_t offset = first > 0 ? 1 : 0;
    bool dated = months.size() > offset && months[offset].has_value();
    for (std::size_t i = 0; i < months.size(); ++i)
        if (std::max(0, first - 1) + static_cast<int>(i) < static_cast<int>(dates.size()) && !months[i]) dated = false;
    if (dated) {
        // Months counted from year 0, so that dividing by `unit` gives periods aligned to the
        // calendar: April 2024 is 24291, and 24291 / 3 = 8097 where March gives 8096.
        const auto index = [](const YearMonth& ym) { return ym.year * 12 + ym.month - 1; };
        std::optional<YearMonth> latest;
        for (const auto& m : months)
            if (m) latest = m;
        const int span = index(*latest) - index(*months[offset]) + 1;
        int unit = 1;
        // The shortest unit leaving at most about ten periods: 240 months give 240, 80, 40, 20 and
        // then 10, so a tick every 24 months.
        for (const int u : {1, 3, 6, 12, 24, 60, 120, 240, 600, 1200}) {
            unit = u;
            if (span / u <= 10) break;
        }
        // A tick at the first value of each period of `unit` months.
        for (int t = first; t <= last; ++t) {
            const std::size_t i = static_cast<std::size_t>(t - first) + offset;
            if (!months[i]) continue;
            const int p = index(*months[i]);
            const int period = p / unit;
            // Comparing periods, not testing for an opening month, still finds a tick when that
            // month has no value. Position 0 has no predecessor, so it gets one only if its month
            // opens a period.
            const bool starts = i == 0 ? p % unit == 0 : months[i - 1] && index(*months[i - 1]) / unit != period;
            if (!starts) continue;
            QString text;
            if (unit >= 12)
                text = QString::number(months[i]->year);
            else if (unit % 3 == 0)
                text = QStringLiteral("%1-Q%2").arg(months[i]->year).arg((months[i]->month - 1) / 3 + 1);
            else
                text = QStringLiteral("%1-%2").arg(months[i]->year).arg(months[i]->month, 2, 10, QLatin1Char('0'));
            ticks.emplace_back(t, text);
        }
        if (ticks.size() < 3) ticks.clear();  // a short span: the dates themselves at round positions
        if (ticks.empty()) {
            // Positions are whole, so the step is at least 1; that also covers a single position,
            // where round_step returns 0. Positions 83 to 99 give a step of 5 and dates at 85, 90
            // and 95.
            const double step = std::max(1.0, round_step(first, last));
            for (double t = std::ceil(first / step) * step; t <= last; t += step)
                if (const std::string& label = labels[static_cast<std::size_t>(t - first) + offset]; !label.empty())
                    ticks.emplace_back(t, QString::fromStdString(label));
        }
    } else {
        // Observation numbers t + 1 at round numbers.
        const double step = std::max(1.0, round_step(t_lo + 1.0, t_hi + 1.0));
        for (double number = std::max(1.0, std::ceil((t_lo + 1.0) / step) * step); number <= t_hi + 1.0; number += step)
            ticks.emplace_back(number - 1.0, QString::number(static_cast<long long>(number)));
    }
    set_labels(axis, t_lo, t_hi, ticks);
}

void attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    // The series must belong to the chart before axes can be attached to it, and both axes must
    // have been added already.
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
    // A line's swatch is a short line, a scatter's a dot; areas and bars get filled boxes.
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

void fill_swatch(QChart& chart, QAbstractSeries* series, const QColor& fill) {
    // Markers exist only once the series is in the chart, so call this after attach; the same goes
    // for hide_from_legend.
    for (QLegendMarker* marker : chart.legend()->markers(series)) {
        marker->setShape(QLegend::MarkerShapeRectangle);
        marker->setBrush(fill);
    }
}

void hide_from_legend(QChart& chart, QAbstractSeries* series) {
    for (QLegendMarker* marker : chart.legend()->markers(series)) marker->setVisible(false);
}

std::pair<double, double> padded_range(double lo, double hi) {
    // Also catches a MinMax that saw no finite value, whose lo is still above its hi.
    if (!(lo <= hi)) return {0.0, 1.0};
    // A flat series gets 5% of its size, or of 1 if that is larger: all values at 40 give 38 to
    // 42, all at 0 give -0.05 to 0.05.
    const double pad = hi > lo ? 0.05 * (hi - lo) : std::max(1.0, std::fabs(lo)) * 0.05;
    return {lo - pad, hi + pad};
}

void MinMax::add(double v) {
    // An infinite forecast bound must not stretch the axis, and a NaN must not upset the
    // comparisons.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
}

}  // namespace gorva::charts
