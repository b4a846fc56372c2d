/*
 * Fills the dialog from a fixed table of rows and closes it as accepted when the button is
 * clicked.
 */
#include "ui/about_dlg.hpp"

#include <QAbstractButton>

#include "ui/layout.hpp"

namespace gorva::ui {

namespace {

constexpr Row kRows[] = {
    {Ctl::Icon, 0, {}, {11, 17, 20, 20}},
    {Ctl::Label, 0, "GORVA Versione 1.0", {40, 10, 119, 8}},
    {Ctl::Label, 0, "© 2025 GORVA developers", {40, 25, 119, 8}},
    {Ctl::DefaultButton, 1, "OK", {178, 7, 50, 14}},
};

constexpr Layout kLayout{"Informazioni su GORVA", 235, 55, kRows};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const Controls controls = build_dialog(*this, kLayout);
    // The button is looked up by id, so 1 must stay the id of the OK row in kRows.
    connect(qobject_cast<QAbstractButton*>(controls.control(1)), &QAbstractButton::clicked, this, &QDialog::accept);
}

}  // namespace gorva::ui
