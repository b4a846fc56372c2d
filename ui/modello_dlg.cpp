#include "ui/modello_dlg.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

namespace gorva::ui {

namespace {

// Layout 129. Field rows take their label from the settings table.
constexpr Row kRows[] = {
    {Ctl::DefaultButton, 1, "OK", {375, 7, 50, 14}},
    {Ctl::Button, 2, "Cancel", {375, 24, 50, 14}},
    {Ctl::Field, 1001, {}, {14, 15, 56, 9}, {76, 16, 36, 17}},
    {Ctl::Field, 1002, {}, {142, 15, 50, 18}, {225, 16, 36, 17}},
    {Ctl::Field, 1003, {}, {14, 36, 54, 9}, {76, 40, 36, 17}},
    {Ctl::Field, 1004, {}, {142, 36, 52, 9}, {225, 40, 36, 17}},
    {Ctl::Field, 1012, {}, {14, 63, 41, 8}, {76, 65, 36, 17}},
    {Ctl::Field, 1013, {}, {142, 89, 40, 9}, {225, 92, 155, 19}},
    {Ctl::Button, CModelloDlg::kChooseId, "...", {382, 92, 18, 19}},
    {Ctl::GroupBox, 0, "Select Model", {13, 129, 137, 42}},
    {Ctl::RadioFirst, 1025, "Yes", {19, 148, 28, 10}},
    {Ctl::Radio, 1026, "No", {52, 148, 25, 10}},
    {Ctl::Radio, CModelloDlg::kExhaustiveId, "Exhaustive", {82, 148, 58, 10}},
    {Ctl::GroupBox, 0, "Threshold select of user", {159, 128, 257, 97}},
    {Ctl::Field, 1027, {}, {177, 152, 66, 12}, {253, 153, 36, 16}},
    {Ctl::Field, 1028, {}, {161, 194, 39, 8}, {204, 197, 36, 14}},
    {Ctl::Field, 1029, {}, {242, 194, 39, 13}, {287, 197, 36, 14}},
    {Ctl::Field, 1030, {}, {327, 194, 39, 9}, {370, 197, 36, 14}},
    {Ctl::GroupBox, 0, "Opzioni", {14, 173, 140, 54}},
    {Ctl::RadioFirst, 1031, "Remove Mean", {17, 186, 63, 10}},
    {Ctl::Radio, 1032, "No Constant", {84, 186, 55, 10}},
    {Ctl::Radio, 1033, "Unique Constant", {17, 208, 65, 10}},
    {Ctl::Radio, 1034, "Distinct Constant", {85, 209, 66, 10}},
    {Ctl::Field, 1043, {}, {142, 63, 61, 12}, {225, 65, 36, 17}},
    {Ctl::Field, 1044, {}, {14, 89, 39, 10}, {76, 92, 36, 17}},
};

constexpr Layout kLayout{"Parameter of GORVA Model", 432, 241, kRows};

}  // namespace

CModelloDlg::CModelloDlg(QWidget* parent) : ParameterDialog(parent, kLayout, model_fields()) {
    set_values(model_starting_values());
    auto* choose = qobject_cast<QAbstractButton*>(control(kChooseId));
    choose->setToolTip(QStringLiteral("Choose the course file"));
    connect(choose, &QAbstractButton::clicked, this, &CModelloDlg::choose_course_file);
    choose_file = [this](const QString& start_dir) {
        QFileDialog dlg(this, QStringLiteral("Course File"), start_dir);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilters({QStringLiteral("Series (*.txt *.dat *.csv)"), QStringLiteral("All files (*)")});
        return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
    };
    ask_table = table_dialog_ask(this);
}

void CModelloDlg::choose_course_file() {
    const QString dir = work_dir_.isEmpty() ? QDir::currentPath() : work_dir_;
    const QString chosen = choose_file(dir);
    if (chosen.isEmpty()) return;
    auto* edit = qobject_cast<QLineEdit*>(control(1013));
    edit->setText(course_file_name(chosen, dir));
    // A new file: its column and start are chosen anew (none for plain numbers).
    ModelParameters& held = held_values();
    const auto table = choose_table_column(chosen, {QString::fromStdString(held.column), QString::fromStdString(held.start)}, ask_table);
    held.column = table ? table->column.toStdString() : std::string();
    held.start = table ? table->start.toStdString() : std::string();
    edit->setFocus(Qt::OtherFocusReason);
}

QString course_file_name(const QString& chosen, const QString& work_dir) {
    // Compare resolved paths, so that a link in either does not hide that the file is inside.
    const QFileInfo file(chosen);
    const QString file_path = file.canonicalFilePath().isEmpty() ? file.absoluteFilePath() : file.canonicalFilePath();
    const QDir dir(work_dir);
    const QString dir_path = dir.canonicalPath().isEmpty() ? dir.absolutePath() : dir.canonicalPath();
    const QString relative = QDir(dir_path).relativeFilePath(file_path);
    if (relative.startsWith(QStringLiteral("../")) || relative == QStringLiteral("..") || QDir::isAbsolutePath(relative))
        return file_path;
    return relative;
}

}  // namespace gorva::ui
