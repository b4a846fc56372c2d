#pragma once

// The user guide (docs/guide.md) as HTML, made at build time, and the window that shows it (F1).

#include <QString>

class QWidget;

namespace gorva::ui {

QString guide_html();

// Opens (or raises) the guide's window, a child window of `parent`, placed on its screen.
QWidget* show_guide(QWidget& parent);

}  // namespace gorva::ui
