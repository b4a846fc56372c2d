/*
 * Turns a chosen table file into settings of the model: its first rows are shown, the user picks a
 * series column, a start and a threshold variable, and the outcome is stored. choose_table_column
 * reads the preview and calls an ask function, table_dialog_ask supplies one that runs the dialog,
 * and apply_table_choice writes what came back. Inside the dialog a threshold variable travels as
 * its setting's text, held as item data, so finding, keeping and returning one work on that text
 * and not on the label shown.
 */
#include "ui/table_choice_dlg.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "base/error.hpp"
#include "base/threshold_variable.hpp"

namespace gorva::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The setting's text of a threshold variable.
QString setting(ThresholdKind kind, const QString& column = {}) {
    return qs(threshold_variable_text({kind, column.toStdString()}));
}

// The setting's text of `current` with a column named by its number turned into its name, so
// that it matches an entry of the list; unchanged when it names no column of `headers`.
QString by_name(const QString& current, const QStringList& headers) {
    // With the headers date, x and y, a current text naming column 3 comes back naming y. A text
    // that does not parse, or whose kind takes no column, is returned as it came.
    const auto v = parse_threshold_variable(current.toStdString());
    if (!v || !v->row().takes_column) return current;
    const QString name = qs(v->column);
    // Names go before numbers: a header that itself reads "3" is taken as that name, not as the
    // third column.
    if (headers.contains(name)) return current;
    bool ok = false;
    const int k = name.toInt(&ok);
    return ok && k >= 1 && k <= headers.size() ? setting(ThresholdKind::Column, headers[k - 1]) : current;
}

}  // namespace

TableChoiceDialog::TableChoiceDialog(const Table& preview, const QString& file_name, const TableChoice& current,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Column of %1").arg(file_name));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The first rows of %1:").arg(file_name), this));

    preview_ = new QTableWidget(static_cast<int>(preview.rows.size()), static_cast<int>(preview.columns.size()), this);
    QStringList headers;
    for (const auto& c : preview.columns) headers << qs(c);
    preview_->setHorizontalHeaderLabels(headers);
    // Rows are numbered as "Start at" and the reports count values: 1 for the first value. The
    // file's line, which a reading error names, is the row number's tooltip.
    for (std::size_t r = 0; r < preview.rows.size(); ++r) {
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        if (r < preview.lines.size()) number->setToolTip(QStringLiteral("line %1 of the file").arg(preview.lines[r]));
        preview_->setVerticalHeaderItem(static_cast<int>(r), number);
    }
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells beyond the last header are dropped, and a row shorter than the headers leaves its
    // remaining cells empty.
    for (std::size_t r = 0; r < preview.rows.size(); ++r)
        for (std::size_t c = 0; c < preview.rows[r].size() && c < preview.columns.size(); ++c)
            preview_->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(qs(preview.rows[r][c])));
    preview_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(preview_, 1);

    auto* form = new QFormLayout;
    column_ = new QComboBox(this);
    column_->addItems(headers);
    // Preselect the current column, else the first column that is not the dates.
    int selected = headers.indexOf(current.column);
    // indexOf gives -1 for a column that is not there. Dates in column 0 of a three-column table
    // then select index 1; dates further right, or no date column at all, select 0. A table with a
    // single column has only index 0 to offer.
    if (selected < 0) selected = preview.date_column == std::optional<std::size_t>(0) && headers.size() > 1 ? 1 : 0;
    column_->setCurrentIndex(selected);
    form->addRow(QStringLiteral("&Series column:"), column_);
    start_ = new QLineEdit(current.start, this);
    start_->setPlaceholderText(preview.date_column ? QStringLiteral("first value: its number or its date")
                                                   : QStringLiteral("first value: its number (empty: 1)"));
    form->addRow(QStringLiteral("S&tart at:"), start_);
    // Must be filled before the first offer_threshold_variables below, which builds its column
    // entries from these names.
    for (const std::size_t k : numeric_columns(preview)) numeric_ << headers.value(static_cast<int>(k));
    threshold_ = new QComboBox(this);
    threshold_->setToolTip(QStringLiteral("The value, d periods back (d: the Delay Parameter), whose size places "
                                          "each observation in a regime"));
    form->addRow(QStringLiteral("T&hreshold variable:"), threshold_);
    // The series column is already selected here, since the list leaves it out. The signal is
    // connected only afterwards, so the selection made above could not call this while threshold_
    // was still null.
    offer_threshold_variables(by_name(current.threshold_variable, headers));
    // The series' own column is no other column: the list follows the series column.
    connect(column_, &QComboBox::currentIndexChanged, this,
            [this] { offer_threshold_variables(threshold_->currentData().toString()); });
    if (preview.date_column)
        form->addRow(QStringLiteral("Dates:"),
                     new QLabel(QStringLiteral("column %1").arg(headers.value(static_cast<int>(*preview.date_column))), this));
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
}

// Rebuilds the whole list. `keep` must not refer to text owned by the box, which clear() empties;
// the signal's handler passes a string of its own.
void TableChoiceDialog::offer_threshold_variables(const QString& keep) {
    threshold_->clear();
    for (const ThresholdKindRow& kind : threshold_kinds()) {
        const QString choice = QString::fromUtf8(kind.choice.data(), static_cast<qsizetype>(kind.choice.size()));
        if (!kind.takes_column) {
            threshold_->addItem(choice, setting(kind.kind));
            continue;
        }
        // A kind that takes a column gives one entry for each numeric column except the series'
        // own, with the name put into its label.
        for (const QString& name : numeric_)
            if (name != column_->currentText()) threshold_->addItem(choice.arg(name), setting(kind.kind, name));
    }
    // findData gives -1 when `keep` is no longer offered, and max turns that into the first entry.
    // This happens when the threshold reads column x and the user then makes x the series.
    threshold_->setCurrentIndex(std::max(0, threshold_->findData(keep)));
}

TableChoice TableChoiceDialog::choice() const {
    // A start of nothing but spaces is trimmed to empty, which stands for the first value.
    return {column_->currentText(), start_->text().trimmed(), threshold_->currentData().toString()};
}

std::optional<TableChoice> choose_table_column(const QString& path, const TableChoice& current, const TableAsk& ask) {
    std::optional<Table> preview;
    try {
        // Only a RunError is turned into "no choice"; another exception passes on to the caller.
        preview = preview_table(path.toStdString(), kPreviewRows);
    } catch (const RunError&) {
        return std::nullopt;  // a malformed table: the run names the line
    }
    if (!preview) return std::nullopt;
    // An ask that returns nothing was cancelled; value_or makes it an empty choice, which the
    // caller can tell from the nullopt of a file that is no table.
    return ask(*preview, QFileInfo(path).fileName(), current).value_or(TableChoice{});
}

void apply_table_choice(ModelParameters& m, const std::optional<TableChoice>& choice) {
    // A cancelled dialog arrives as a choice with empty texts, so having a choice is not enough to
    // replace the threshold variable.
    const bool chosen = choice && !choice->threshold_variable.isEmpty();
    m.column = choice ? choice->column.toStdString() : std::string();
    m.start = choice ? choice->start.toStdString() : std::string();
    // Without a chosen variable, a present text that does not parse is replaced by the default
    // just as one that reads a column is.
    if (chosen)
        m.threshold_variable = choice->threshold_variable.toStdString();
    else if (const auto v = parse_threshold_variable(m.threshold_variable); !v || v->row().takes_column)
        m.threshold_variable = threshold_variable_text({});
}

TableAsk table_dialog_ask(QWidget* parent) {
    // The function keeps only the pointer, so `parent` must still exist whenever it is called.
    return [parent](const Table& preview, const QString& file_name, const TableChoice& current) -> std::optional<TableChoice> {
        TableChoiceDialog dlg(preview, file_name, current, parent);
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return dlg.choice();
    };
}

}  // namespace gorva::ui
