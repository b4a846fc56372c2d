#pragma once

// The series as read, before anything is fitted: its values over time, their autocorrelations and
// partial autocorrelations (the model dialog's "Series..." preview).

#include <QString>

#include <span>
#include <string>
#include <vector>

class QChart;

namespace gorva::charts {

// The lags the correlation charts of `n` values show: 24, fewer for a short series (n / 4, at
// least 1).
int preview_lags(int n);

// Each returns a new chart; the caller takes ownership. `what` names the values in the title
// ("ExchangeRate.txt", "sales.csv, column sales from 2019-01").
QChart* preview_series_chart(std::span<const double> values, const std::vector<std::string>& dates, const QString& what);
// The autocorrelations and the partial autocorrelations side by side at each lag.
QChart* preview_correlations_chart(std::span<const double> values);

}  // namespace gorva::charts
