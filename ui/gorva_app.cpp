#include "ui/gorva_app.hpp"

#include <clocale>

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
    CGorvaDlg dlg;
    dlg.exec();
    return dlg.exit_code();
}

}  // namespace gorva::ui
