#pragma once

// Where a window goes so that all of it is on the screen.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace gorva::ui {

// The frame of a window that would like `wanted` (frame included), centred on `centre`, made no
// larger than `available` and moved inside it.
QRect fit_within(const QRect& available, const QSize& wanted, const QPoint& centre);

// Sizes and places the top-level `window` on the screen of `anchor`, centred over it and entirely
// inside the screen's available area (the panels left out). The window's frame is taken to be as
// wide as the anchor's when the window has not been shown yet.
void place_on_screen(QWidget& window, const QWidget& anchor);

// Moves the top-level `window` so that its frame (title bar included) lies inside its screen's
// available area, where it fits. Some window managers place a window whose frame was not yet
// known with its title bar above the screen, at large scale factors.
void keep_on_screen(QWidget& window);
// Does so shortly after every time `window` is shown, once the window manager has framed it.
void keep_on_screen_when_shown(QWidget& window);

}  // namespace gorva::ui
