#include "charts/preview_charts.hpp"

#include <QChart>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>

#include "charts/style.hpp"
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
    for (int t = 0; t < n; ++t) {
        line->append(t, values[static_cast<std::size_t>(t)]);
        ys.add(values[static_cast<std::size_t>(t)]);
    }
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

QChart* preview_acf_chart(std::span<const double> values) {
    const int n = static_cast<int>(values.size());
    return correlation_chart(QStringLiteral("Autocorrelations of the series (%1 lags)").arg(preview_lags(n)),
                             QStringLiteral("autocorrelation"), acf_of(values), n, QStringLiteral("autocorrelation"));
}

QChart* preview_pacf_chart(std::span<const double> values) {
    const int n = static_cast<int>(values.size());
    const std::vector<double> pacf = partial_autocorrelations(acf_of(values), preview_lags(n));
    return correlation_chart(QStringLiteral("Partial autocorrelations of the series (%1 lags)").arg(preview_lags(n)),
                             QStringLiteral("partial autocorrelation"), pacf, n,
                             QStringLiteral("partial autocorrelation"));
}

}  // namespace gorva::charts
