#pragma once

// What the charts share: the palette, the names of the model's parts, axes with round ticks,
// and the small steps of building a chart. Internal to the charts.

#include <QColor>
#include <QString>

#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/published.hpp"

class QAbstractAxis;
class QAbstractSeries;
class QCategoryAxis;
class QChart;
class QValueAxis;

namespace gorva::charts {

// A palette that colour-blind readers can tell apart (Okabe and Ito's eight colours and greys).
// Regimes: blue, orange, bluish green, reddish purple. The thresholds are dark grey dashes (an
// orange-red would sit too near the orange regime); the held-out predictions a black dashed line;
// the series and its fitted values greys; the forecast a purple; reference lines vermillion.
inline const QColor kRegimeColours[] = {QColor(0x00, 0x72, 0xB2), QColor(0xE6, 0x9F, 0x00),
                                        QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7)};
inline const QColor kThresholdColour(0x33, 0x33, 0x33);
inline const QColor kReferenceColour(0xD5, 0x5E, 0x00);
inline const QColor kObservedColour(0xB0, 0xB0, 0xB0);
inline const QColor kFittedColour(0x50, 0x50, 0x50);
inline const QColor kPredictedColour(0x00, 0x00, 0x00);
inline const QColor kSplitColour(0x56, 0xB4, 0xE9);
inline const QColor kForecastColour(0x7B, 0x3F, 0xC4);
inline const QColor kOriginColour(0x99, 0x77, 0x00);

QColor regime_colour(int i);
int n_regimes(const PublishedModel& m);
// Four significant digits are enough to tell thresholds apart in a legend.
QString short_number(double v);
// "x[t−2]", with the minus sign of the charts' labels.
QString lagged(const QString& base, int lag);
// How the charts name the threshold variable z at delay d: "x[t−2]", "x[t−2] − x[t−3]", "price[t−2]".
QString z_name(const PublishedModel& m, int d);
// "Regime 2: 2.87 to 3.33", naming the interval (lower bound excluded) of z.
QString regime_name(const PublishedModel& m, int i);

// A value axis whose ticks are labelled by us at round values (see set_round_range).
QValueAxis* value_axis(QChart& chart, const QString& title, Qt::Alignment where);
// Sets the range and puts labelled ticks at multiples of a round step (1, 2 or 5 times a power of
// ten), about six of them; a tick at zero reads "0" whatever the rounding of the multiples.
void set_round_range(QValueAxis* axis, double lo, double hi);
// The round step for about `ticks` ticks over [lo, hi]; 0 when the range is empty.
double round_step(double lo, double hi, int ticks = 6);
// The text of the tick k * step.
QString tick_label(long long k, double step);

// The time axis of the series chart over positions t (0-based), labelled with observation numbers
// (t + 1) at round numbers, or, with dates, at the first value of each month, quarter, year or
// longer period; `dates` may be shorter than the range (the forecast's steps then continue them).
void set_time_range(QValueAxis* axis, double t_lo, double t_hi, const std::vector<std::string>& dates);

// Bars of correlations r_1..r_L (r has L + 1 entries; r_0 is not drawn; one that is not a number
// is drawn as 0), one set of bars per entry side by side at each lag, of `n` values with the
// +-1.96/sqrt(n) band.
struct CorrelationBars {
    QString name;
    std::span<const double> r;
    QColor colour;
};
QChart* correlation_chart(const QString& title, std::span<const CorrelationBars> sets, int n, const QString& axis_title);

void attach(QChart& chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y);
QChart* new_chart(const QString& title);
// Fills the legend swatches of an area or bar series with `fill`.
void fill_swatch(QChart& chart, QAbstractSeries* series, const QColor& fill);
// Keeps a series out of the legend.
void hide_from_legend(QChart& chart, QAbstractSeries* series);

// The data range widened by 5% on each side, never empty.
std::pair<double, double> padded_range(double lo, double hi);

struct MinMax {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v);
};

}  // namespace gorva::charts
