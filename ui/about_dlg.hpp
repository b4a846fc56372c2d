#pragma once

#include <QDialog>

namespace gorva::ui {

// The about box (layout 100): icon, program version, notice, OK.
class CAboutDlg final : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent);
};

}  // namespace gorva::ui
