#pragma once

// The series chart's view in the charts window.

#include <QChartView>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>

#include "charts/charts.hpp"

namespace gorva::ui {

// A chart view whose horizontal axis zooms with the wheel (about the pointer) and pans with a
// drag of the left button; the value axis follows what is shown.
class ZoomChartView final : public QChartView {
public:
    using QChartView::QChartView;

protected:
    void wheelEvent(QWheelEvent* event) override {
        auto* x = horizontal_axis();
        if (!x || event->angleDelta().y() == 0) return QChartView::wheelEvent(event);
        const double at = chart()->mapToValue(event->position()).x();
        const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
        charts::show_t_range(chart(), at - (at - x->min()) * factor, at + (x->max() - at) * factor);
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && horizontal_axis()) {
            drag_from_ = event->position();
            dragging_ = true;
            event->accept();
            return;
        }
        QChartView::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        auto* x = horizontal_axis();
        if (!dragging_ || !x) return QChartView::mouseMoveEvent(event);
        const double shift =
            chart()->mapToValue(drag_from_).x() - chart()->mapToValue(event->position()).x();
        drag_from_ = event->position();
        charts::show_t_range(chart(), x->min() + shift, x->max() + shift);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        dragging_ = false;
        QChartView::mouseReleaseEvent(event);
    }

private:
    QValueAxis* horizontal_axis() const {
        const auto axes = chart() ? chart()->axes(Qt::Horizontal) : QList<QAbstractAxis*>{};
        return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
    }
    QPointF drag_from_;
    bool dragging_ = false;
};

}  // namespace gorva::ui
