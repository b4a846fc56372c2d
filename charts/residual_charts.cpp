/*
 * Builds the charts that check a fitted model's residuals (correlation bars, a normal QQ plot and
 * a density histogram) and holds the registry of chart kinds. The two residual correlation charts
 * take their figures from the diagnostics helper and draw through correlation_chart, which also
 * accepts several sets of bars; the QQ plot and the histogram both start from
 * standardized_residuals. In each chart the axes are created before the series are attached to
 * them. chart_settings takes its starting values from a model, and chart_index finds a chart
 * function's place in the registry.
 */
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBarLegendMarker>
#include <QChart>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "charts/charts.hpp"
#include "charts/style.hpp"
#include "charts/thinning.hpp"
#include "model/residual_diagnostics.hpp"
#include "numeric/distributions.hpp"

namespace gorva::charts {

QChart* correlation_chart(const QString& title, std::span<const CorrelationBars> sets, int n, const QString& axis_title) {
    QChart* chart = new_chart(title);
    // At least one lag, so the category axis has an entry even when the sets are empty. Element 0
    // of each set is lag 0 and is not drawn, hence the size minus one.
    int lags = 1;
    for (const CorrelationBars& b : sets) lags = std::max(lags, static_cast<int>(b.r.size()) - 1);
    auto* bars = new QBarSeries;
    MinMax ys;
    for (const CorrelationBars& b : sets) {
        auto* set = new QBarSet(b.name);
        set->setColor(b.colour);
        set->setBorderColor(b.colour);
        for (int k = 1; k <= lags; ++k) {
            // Shorter sets are filled up with zeros so that the bars of all sets stay aligned by
            // lag: with sizes 25 and 21, the second set gets zeros at lags 21 to 24. Non-finite
            // values become zero as well.
            const double r = k < static_cast<int>(b.r.size()) && std::isfinite(b.r[k]) ? b.r[k] : 0.0;
            set->append(r);
            ys.add(r);
        }
        bars->append(set);
    }
    QStringList categories;
    for (int k = 1; k <= lags; ++k) categories << QString::number(k);
    // The width is that of the whole group at one lag, so several sets sharing it get more room.
    bars->setBarWidth(sets.size() > 1 ? 0.7 : 0.5);

    // Approximate 95% limits for the correlations of white noise; n = 100 gives 0.196. Without
    // observations the band collapses to zero instead of dividing by zero.
    const double band = n > 0 ? 1.96 / std::sqrt(static_cast<double>(n)) : 0.0;
    ys.add(band);
    ys.add(-band);
    // The axis is symmetric about zero and covers the band even when the bars are smaller. With a
    // largest magnitude of 0.4 it reaches 0.46 before rounding.
    const double reach = std::max(std::fabs(ys.lo), std::fabs(ys.hi)) * 1.15;
    auto* x_axis = new QBarCategoryAxis;
    x_axis->append(categories);
    x_axis->setTitleText(QStringLiteral("lag k"));
    chart->addAxis(x_axis, Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, axis_title, Qt::AlignLeft);
    set_round_range(y_axis, -reach, reach);
    attach(*chart, bars, x_axis, y_axis);
    // Each set's swatch filled with its colour.
    for (QLegendMarker* marker : chart->legend()->markers(bars))
        if (auto* bar = qobject_cast<QBarLegendMarker*>(marker)) {
            marker->setShape(QLegend::MarkerShapeRectangle);
            marker->setBrush(bar->barset()->color());
        }

    // The band spans the category axis: categories sit at 0 .. lags-1.
    for (const double level : {band, -band}) {
        // Both limits carry the same name, so only the upper one keeps its legend entry. With 24
        // lags each line runs from -0.5 to 23.5, half a category past the outer bar centres.
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("±1.96/√n (n = %1)").arg(n));
        line->setPen(QPen(kReferenceColour, 1.5, Qt::DashLine));
        line->append(-0.5, level);
        line->append(lags - 0.5, level);
        attach(*chart, line, x_axis, y_axis);
        if (level < 0) hide_from_legend(*chart, line);
    }
    return chart;
}

namespace {

QChart* acf_chart(const QString& title, const QString& bars_name, std::span<const double> acf, int n) {
    const CorrelationBars bars[] = {{bars_name, acf, kRegimeColours[0]}};
    return correlation_chart(title, bars, n, QStringLiteral("autocorrelation"));
}

QString p_value_text(double p) { return QString::number(p, 'g', 3); }

// The residual checks over the number of lags the charts are asked for.
ResidualDiagnostics diagnostics(const PublishedModel& m, const ChartSettings& s) {
    // With the model's own lag count no copy is needed. Otherwise the count is changed in a copy,
    // which leaves the caller's model as it was.
    if (s.n_autocorrelations == m.settings.model.n_autocorrelations) return residual_diagnostics(m);
    PublishedModel lags = m;
    lags.settings.model.n_autocorrelations = s.n_autocorrelations;
    return residual_diagnostics(lags);
}

// The residuals of the fitted rows divided by their standard deviation about their mean.
std::vector<double> standardized_residuals(const PublishedModel& m) {
    std::vector<double> e = effective_residuals(m);
    if (e.empty()) return e;
    double sum = 0.0;
    for (const double v : e) sum += v;
    const double mean = sum / static_cast<double>(e.size());
    double ss = 0.0;
    for (const double v : e) ss += (v - mean) * (v - mean);
    // Divides by n, not n - 1. Residuals 1 and 3 have mean 2 and deviation 1, and become -1 and 1.
    const double sd = std::sqrt(ss / static_cast<double>(e.size()));
    // Constant residuals have no spread and become zeros rather than a division by zero.
    for (double& v : e) v = sd > 0.0 ? (v - mean) / sd : 0.0;
    return e;
}

}  // namespace

QChart* residual_acf_chart(const PublishedModel& m, const ChartSettings& s) {
    const ResidualDiagnostics d = diagnostics(m, s);
    // Ljung-Box of autoregressive residuals on lags - p degrees of freedom.
    return acf_chart(QStringLiteral("Residual autocorrelations (Ljung-Box %1 on %2 lags, p-value %3 with %4 df = lags - p)")
                         .arg(d.ljung_box, 0, 'f', 4)
                         .arg(d.lags)
                         .arg(p_value_text(d.ljung_box_p_value))
                         .arg(d.ljung_box_degrees_of_freedom),
                     QStringLiteral("residual autocorrelation"), d.acf, d.n);
}

// Uses the plain degrees of freedom, unlike residual_acf_chart, which shows the count kept for
// Ljung-Box.
QChart* squared_residual_acf_chart(const PublishedModel& m, const ChartSettings& s) {
    const ResidualDiagnostics d = diagnostics(m, s);
    return acf_chart(QStringLiteral("Autocorrelations of the squared residuals (McLeod-Li %1 on %2 lags, p-value "
                                    "%3 with %4 df)")
                         .arg(d.mcleod_li, 0, 'f', 4)
                         .arg(d.lags)
                         .arg(p_value_text(d.mcleod_li_p_value))
                         .arg(d.degrees_of_freedom),
                     QStringLiteral("autocorrelation of the squared residuals"), d.squared_acf, d.n);
}

QChart* residual_qq_chart(const PublishedModel& m, const ChartSettings&) {
    std::vector<double> e = standardized_residuals(m);
    // Sorting pairs the i-th smallest residual with the i-th normal quantile below.
    std::sort(e.begin(), e.end());
    const int n = static_cast<int>(e.size());
    QChart* chart = new_chart(QStringLiteral("Normal QQ plot of the standardized residuals (n = %1)").arg(n));
    auto* points = new QScatterSeries;
    points->setName(QStringLiteral("residual quantiles"));
    points->setMarkerSize(6.0);
    points->setColor(kRegimeColours[0]);
    points->setBorderColor(kRegimeColours[0]);
    MinMax range;
    // Points are gathered first and given at once (a series told of each point costs far more);
    // non-finite ones are left out, as a series' append leaves them out.
    QList<QPointF> quantiles;
    quantiles.reserve(n);
    for (int i = 0; i < n; ++i) {
        // The half step keeps the probability strictly between 0 and 1, where the normal quantile
        // is finite: n = 4 gives 0.125, 0.375, 0.625 and 0.875.
        const double q = normal_quantile((i + 0.5) / n);
        if (std::isfinite(q) && std::isfinite(e[static_cast<std::size_t>(i)]))
            quantiles.append(QPointF(q, e[static_cast<std::size_t>(i)]));
        range.add(q);
        range.add(e[static_cast<std::size_t>(i)]);
    }
    // One range taken from quantiles and residuals together serves both axes, so the line y = x
    // runs from corner to corner of that range.
    const auto [lo, hi] = padded_range(range.lo, range.hi);
    auto* diagonal = new QLineSeries;
    diagonal->setName(QStringLiteral("normal: y = x"));
    diagonal->setPen(QPen(kReferenceColour, 1.5, Qt::DashLine));
    diagonal->append(lo, lo);
    diagonal->append(hi, hi);
    QValueAxis* x_axis = value_axis(*chart, QStringLiteral("standard normal quantile"), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("standardized residual"), Qt::AlignLeft);
    set_round_range(x_axis, lo, hi);
    set_round_range(y_axis, lo, hi);
    // A long series' quantiles thinned to a mark per cell, and the title says so.
    if (quantiles.size() > kDrawLimit) chart->setTitle(chart->title() + thinned_note(false, true));
    // Must follow set_round_range, because the thinning works with the axes' final limits rather
    // than with lo and hi.
    points->replace(thin_scatter(quantiles, x_axis->min(), x_axis->max(), y_axis->min(), y_axis->max()));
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
    // Including -3 and 3 keeps the range at least 6 wide, so the bin width is positive even for
    // empty or constant residuals.
    range.add(-3.0);
    range.add(3.0);
    // About the square root of n, held between 5 and 40: 100 residuals give 10 bins, 10 give 5 and
    // 2000 give 40.
    const int bins = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(std::max(n, 1))))), 5, 40);
    // Rounded outward to multiples of 0.5, so a largest value of 3.2 puts the upper edge at 3.5.
    const double lo = std::floor(range.lo * 2.0) / 2.0, hi = std::ceil(range.hi * 2.0) / 2.0;
    const double width = (hi - lo) / bins;
    std::vector<int> counts(static_cast<std::size_t>(bins), 0);
    // A value equal to hi computes the index bins, one past the end; the clamp puts it in the last
    // bin.
    for (const double v : e) ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>((v - lo) / width), 0, bins - 1))];

    // Bars as one outline with the area below it; heights are densities, so that the normal
    // density can be drawn over them.
    auto* outline = new QLineSeries;
    auto* base = new QLineSeries;
    double top = 0.0;
    for (int b = 0; b < bins; ++b) {
        // Dividing by n times the width makes the bar areas add up to 1. With 100 residuals and
        // width 0.6, a bin of 15 has height 0.25.
        const double density = n > 0 ? counts[static_cast<std::size_t>(b)] / (n * width) : 0.0;
        top = std::max(top, density);
        // Four points per bin, up from zero and back down, so each bar gets its own vertical
        // sides.
        outline->append(lo + b * width, 0.0);
        outline->append(lo + b * width, density);
        outline->append(lo + (b + 1) * width, density);
        outline->append(lo + (b + 1) * width, 0.0);
    }
    base->append(lo, 0.0);
    base->append(hi, 0.0);
    auto* bars = new QAreaSeries(outline, base);
    // The area series does not take ownership of its two lines; as its children they are deleted
    // with it.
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
        // The arc cosine of -1 is pi, so the curve peaks at about 0.399 where x is 0.
        const double y = std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::acos(-1.0));
        normal->append(x, y);
        top = std::max(top, y);
    }
    QValueAxis* x_axis = value_axis(*chart, QStringLiteral("standardized residual"), Qt::AlignBottom);
    QValueAxis* y_axis = value_axis(*chart, QStringLiteral("density"), Qt::AlignLeft);
    set_round_range(x_axis, lo, hi);
    // The top covers the tallest bar and the curve, with a tenth to spare. The curve alone keeps
    // it above zero when there are no residuals.
    set_round_range(y_axis, 0.0, top * 1.1);
    attach(*chart, bars, x_axis, y_axis);
    // Comes after attach, since a series has a legend marker only once it is in the chart.
    fill_swatch(*chart, bars, fill);
    attach(*chart, normal, x_axis, y_axis);
    return chart;
}

// Only these three fields come from the model; the others keep the defaults of ChartSettings, and
// render_all adds the forecast ones itself.
ChartSettings chart_settings(const PublishedModel& m) {
    ChartSettings s;
    s.delay = m.fit_input.delay;
    s.first_fitted = m.fit_input.first_t;
    s.n_autocorrelations = m.settings.model.n_autocorrelations;
    return s;
}

std::span<const ChartKind> chart_kinds() {
    // Static storage keeps the returned span valid after the call. The order matters: chart_index
    // returns positions in it, and render_all lists its pictures in it.
    static constexpr ChartKind kinds[] = {
        {"series", "Series", series_chart},
        {"regimes", "Regimes", regime_chart},
        {"coefficients", "Coefficient functions", coefficient_chart},
        {"autocorrelations", "Residual autocorrelations", residual_acf_chart},
        {"squared-autocorrelations", "Squared residuals", squared_residual_acf_chart},
        {"qq-plot", "Residual QQ plot", residual_qq_chart},
        {"histogram", "Residual histogram", residual_histogram_chart},
    };
    return kinds;
}

// Compares function addresses, so residual_qq_chart gives 5. A function that is not registered
// gives -1, which callers must check before using it as an index.
int chart_index(QChart* (*make)(const PublishedModel&, const ChartSettings&)) {
    const auto kinds = chart_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].make == make) return static_cast<int>(i);
    return -1;
}

}  // namespace gorva::charts
