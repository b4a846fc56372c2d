#pragma once

// The charts of a published model, in one registry (chart_kinds) that the charts window's tabs,
// its Save and the chart helper of gorva-batch --charts all go through. Everything is drawn from
// the model's values and the settings of the run that published it, which the model carries:
//   1. the series with its one-step fitted values, then the held-out values with their
//      predictions (and, when given, a forecast band), each point marked by the regime of its
//      threshold variable z_t (x[t-d] by default, or its change, or another column at t-d);
//   2. x[t] against the threshold variable z_t, coloured by regime, with each regime's fitted
//      relation (other lags at their means over the regime's rows) and the thresholds;
//   3. the lag coefficient functions b_{i,k} + g_{i,k} z over the sample range of z;
//   4. the residual autocorrelations with their +-1.96/sqrt(n) band and the Ljung-Box test,
// and the residual checks: the autocorrelations of the squared residuals (McLeod-Li), a normal QQ
// plot and a histogram of the standardized residuals, all over the rows the model was fitted on.
// Time axes count observations from 1, as the report and the spreadsheet do, or show the dates.

#include <optional>
#include <span>
#include <vector>

#include "model/forecast.hpp"
#include "model/published.hpp"

class QChart;

namespace gorva::charts {

// Values continuing the series after the held-out ones, drawn in chart 1 from position start
// (0-based, the observation number start + 1).
struct ForecastBand {
    int start = 0;
    std::vector<double> centre, lower, upper;      // the outer band (95 %)
    std::vector<double> lower_inner, upper_inner;  // optional inner band (80 %), drawn darker
};

// What the charts take besides the model.
struct ChartSettings {
    int delay = 1;               // d: the threshold variable is read at t - d
    int first_fitted = 1;        // first t with a one-step fitted value: max(max_ar_order, d)
    int n_autocorrelations = 1;  // lags of the residual checks
    std::optional<ForecastBand> forecast;  // drawn in the series chart
    int last_values = 0;  // the series chart shows the last N values read (0: all), then the forecast
};
ChartSettings chart_settings(const PublishedModel& m);

// The coefficient of x[t - k] in regime i at threshold-variable value z.
double lag_coefficient(const PublishedModel& m, int regime, int k, double z);
// Its standard error given the thresholds: sqrt(Var(b) + z^2 Var(g) + 2 z Cov(b, g)); k = 0 is
// the constant c + s z. An entry that is not estimated counts as exact.
double lag_coefficient_se(const PublishedModel& m, int regime, int k, double z);

// Each returns a new chart; the caller takes ownership (a chart view does).
QChart* series_chart(const PublishedModel& m, const ChartSettings& s);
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
// The kind drawn by `make`'s maker (the window's series tab finds itself by it); -1 if none.
int chart_index(QChart* (*make)(const PublishedModel&, const ChartSettings&));

// Shows positions t_lo..t_hi of a chart over t (the series chart): the horizontal axis, the value
// axis fitted to what is drawn there, and every line clipped to that window, so that nothing is
// drawn outside the plot area in any picture.
void show_t_range(QChart* chart, double t_lo, double t_hi);
// The positions the series chart shows under `s` (last values, forecast).
std::pair<double, double> series_t_range(const PublishedModel& m, const ChartSettings& s);

// The forecast's median as the centre, with its 95 % band and 80 % inner band, from t = f.origin.
// A band bound may be infinite (paths diverged on that side): the chart draws it at its edge.
ForecastBand forecast_band(const Forecast& f);

// How many values the series chart shows before a forecast of `horizon` steps: at least 50 and
// four times the horizon, so that the fan is not a sliver at the end of a long series.
int forecast_window(int horizon);

}  // namespace gorva::charts
