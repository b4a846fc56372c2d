#include "ui/screen_fit.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace gorva::ui {

QRect fit_within(const QRect& available, const QSize& wanted, const QPoint& centre) {
    const QSize size = wanted.boundedTo(available.size());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(centre);
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() + 1 - size.width()));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() + 1 - size.height()));
    return r;
}

namespace {

// The frame around the client area of a shown window (title bar and borders).
QMargins frame_of(const QWidget& w) {
    const QRect frame = w.frameGeometry();
    const QRect client = w.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

}  // namespace

void place_on_screen(QWidget& window, const QWidget& anchor) {
    const QScreen* screen = anchor.screen() ? anchor.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins frame = window.isVisible() ? frame_of(window) : frame_of(anchor);
    const QSize client = window.size().expandedTo(window.minimumSizeHint());
    const QSize wanted(client.width() + frame.left() + frame.right(), client.height() + frame.top() + frame.bottom());
    const QRect placed = fit_within(screen->availableGeometry(), wanted, anchor.frameGeometry().center());
    window.resize(placed.width() - frame.left() - frame.right(), placed.height() - frame.top() - frame.bottom());
    window.move(placed.topLeft());  // a window's position is that of its frame
}

}  // namespace gorva::ui
