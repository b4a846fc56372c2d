#pragma once

// The choice of a table's column and first value: a preview of the table's first rows, the
// column of the series, the start (a value number or a date of the date column) and the
// threshold variable (the lagged series, its change, or another numeric column).

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "base/settings.hpp"
#include "run/table.hpp"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace gorva::ui {

struct TableChoice {
    QString column;  // a column name (or its number when the table has no header)
    QString start;   // empty: the first value
    // The threshold_variable setting: "lag", "difference" or "column:NAME"; empty: none chosen.
    QString threshold_variable;
};

class TableChoiceDialog final : public QDialog {
public:
    // `preview` holds the first rows; `current` is preselected when its column is there.
    TableChoiceDialog(const Table& preview, const QString& file_name, const TableChoice& current, QWidget* parent);

    TableChoice choice() const;
    QComboBox* column_box() const { return column_; }
    QLineEdit* start_edit() const { return start_; }
    // Its entries carry their setting's text as item data.
    QComboBox* threshold_box() const { return threshold_; }
    QTableWidget* preview() const { return preview_; }

private:
    // Offers the lag, the change and every numeric column but the series' own, keeping `keep`
    // (a setting's text) selected when it is offered, else the lag.
    void offer_threshold_variables(const QString& keep);

    QStringList numeric_;  // the names of the numeric columns
    QComboBox* column_ = nullptr;
    QLineEdit* start_ = nullptr;
    QComboBox* threshold_ = nullptr;
    QTableWidget* preview_ = nullptr;
};

// The rows shown by the preview.
inline constexpr std::size_t kPreviewRows = 20;

// For a chosen course file: nothing when it is no table (or cannot be read: the run will say
// why); else the choice made in the dialog, `ask` standing for the dialog (tests replace it), or
// an empty choice when the user cancels.
using TableAsk = std::function<std::optional<TableChoice>(const Table& preview, const QString& file_name,
                                                          const TableChoice& current)>;
std::optional<TableChoice> choose_table_column(const QString& path, const TableChoice& current, const TableAsk& ask);

// The dialog run modally over `parent`.
TableAsk table_dialog_ask(QWidget* parent);

// Installs the outcome of choose_table_column: a table's column, start and threshold variable.
// Without a choice (a plain file, or the dialog cancelled) the column and start are cleared, and
// a threshold variable that reads another column becomes the lag; the lag or the change stays,
// since it needs nothing but the series.
void apply_table_choice(ModelParameters& m, const std::optional<TableChoice>& choice);

}  // namespace gorva::ui
