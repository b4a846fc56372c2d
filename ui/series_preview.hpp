#pragma once

// The "Series..." preview of the model dialog: the values a run would read from the course file
// (a table's column from its start, or the plain numbers), drawn with their autocorrelations and
// partial autocorrelations, before anything is fitted.

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QChart;
class QChartView;

namespace gorva::ui {

class SeriesPreviewDialog final : public QDialog {
public:
    // `what` names the values: the file, and the column and start when it is a table.
    SeriesPreviewDialog(const std::vector<double>& values, const std::vector<std::string>& dates, const QString& what,
                        QWidget* parent);

    // 0: the series, 1: its autocorrelations and partial autocorrelations.
    QChart* chart(int index) const;

private:
    std::vector<QChartView*> views_;
};

}  // namespace gorva::ui
