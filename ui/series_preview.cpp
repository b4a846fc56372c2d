/*
 * Stacks two charts, the series above its correlations, in a scrolling page with a Close button
 * beneath. The constructor does all the building: it gets both charts from the preview builders,
 * wraps each in a view and records the views in that order, which chart() later indexes.
 */
#include "ui/series_preview.hpp"

#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "charts/preview_charts.hpp"
#include "ui/screen_fit.hpp"

namespace gorva::ui {

SeriesPreviewDialog::SeriesPreviewDialog(const std::vector<double>& values, const std::vector<std::string>& dates,
                                         const QString& what, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Series: %1").arg(what));
    setSizeGripEnabled(true);
    // On a small screen (a large scale factor) the charts keep a readable size and the page scrolls.
    auto* scroll = new QScrollArea(this);
    // Lets the page grow with the dialog; when the viewport is smaller than the page's minimum
    // size, scroll bars appear instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    auto* grid = new QGridLayout(page);
    scroll->setWidget(page);
    QChart* charts[] = {charts::preview_series_chart(values, dates, what), charts::preview_correlations_chart(values)};
    for (QChart* c : charts) {
        auto* view = new QChartView(c, page);  // the view owns its chart
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(640, 300);
        views_.push_back(view);
    }
    grid->addWidget(views_[0], 0, 0);
    grid->addWidget(views_[1], 1, 0);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so a click on it emits rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addWidget(scroll, 1);
    column->addWidget(buttons);
    resize(1000, 720);
    if (parent) place_on_screen(*this, *parent);
    keep_on_screen_when_shown(*this);
}

// Valid for 0 and 1, the positions filled by the constructor.
QChart* SeriesPreviewDialog::chart(int index) const { return views_[static_cast<std::size_t>(index)]->chart(); }

}  // namespace gorva::ui
