#pragma once

// Helpers of the main window's tests: its result texts, its seams and a run to its end.

#include <QAbstractButton>
#include <QSignalSpy>
#include <QStringList>

#include <optional>

#include "ui/gorva_dlg.hpp"

namespace gorva::ui::test {

inline constexpr int kResultTexts[] = {1014, 1015, 1016, 1017, 1018, 1020, 1021, 1022,
                                       1023, 1024, 1035, 1036, 1037, 1040, 1041, 1042};

inline QString shown(const CGorvaDlg& d, int id) { return result_text(d.control(id)); }

// What the window's seams saw.
struct Seen {
    QStringList errors, messages;
    std::optional<int> ended;
};

inline void watch(CGorvaDlg& d, Seen& seen, bool keep_default_end = false) {
    d.hooks().error_box = [&seen](const QString& t) { seen.errors << t; };
    d.hooks().message_box = [&seen](const QString& t) { seen.messages << t; };
    if (!keep_default_end) d.hooks().end_program = [&seen](int code) { seen.ended = code; };
}

inline void press(CGorvaDlg& d, int id) { qobject_cast<QAbstractButton*>(d.control(id))->click(); }

// Presses OK and waits until the run has ended.
inline bool run_to_end(CGorvaDlg& d) {
    QSignalSpy finished(&d, &CGorvaDlg::run_finished);
    press(d, 1);
    return finished.count() > 0 || finished.wait(20000);
}

}  // namespace gorva::ui::test
