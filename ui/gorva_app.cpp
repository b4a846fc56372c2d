#include "ui/gorva_app.hpp"

#include <QSettings>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/gorva_dlg.hpp"
#include "ui/icon.hpp"

namespace gorva::ui {

CGorvaApp::CGorvaApp(int& argc, char** argv) : app_(argc, argv) {
    // Qt adopts the user's locale; the run reads and writes numbers with the C library and
    // needs the decimal point whatever the desktop language.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("GORVA"));
    QApplication::setWindowIcon(program_icon());
}

int CGorvaApp::run() {
    // The settings kept across starts: ~/.config/GORVA/gorva.conf (XDG_CONFIG_HOME when set).
    CGorvaDlg dlg(nullptr, std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                       QStringLiteral("GORVA"), QStringLiteral("gorva")));
    dlg.exec();
    // The window has closed: every statistic still computing is cancelled. One that does not end
    // within a second (a replication can take long) must not keep the process alive after its
    // windows: it writes nothing, so the process ends without waiting for its thread.
    if (!dlg.stop_statistics(std::chrono::milliseconds(1000))) {
        std::fflush(nullptr);
        std::_Exit(dlg.exit_code());
    }
    return dlg.exit_code();
}

}  // namespace gorva::ui
