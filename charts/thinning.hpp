#pragma once

// Long series drawn at a bounded cost: a line of more than kDrawLimit points is drawn as the
// first, lowest, highest and last point of each of kLineColumns equal columns of its x range, a
// scatter as one point per cell of a kCellColumns x kCellRows grid over its range. At an export
// size those columns and cells are narrower than a pen or a mark, so the picture is the same; up to
// kDrawLimit points nothing changes.

#include <QList>
#include <QPointF>
#include <QString>

namespace gorva::charts {

inline constexpr qsizetype kDrawLimit = 4000;
inline constexpr int kLineColumns = 1000;
inline constexpr int kCellColumns = 160;
inline constexpr int kCellRows = 100;

// The points of a line whose x never decreases, thinned over [lo, hi] (points outside are dropped,
// as a window drops them). Non-finite values of y are kept where they stand in their column.
QList<QPointF> thin_line(const QList<QPointF>& points, double lo, double hi);

// The points of a scatter, thinned over the box of the given ranges (the first point of each cell,
// in the given order); points outside the box are kept.
QList<QPointF> thin_scatter(const QList<QPointF>& points, double x_lo, double x_hi, double y_lo, double y_hi);

// What a chart's title says when it drew a line or a scatter thinned.
QString thinned_note(bool lines, bool marks);

}  // namespace gorva::charts
