#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

#include "base/context.hpp"
#include "run/estimation.hpp"
#include "ui/layout.hpp"

class QAction;
class QProgressBar;

namespace gorva::ui {

// The main window (layout 102): owns the settings, the result texts and the run. OK runs the
// estimation and the window stays open; Exit, Escape and closing the window end the program.
class CGorvaDlg final : public QDialog {
public:
    explicit CGorvaDlg(QWidget* parent = nullptr);
    ~CGorvaDlg() override;

    // Seams to the outside world, replaceable by tests (the defaults show modal boxes and end
    // the program for real).
    struct Hooks {
        std::function<RunOutcome(Context&)> run;           // the estimation behind OK
        std::function<void(const QString&)> error_box;     // "Error" box; the program ends after it
        std::function<void(const QString&)> message_box;   // plain box; the run goes on
        std::function<void(int)> end_program;              // closes the window; the program ends with the code
    };
    Hooks& hooks() { return hooks_; }

    Context& context() { return ctx_; }
    const Context& context() const { return ctx_; }
    // The exit code the program ends with (set by end_program; 0 otherwise).
    int exit_code() const { return exit_code_; }

    QWidget* control(int id) const { return controls_.control(id); }
    QProgressBar* progress_bar() const;
    QAction* about_action() const { return about_action_; }

    // The commands of the window.
    void run_estimation();     // OK
    void open_model_dialog();  // "Parameter of Model"
    void open_ga_dialog();     // "Parametr of GA"
    void show_about();         // context menu and F1

    // Copies the result texts to their controls and brings them on screen now, without handing
    // user input to the window.
    void show_texts();
    void show_texts(const ResultTexts& texts);
    void show_progress(int generation, int last);

protected:
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class WindowToolkit;

    void flush();
    // Result files that could not be written get a plain message box naming them.
    void report_file_problems(const RunOutcome& outcome);

    Controls controls_;
    Context ctx_;
    std::unique_ptr<WindowToolkit> toolkit_;
    Hooks hooks_;
    QAction* about_action_ = nullptr;
    bool running_ = false;
    int exit_code_ = 0;
};

}  // namespace gorva::ui
