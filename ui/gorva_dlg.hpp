#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run/context.hpp"
#include "model/published.hpp"
#include "run/estimation.hpp"
#include "ui/background_run.hpp"
#include "ui/layout.hpp"

class QAction;
class QProgressBar;
class QPushButton;

namespace gorva::ui {

class ChartsWindow;

// The main window (layout 102): owns the settings, the result texts and the run. OK runs the
// estimation on a worker thread and the window stays open and live; during a search OK reads
// "Stop" and Escape stops. Exit, Escape and closing the window end the program; during a run
// they stop it first and end the program once it has ended. A run that fails shows its "Error"
// box and leaves the window as it was before the run.
class CGorvaDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CGorvaDlg(QWidget* parent = nullptr);
    ~CGorvaDlg() override;

    // Seams to the outside world, replaceable by tests (the defaults show modal boxes and end
    // the program for real). `run` is called on the worker thread; the others on the window's.
    struct Hooks {
        std::function<RunOutcome(Context&)> run;           // the estimation behind OK
        std::function<void(const QString&)> error_box;     // "Error" box; the window goes on after it
        std::function<void(const QString&)> message_box;   // plain box; the run waits until it closes
        std::function<void(int)> end_program;              // closes the window; the program ends with the code
    };
    Hooks& hooks() { return hooks_; }

    // The run's context: the window leaves it alone while a run goes on.
    Context& context() { return ctx_; }
    const Context& context() const { return ctx_; }
    // The exit code the program ends with (set by end_program; 0 otherwise).
    int exit_code() const { return exit_code_; }
    bool running() const { return run_.running(); }

    QWidget* control(int id) const { return controls_.control(id); }
    QProgressBar* progress_bar() const;
    QAction* about_action() const { return about_action_; }
    QAction* charts_action() const { return charts_action_; }
    // The charts window, once opened.
    ChartsWindow* charts_window() const { return charts_; }
    // The last published model and the settings of the run that published it.
    const std::optional<PublishedModel>& published_model() const { return model_; }

    // The commands of the window.
    void run_estimation();     // OK; "Stop" during a search
    void stop_run();           // Stop and Escape during a search
    void open_model_dialog();  // "Parameter of Model"
    void open_ga_dialog();     // "Parametr of GA"
    void show_about();         // context menu and F1
    void show_charts();        // "Charts", Ctrl+G and the context menu
    // A course file chosen outside the model dialog (a file dropped on the window).
    void set_course_file(const QString& path);

    // Copies the result texts to their controls.
    void show_texts();
    void show_texts(const ResultTexts& texts);
    void show_progress(int generation, int last);

signals:
    void run_finished();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void finish_run(const BackgroundRun::Finished& finished);
    void set_running_look(bool running);
    // Result files that could not be written get a plain message box naming them.
    void report_file_problems(const RunOutcome& outcome);
    // The folder relative course files are read from.
    QString work_dir() const;
    // Shows the course file the next run reads.
    void set_course_file_label();

    Controls controls_;
    Context ctx_;
    Hooks hooks_;
    QAction* about_action_ = nullptr;
    QAction* charts_action_ = nullptr;
    ChartsWindow* charts_ = nullptr;
    std::optional<PublishedModel> model_;
    // The seed set in the GA dialog: the clock reading every search starts from; none: the clock.
    std::optional<std::int64_t> seed_;
    // The texts shown before the run, shown again when it fails.
    ResultTexts texts_before_run_;
    QPointer<QWidget> focus_before_run_;
    bool searching_ = false;
    bool exhaustive_ = false;
    std::uint64_t statistics_seed_ = 0;  // the forecast's and linearity test's seed for the model shown  // the search scores every candidate: progress counts candidates
    bool exit_after_run_ = false;
    int last_generation_ = -1;
    int last_of_ = 0;
    int exit_code_ = 0;
    // Last member: destroyed first, so that a run still going on ends while the rest is whole.
    BackgroundRun run_;
};

}  // namespace gorva::ui
