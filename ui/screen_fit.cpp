/*
 * Works out where a top-level window goes so that its whole frame is visible. fit_within does the
 * arithmetic on plain rectangles; place_on_screen uses it to size and centre a window over
 * another, and keep_on_screen to move one back without resizing it. keep_on_screen_when_shown
 * repeats the latter from an event filter after each show.
 */
#include "ui/screen_fit.hpp"

#include <QGuiApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace gorva::ui {

QRect fit_within(const QRect& available, const QSize& wanted, const QPoint& centre) {
    const QSize size = wanted.boundedTo(available.size());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(centre);
    // QRect's right() is the last column inside, hence the + 1: on an area 1920 wide from 0, a
    // frame 800 wide gets a left edge from 0 to 1120. The size was bounded first because clamp
    // needs its lower limit not above its upper one.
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
    // resize takes the client size, so the frame added above comes off again.
    window.resize(placed.width() - frame.left() - frame.right(), placed.height() - frame.top() - frame.bottom());
    window.move(placed.topLeft());  // a window's position is that of its frame
}

void keep_on_screen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    // A frame larger than the area is left alone, as moving it cannot make it fit.
    if (available.contains(frame) || frame.width() > available.width() || frame.height() > available.height()) return;
    window.move(fit_within(available, frame.size(), frame.center()).topLeft());
}

namespace {

// Time for the window manager to frame a window that has just been shown.
constexpr int kFramingMs = 150;

class KeepOnScreen final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The timer is tied to the window and dropped with it.
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
                QTimer::singleShot(kFramingMs, w, [w = QPointer<QWidget>(w)] {
                    if (w && w->isVisible()) keep_on_screen(*w);
                });
        return false;
    }
};

}  // namespace

// The filter is the window's child and is deleted with it.
void keep_on_screen_when_shown(QWidget& window) { window.installEventFilter(new KeepOnScreen(&window)); }

}  // namespace gorva::ui
