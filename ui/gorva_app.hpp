#pragma once

#include <QApplication>

namespace gorva::ui {

// The application: builds the main window, runs it modally and ends when it closes.
class CGorvaApp {
public:
    CGorvaApp(int& argc, char** argv);
    // Runs the main window; the result is the program's exit code.
    int run();

private:
    QApplication app_;
};

}  // namespace gorva::ui
