#pragma once

// Helpers shared by the dialog tests.

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>

#include "run/context.hpp"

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

// A series of `length` values from a two-regime autoregression with a fixed, irregular
// disturbance, written to `path`.
inline void write_series(const QString& path, int length) {
    std::ofstream out(path.toStdString());
    double x = 0.0;
    for (int t = 0; t < length; ++t) {
        const double e = static_cast<double>((t * 7919 + 13) % 101) / 50.0 - 1.0;
        x = (x <= 0.0 ? 0.6 * x : -0.5 * x) + e;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6f\n", x);
        out << buf;
    }
}

// Settings for a search on the series of write_series (80 values).
inline void small_search(Context& ctx, const QTemporaryDir& dir, int n_iterations) {
    ctx.work_dir = dir.path().toStdString();
    ctx.clock = [] { return std::int64_t{1000}; };
    auto& s = ctx.settings;
    s.model = model_opening_values();
    s.model.course_file = "series.txt";
    s.model.select_model = 1;
    s.model.n_observations = 60;
    s.model.n_predictions = 5;
    s.model.max_regimes = 2;
    s.model.min_obs = 20;
    s.model.max_ar_order = 2;
    s.model.n_autocorrelations = 5;
    s.ga = ga_opening_values();
    s.ga.n_iterations = n_iterations;
    s.ga.n_chromosomes = 4;
    s.model_set = s.ga_set = 1;
}

}  // namespace gorva::ui::test
