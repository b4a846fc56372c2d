#pragma once

// Helpers shared by the dialog tests.

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace gorva::ui::test {

// Runs `f` on the next modal dialog once its modal loop is running; `f` must close it.
// A dialog that does not appear is reported by closing nothing and letting the caller fail.
inline void on_next_modal(std::function<void(QDialog&)> f) {
    QTimer::singleShot(0, qApp, [f = std::move(f)] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) f(*d);
    });
}

inline QLineEdit* edit_of(QWidget* w) { return qobject_cast<QLineEdit*>(w); }

inline QString text_of(const QDialog& d, int id) {
    auto* e = d.findChild<QLineEdit*>(QStringLiteral("c%1").arg(id));
    return e ? e->text() : QStringLiteral("<no edit %1>").arg(id);
}

inline void set_text(const QDialog& d, int id, const QString& text) {
    if (auto* e = d.findChild<QLineEdit*>(QStringLiteral("c%1").arg(id))) e->setText(text);
}

}  // namespace gorva::ui::test
