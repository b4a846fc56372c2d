#include "charts/preview_charts.hpp"

#include <QChart>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "charts/style.hpp"
#include "charts/thinning.hpp"
#include "numeric/acf.hpp"
#include "numeric/pacf.hpp"

namespace gorva::charts {

namespace {

std::vector<double> acf_of(std::span<const double> values) {
    const int n = static_cast<int>(values.size());
    std::vector<double> acf(static_cast<std::size_t>(preview_lags(n)) + 1, 0.0);
    if (n >= 2) autocorrelations(acf, n, values, preview_lags(n));
    return acf;
}

}  // namespace

int preview_lags(int n) { return std::clamp(n / 4, 1, 24); }

QChart* preview_series_chart(std::span<const double> values, const std::vector<std::string>& dates, const QString& what) {
    const int n = static_cast<int>(values.size());
    QChart* chart = new_chart(QStringLiteral("%1 values of %2, as a run reads them").arg(n).arg(what));
    auto* line = new QLineSeries;
    line->setName(QStringLiteral("series x[t]"));
    line->setPen(QPen(kRegimeColours[0], 1.2));
    MinMax ys;
    // Points are gathered first and given at once; a long series is drawn thinned and the title
    // says so. Non-finite values are left out, as a series' append leaves them out.
    QList<QPointF> points;
    points.reserve(n);
    for (int t = 0; t < n; ++t) {
        if (std::isfinite(values[static_cast<std::size_t>(t)])) points.append(QPointF(t, values[static_cast<std::size_t>(t)]));
        ys.add(values[static_cast<std::size_t>(t)]);
    }
    if (points.size() > kDrawLimit) chart->setTitle(chart->title() + thinned_note(true, false));
    line->replace(thin_line(points, -0.5, std::max(0.5, n - 0.5)));
    QValueAxis* x_axis =
        value_axis(*chart, dates.empty() ? QStringLiteral("observation number") : QStringLiteral("date"), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("x[t]"), Qt::AlignLeft);
    if (ys.lo <= ys.hi) {
        const auto [lo, hi] = padded_range(ys.lo, ys.hi);
        set_round_range(y_axis, lo, hi);
    }
    set_time_range(x_axis, -0.5, std::max(0.5, n - 0.5), dates);
    attach(*chart, line, x_axis, y_axis);
    chart->legend()->hide();  // one line, named by the title and the axis
    return chart;
}

QChart* preview_correlations_chart(std::span<const double> values) {
    const int n = static_cast<int>(values.size());
    const std::vector<double> acf = acf_of(values);
    const std::vector<double> pacf = partial_autocorrelations(acf, preview_lags(n));
    // Blue and bluish green: apart from each other and from the band's vermillion.
    const CorrelationBars sets[] = {{QStringLiteral("autocorrelation"), acf, kRegimeColours[0]},
                                    {QStringLiteral("partial autocorrelation"), pacf, kRegimeColours[2]}};
    return correlation_chart(QStringLiteral("Autocorrelations and partial autocorrelations of the series"), sets, n,
                             QStringLiteral("correlation"));
}

}  // namespace gorva::charts
