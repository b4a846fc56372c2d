/*
 * Cuts long point lists down before they are drawn. Lists of up to kDrawLimit points come back
 * unchanged. For longer ones cell_of maps coordinates to equal parts of a range: thin_line keeps
 * up to four points of each run in a column, thin_scatter the first point of each grid cell. No
 * state lasts between calls, and thinned_note builds its texts from the same constants.
 */
#include "charts/thinning.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gorva::charts {

namespace {

// The cell of `v` among `cells` equal parts of [lo, hi]; -1 outside.
int cell_of(double v, double lo, double hi, int cells) {
    // Written as a negation so that NaN, which fails both comparisons, also gives -1.
    if (!(v >= lo && v <= hi)) return -1;
    // A range of zero width would divide by zero below; its single value goes to cell 0.
    if (!(hi > lo)) return 0;
    // The top edge needs the clamp: with 1000 cells over [0, 10], 2.5 gives 250, but 10 gives 1000
    // and is brought back to 999.
    return std::min(cells - 1, static_cast<int>((v - lo) / (hi - lo) * cells));
}

}  // namespace

QList<QPointF> thin_line(const QList<QPointF>& points, double lo, double hi) {
    if (points.size() <= kDrawLimit) return points;
    QList<QPointF> out;
    out.reserve(4 * kLineColumns);
    qsizetype i = 0;
    const qsizetype n = points.size();
    while (i < n) {
        const int column = cell_of(points[i].x(), lo, hi, kLineColumns);
        if (column < 0) {
            ++i;
            continue;
        }
        // The run of points in this column: its first, lowest, highest and last, in their order.
        const qsizetype first = i;
        qsizetype lowest = i, highest = i;
        for (++i; i < n && cell_of(points[i].x(), lo, hi, kLineColumns) == column; ++i) {
            if (points[i].y() < points[lowest].y()) lowest = i;
            if (points[i].y() > points[highest].y()) highest = i;
        }
        const qsizetype last = i - 1;
        qsizetype keep[] = {first, lowest, highest, last};
        // Sorting the indices restores the drawing order and puts equal ones side by side, so the
        // loop can skip repeats: 5, 9, 5, 9 becomes 5, 5, 9, 9 and two points are kept.
        std::sort(std::begin(keep), std::end(keep));
        for (qsizetype k = 0; k < 4; ++k)
            if (k == 0 || keep[k] != keep[k - 1]) out.append(points[keep[k]]);
    }
    return out;
}

QList<QPointF> thin_scatter(const QList<QPointF>& points, double x_lo, double x_hi, double y_lo, double y_hi) {
    if (points.size() <= kDrawLimit) return points;
    std::vector<char> taken(static_cast<std::size_t>(kCellColumns) * kCellRows, 0);
    QList<QPointF> out;
    for (const QPointF& p : points) {
        const int cx = cell_of(p.x(), x_lo, x_hi, kCellColumns), cy = cell_of(p.y(), y_lo, y_hi, kCellRows);
        if (cx < 0 || cy < 0) {
            out.append(p);
            continue;
        }
        // Cells are stored row by row: cx 5 and cy 2 give 2 * 160 + 5 = 325.
        char& cell = taken[static_cast<std::size_t>(cy) * kCellColumns + static_cast<std::size_t>(cx)];
        if (cell) continue;
        cell = 1;
        out.append(p);
    }
    return out;
}

QString thinned_note(bool lines, bool marks) {
    if (lines && marks) return QStringLiteral(" [thinned per column/cell]");
    if (lines) return QStringLiteral(" [thinned: extremes of %1 columns]").arg(kLineColumns);
    if (marks) return QStringLiteral(" [thinned: a mark per cell of %1 x %2]").arg(kCellColumns).arg(kCellRows);
    return {};
}

}  // namespace gorva::charts
