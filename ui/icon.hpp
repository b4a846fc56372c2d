#pragma once

#include <QIcon>

namespace gorva::ui {

// The program icon: a series crossing a dashed threshold, the part above it in one colour and
// the part below in another, in a 32x32 and a 16x16 image of 16-colour palette entries.
QIcon program_icon();

}  // namespace gorva::ui
