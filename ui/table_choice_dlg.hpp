#pragma once

// The choice of a table's column and first value: a preview of the table's first rows, the
// column of the series and the start (a value number or a date of the date column).

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "run/table.hpp"

class QComboBox;
class QLineEdit;
class QTableWidget;
class QWidget;

namespace gorva::ui {

struct TableChoice {
    QString column;  // a column name (or its number when the table has no header)
    QString start;   // empty: the first value
};

class TableChoiceDialog final : public QDialog {
public:
    // `preview` holds the first rows; `current` is preselected when its column is there.
    TableChoiceDialog(const Table& preview, const QString& file_name, const TableChoice& current, QWidget* parent);

    TableChoice choice() const;
    QComboBox* column_box() const { return column_; }
    QLineEdit* start_edit() const { return start_; }
    QTableWidget* preview() const { return preview_; }

private:
    QComboBox* column_ = nullptr;
    QLineEdit* start_ = nullptr;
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

}  // namespace gorva::ui
