#pragma once

// The four charts of a published model. Everything is drawn from the model's values and the
// settings of the run that published it, which the model carries; no result text is parsed.
//   1. the series with its one-step fitted values, then the held-out values with their
//      predictions (and, when given, a forecast band), each point marked by the regime of its
//      threshold variable z_t (x[t-d] by default, or its change, or another column at t-d);
//   2. x[t] against the threshold variable z_t, coloured by regime, with the thresholds;
//   3. the lag coefficient functions b_{i,k} + g_{i,k} z over the sample range of z;
//   4. the residual autocorrelations with their +-1.96/sqrt(n) band and the Ljung-Box test,
// and the residual checks: the autocorrelations of the squared residuals (McLeod-Li), a normal QQ
// plot and a histogram of the standardized residuals, all over the rows the model was fitted on.

#include <QString>

#include <span>
#include <vector>

#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/published.hpp"

class QChart;

namespace gorva::ui {

// What the charts take from the settings of the run.
struct ChartSettings {
    int delay = 1;               // d: the threshold variable is read at t - d
    int first_fitted = 1;        // first t with a one-step fitted value: max(max_ar_order, d)
    int n_autocorrelations = 1;  // lags of chart 4
};
ChartSettings chart_settings(const PublishedModel& m);

// Values continuing the series after the held-out ones, drawn in chart 1 from t = start.
struct ForecastBand {
    int start = 0;
    std::vector<double> centre, lower, upper;  // the outer band (95 %)
    std::vector<double> lower_inner, upper_inner;  // optional inner band (80 %), drawn darker
};

// The coefficient of x[t - k] in regime i at threshold-variable value z.
double lag_coefficient(const PublishedModel& m, int regime, int k, double z);

// Its standard error given the thresholds: sqrt(Var(b) + z^2 Var(g) + 2 z Cov(b, g)); k = 0 is
// the constant c + s z. An entry that is not estimated counts as exact.
double lag_coefficient_se(const PublishedModel& m, int regime, int k, double z);

// Each returns a new chart; the caller takes ownership (a chart view does).
QChart* series_chart(const PublishedModel& m, const ChartSettings& s, const ForecastBand* forecast = nullptr);
QChart* series_chart_plain(const PublishedModel& m, const ChartSettings& s);  // without a forecast
QChart* regime_chart(const PublishedModel& m, const ChartSettings& s);
// The constant and each lag's coefficient with their +-2 s.e. bands (dashed, no legend entry).
QChart* coefficient_chart(const PublishedModel& m, const ChartSettings& s);
QChart* residual_acf_chart(const PublishedModel& m, const ChartSettings& s);
QChart* squared_residual_acf_chart(const PublishedModel& m, const ChartSettings& s);
QChart* residual_qq_chart(const PublishedModel& m, const ChartSettings& s);
QChart* residual_histogram_chart(const PublishedModel& m, const ChartSettings& s);

// Every chart in tab order: the file name (without ending), the tab's name and its maker.
struct ChartKind {
    const char* file;
    const char* tab;
    QChart* (*make)(const PublishedModel&, const ChartSettings&);
};
std::span<const ChartKind> chart_kinds();

// Shows t_lo..t_hi on the horizontal axis of a chart over t (the series chart) and fits the
// value axis to what is drawn there.
void show_t_range(QChart* chart, double t_lo, double t_hi);

// The forecast's median as the centre, with its 95 % band and 80 % inner band, from t = f.origin.
// A band bound may be infinite (paths diverged on that side): the chart draws it at its edge.
ForecastBand forecast_band(const Forecast& f);

}  // namespace gorva::ui
