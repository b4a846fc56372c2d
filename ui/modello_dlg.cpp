/*
 * Runs the model settings dialog: the base class moves the record into the fields and back, and
 * this code adds what the settings table does not cover, namely the course file, the series
 * preview, the delay bound and the refine box. A file picked in the chooser or the recent-files
 * menu goes through take_course_file, which changes the held record at once. A name typed by hand
 * is handled when OK is pressed: the base reads the fields, then calls accept_more and then
 * complete. The constructor fills the callbacks for dialogs and messages, so a caller can replace
 * them afterwards.
 */
#include "ui/modello_dlg.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include "base/error.hpp"
#include "run/table.hpp"

namespace gorva::ui {

namespace {

// Layout 129. Field rows take their label from the settings table; the last text of a row is its
// tooltip.
constexpr Row kRows[] = {
    {Ctl::DefaultButton, 1, "OK", {375, 7, 50, 14}},
    {Ctl::Button, 2, "Cancel", {375, 24, 50, 14}},
    {Ctl::Field, 1001, {}, {14, 15, 56, 9}, {76, 16, 36, 17}, "Number of values of the series the model is fitted to (50 to 1000000)"},
    {Ctl::Field, 1002, {}, {142, 15, 50, 18}, {225, 16, 36, 17}, "Largest number of regimes a searched model may have (0 to 4)"},
    {Ctl::Field, 1003, {}, {14, 36, 54, 9}, {76, 40, 36, 17}, "Largest autoregressive order tried in each regime (1 to 20)"},
    {Ctl::Field, 1004, {}, {142, 36, 52, 9}, {225, 40, 36, 17}, "How many periods back the value that decides the regime lies (1 to 10)"},
    {Ctl::Field, CModelloDlg::kDelayUpToId, "Choose up to", {268, 42, 52, 9}, {322, 40, 36, 17},
     "Search every delay from 1 to this value (1 to 10) and keep the best model; empty: only the delay on the left"},
    {Ctl::Field, 1012, {}, {14, 63, 41, 8}, {76, 65, 36, 17}, "Fewest observations a regime may hold (20 to 200)"},
    {Ctl::Field, 1013, {}, {142, 89, 40, 9}, {225, 92, 155, 19}, "The file holding the series, one value per line; a name without a folder is read from the working folder"},
    {Ctl::Button, CModelloDlg::kChooseId, "...", {382, 92, 18, 19}},
    {Ctl::Button, CModelloDlg::kSeriesId, "Series...", {340, 113, 60, 13}, {},
     "Show the series as a run reads it, with its autocorrelations and partial autocorrelations, before fitting"},
    {Ctl::GroupBox, 0, "Select Model", {13, 129, 137, 42}},
    {Ctl::RadioFirst, 1025, "Yes", {19, 148, 28, 10}, {}, "Fit the model with the thresholds typed on the right, without a search"},
    {Ctl::Radio, 1026, "No", {52, 148, 25, 10}, {}, "Search the thresholds with the genetic algorithm"},
    {Ctl::Radio, CModelloDlg::kExhaustiveId, "Exhaustive", {82, 148, 58, 10}, {}, "Try every model with one to three thresholds (and the one without) and keep the best"},
    {Ctl::Check, CModelloDlg::kRefineId, "Refine the result", {19, 159, 120, 10}, {},
     "After the genetic search or the typed thresholds, move, add or drop thresholds (one, then two at a time) while the model fits better"},
    {Ctl::GroupBox, 0, "Threshold select of user", {159, 128, 257, 97}},
    {Ctl::Field, 1027, {}, {177, 152, 66, 12}, {253, 153, 36, 16}, "How many of the thresholds below are used (1 to 3); only with Select Model \"Yes\""},
    {Ctl::Field, 1028, {}, {161, 194, 39, 8}, {204, 197, 36, 14}, "First threshold: a value of the series, typed exactly as in the file"},
    {Ctl::Field, 1029, {}, {242, 194, 39, 13}, {287, 197, 36, 14}, "Second threshold, above the first: a value of the series"},
    {Ctl::Field, 1030, {}, {327, 194, 39, 9}, {370, 197, 36, 14}, "Third threshold, above the second: a value of the series"},
    {Ctl::GroupBox, 0, "Opzioni", {14, 173, 140, 54}},
    {Ctl::RadioFirst, 1031, "Remove Mean", {17, 186, 63, 10}, {}, "Subtract the mean of the series before fitting; no constant term"},
    {Ctl::Radio, 1032, "No Constant", {84, 186, 55, 10}, {}, "Fit without a constant term"},
    {Ctl::Radio, 1033, "Unique Constant", {17, 208, 65, 10}, {}, "One constant term shared by all regimes"},
    {Ctl::Radio, 1034, "Distinct Constant", {85, 209, 66, 10}, {}, "A constant term of its own in each regime"},
    {Ctl::Field, 1043, {}, {142, 63, 61, 12}, {225, 65, 36, 17}, "Number of residual autocorrelations in the Ljung-Box statistic (1 to 24)"},
    {Ctl::Field, 1044, {}, {14, 89, 39, 10}, {76, 92, 36, 17}, "Number of values after the fitted ones that are predicted and compared (0 to 100000)"},
    {Ctl::Button, CModelloDlg::kResetId, "Reset to defaults", {330, 62, 95, 14}, {},
     "Show the values a run uses when nothing was set (OK installs them)"},
};

constexpr Layout kLayout{"Parameter of GORVA Model", 432, 241, kRows};

}  // namespace

// The base constructor builds the controls from kLayout, so control() and group() can already find
// them in this body. The qobject_cast results are used unchecked: an id here must have a row of
// the matching kind in kRows.
CModelloDlg::CModelloDlg(QWidget* parent) : ParameterDialog(parent, kLayout, model_fields()) {
    // The threshold fields take part only while "Select Model" is "Yes".
    connect(group(1025), &QButtonGroup::idToggled, this, [this](int, bool) { enable_threshold_fields(); });
    set_values(model_starting_values());
    // Called explicitly because idToggled fires only when a button changes state; starting values
    // that leave the checked button as it was would not update the threshold fields.
    enable_threshold_fields();
    auto* choose = qobject_cast<QAbstractButton*>(control(kChooseId));
    choose->setToolTip(QStringLiteral("Choose the course file (right click: the files chosen last)"));
    connect(choose, &QAbstractButton::clicked, this, &CModelloDlg::choose_course_file);
    choose->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(choose, &QWidget::customContextMenuRequested, this, &CModelloDlg::show_recent_files_menu);
    connect(qobject_cast<QAbstractButton*>(control(kResetId)), &QAbstractButton::clicked, this,
            &CModelloDlg::reset_to_defaults);
    // Cancelling gives an empty string, and so does value(0) on an empty selection, so callers
    // need a single test for "nothing chosen".
    choose_file = [this](const QString& start_dir) {
        QFileDialog dlg(this, QStringLiteral("Course File"), start_dir);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilters({QStringLiteral("Series (*.txt *.dat *.csv)"), QStringLiteral("All files (*)")});
        return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
    };
    ask_table = table_dialog_ask(this);
    connect(qobject_cast<QAbstractButton*>(control(kSeriesId)), &QAbstractButton::clicked, this,
            &CModelloDlg::preview_series);
    show_preview = [](SeriesPreviewDialog& preview) { preview.exec(); };
    preview_failure = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Series"), text); };
}

// Works from the text now in the field, which may differ from the held course file because OK has
// not been pressed yet. Nothing is written back to the record.
void CModelloDlg::preview_series() {
    const QString typed = qobject_cast<QLineEdit*>(control(1013))->text().trimmed();
    const QString path = QDir::isAbsolutePath(typed) ? typed : QDir(base_folder()).filePath(typed);
    // The table's column and start belong to the file they were chosen for.
    const ModelParameters& held = held_values();
    // With "a.csv" and column "X" held, typing "b.csv" makes this false, and the preview then
    // reads with an empty column and start instead of looking for "X" in the other file.
    const bool same_file = typed.toStdString() == held.course_file;
    const std::string column = same_file ? held.column : std::string();
    const std::string start = same_file ? held.start : std::string();
    CourseValues read;
    try {
        read = read_course(path.toStdString(), typed.toStdString(), column, start, std::nullopt);
    } catch (...) {
        // Must stay inside the handler: the error text is taken from the exception being handled,
        // which is no longer current once the catch block ends.
        preview_failure(QString::fromStdString(describe_current_error().text));
        return;
    }
    QString what = typed;
    if (!column.empty()) what += QStringLiteral(", column %1").arg(QString::fromStdString(column));
    if (!start.empty()) what += QStringLiteral(" from %1").arg(QString::fromStdString(start));
    // The preview lives on this stack frame, so a replacement for show_preview must be finished
    // with the reference when it returns.
    SeriesPreviewDialog preview(read.values, read.dates, what, this);
    show_preview(preview);
}

bool CModelloDlg::refine() const { return qobject_cast<QAbstractButton*>(control(kRefineId))->isChecked(); }

void CModelloDlg::set_refine(bool on) { qobject_cast<QAbstractButton*>(control(kRefineId))->setChecked(on); }

// Keeps the member and the field in step: 3 shows "3", no value shows an empty field. The range is
// not checked here but in accept_more, when OK is pressed.
void CModelloDlg::set_delay_up_to(std::optional<int> d) {
    delay_up_to_ = d;
    qobject_cast<QLineEdit*>(control(kDelayUpToId))->setText(d ? QString::number(*d) : QString());
}

// Runs after the record's own fields have passed. Empty text clears the bound, " 5 " is trimmed
// and stored as 5, while "12" and "2.5" are refused. A refusal leaves delay_up_to_ as it was and
// returns false, which keeps the dialog open.
bool CModelloDlg::accept_more() {
    auto* edit = qobject_cast<QLineEdit*>(control(kDelayUpToId));
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        delay_up_to_.reset();
        return true;
    }
    bool ok = false;
    const int d = text.toInt(&ok);
    if (!ok || d < 1 || d > 10) {
        refuse(edit, QStringLiteral("Choose up to: please enter an integer from 1 to 10, or leave it empty."));
        return false;
    }
    delay_up_to_ = d;
    return true;
}

// Compares the checked button's id directly with the enum value, so the buttons of this group and
// ModelSelection must number the choices alike.
bool CModelloDlg::user_thresholds_chosen() const {
    return group(1025)->checkedId() == static_cast<int>(ModelSelection::UserThresholds);
}

// Disabling has an effect beyond the look: the base class skips disabled fields when it reads the
// dialog, so thresholds that are not in use keep their held values and cannot block OK with a
// range error.
void CModelloDlg::enable_threshold_fields() {
    const bool on = user_thresholds_chosen();
    for (int id : kThresholdIds) {
        QWidget* edit = control(id);
        edit->setEnabled(on);
        // The labels have no ids of their own here, so each is found through its buddy, the edit
        // field it belongs to.
        for (auto* label : findChildren<QLabel*>())
            if (label->buddy() == edit) label->setEnabled(on);
    }
}

// The fallback is looked up on each call, so without a set folder the dialog follows the process
// if its working directory changes.
QString CModelloDlg::base_folder() const { return work_dir_.isEmpty() ? QDir::currentPath() : work_dir_; }

void CModelloDlg::choose_course_file() {
    // A remembered folder that has since been deleted is passed over in favour of the base folder.
    const QString start = !start_folder_.isEmpty() && QDir(start_folder_).exists() ? start_folder_ : base_folder();
    const QString chosen = choose_file(start);
    if (!chosen.isEmpty()) take_course_file(chosen);
}

// Writes the name into the held record as well as the field. On OK, complete() then finds the name
// unchanged and does not ask for the table's column a second time.
void CModelloDlg::take_course_file(const QString& chosen) {
    auto* edit = qobject_cast<QLineEdit*>(control(1013));
    ModelParameters& held = held_values();
    held.course_file = course_file_name(chosen, base_folder()).toStdString();
    edit->setText(QString::fromStdString(held.course_file));
    // A new file: its column, start and threshold variable are chosen anew (none for plain numbers).
    const TableChoice current{QString::fromStdString(held.column), QString::fromStdString(held.start),
                              QString::fromStdString(held.threshold_variable)};
    // The previous column, start and threshold variable are handed over as the current choice. The
    // file is opened by `chosen`, not by the shortened name, which may be relative to a folder
    // other than the process's own.
    apply_table_choice(held, choose_table_column(chosen, current, ask_table));
    edit->setFocus(Qt::OtherFocusReason);
    // The callback is optional, and calling an empty std::function would throw.
    if (file_taken) file_taken(QFileInfo(chosen).absoluteFilePath());
}

void CModelloDlg::show_recent_files_menu(const QPoint& at) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Choose a file..."), this, &CModelloDlg::choose_course_file);
    if (!recent_files_.isEmpty()) menu.addSeparator();
    for (const QString& file : recent_files_) {
        // The file name is captured by value, so the action keeps its own copy even if the list of
        // recent files is replaced while the action runs.
        QAction* a = menu.addAction(file, this, [this, file] { take_course_file(file); });
        // A file that has been moved or deleted stays in the list but is greyed out.
        a->setEnabled(QFileInfo(file).isFile());
    }
    // The position arrives in the button's coordinates and is mapped to the screen. exec() blocks
    // until the menu closes, which keeps the local menu alive while it is shown.
    menu.exec(control(kChooseId)->mapToGlobal(at));
}

// A course file name typed by hand is a new file too: a plain file clears the table's column and
// start, a table asks for them.
void CModelloDlg::complete(ModelParameters& r) {
    // values() still returns the old record here, because accept() installs `r` after this call.
    // With "a.txt" held and "b.csv" read from the field, the names differ and the choice is made
    // anew; an unchanged name keeps its column and start.
    if (r.course_file == values().course_file) return;
    const QString typed = QString::fromStdString(r.course_file);
    const QString path = QDir::isAbsolutePath(typed) ? typed : QDir(base_folder()).filePath(typed);
    const TableChoice current{QString::fromStdString(r.column), QString::fromStdString(r.start),
                              QString::fromStdString(r.threshold_variable)};
    apply_table_choice(r, choose_table_column(path, current, ask_table));
}

// set_values replaces the whole held record, so settings without a field, such as the column and
// start, are reset too. The delay bound is not part of the record and is cleared separately.
void CModelloDlg::reset_to_defaults() {
    Settings fresh;
    fresh.apply_first_run_rule();
    set_values(fresh.model);
    set_delay_up_to(std::nullopt);
}

// With the work folder "/data/run", "/data/run/in/x.txt" becomes "in/x.txt", while "/data/x.txt"
// would be "../x.txt" and is therefore returned as an absolute path.
QString course_file_name(const QString& chosen, const QString& work_dir) {
    // Compare resolved paths, so that a link in either does not hide that the file is inside.
    const QFileInfo file(chosen);
    // The canonical path is empty when the file does not exist; the absolute path then stands in
    // for it.
    const QString file_path = file.canonicalFilePath().isEmpty() ? file.absoluteFilePath() : file.canonicalFilePath();
    const QDir dir(work_dir);
    const QString dir_path = dir.canonicalPath().isEmpty() ? dir.absolutePath() : dir.canonicalPath();
    const QString relative = QDir(dir_path).relativeFilePath(file_path);
    // Testing for "../" with its slash keeps a folder whose name merely begins with two dots, such
    // as "..old/x.txt", inside. The last test covers a file on another Windows drive, for which no
    // relative path exists.
    if (relative.startsWith(QStringLiteral("../")) || relative == QStringLiteral("..") || QDir::isAbsolutePath(relative))
        return file_path;
    return relative;
}

}  // namespace gorva::ui
