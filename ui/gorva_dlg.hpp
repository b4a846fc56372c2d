#pragma once

#include <QDialog>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <chrono>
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
#include "ui/report_header.hpp"

class QAction;
class QProgressBar;
class QPushButton;

namespace gorva::ui {

class ChartsWindow;

// The main window (layout 102): owns the settings, the result texts and the run. OK runs the
// estimation on a worker thread and the window stays open and live; during a search OK reads
// "Stop" and Escape stops. Escape never closes the window (it would discard the model and its
// report without a word). Exit and closing the window end the program; during a run they stop it
// first and end the program once it has ended. A run that fails shows its "Error" box and
// leaves the window as it was before the run; a run that ends without a model empties the result
// texts and says why below them.
//
// With a store the window starts with the settings, seed, course file and chooser folder kept
// there and keeps every change made in the dialogs; without one (the tests' default) it starts as
// a first start does and keeps nothing.
class CGorvaDlg final : public QDialog {
    Q_OBJECT

public:
    // Our own controls: the search's progress below the results, the charts button below Exit,
    // the course file the next run reads and the seed of the last search.
    static constexpr int kProgressId = 1050;
    static constexpr int kChartsId = 1051;
    static constexpr int kCourseFileId = 1053;
    static constexpr int kSeedId = 1056;
    // Under the Ljung-Box box: which rows it covers, and the statistic of the fitted rows.
    static constexpr int kLjungBoxNoteId = 1059;

    explicit CGorvaDlg(QWidget* parent = nullptr, std::unique_ptr<QSettings> store = nullptr);
    ~CGorvaDlg() override;

    // Seams to the outside world, replaceable by tests (the defaults show modal boxes and end
    // the program for real). `run` is called on the worker thread; the others on the window's.
    struct Hooks {
        std::function<RunOutcome(Context&)> run;           // the estimation behind OK
        std::function<void(const QString&)> error_box;     // "Error" box; the window goes on after it
        std::function<void(const QString&)> message_box;   // plain box; the run waits until it closes
        std::function<void(int)> end_program;              // closes the window; the program ends with the code
        std::function<QString()> choose_report_path;       // where "Save report..." writes; empty: cancelled
        std::function<bool(const QString&)> confirm_close;  // asks the question; true: close
    };
    Hooks& hooks() { return hooks_; }

    // The run's context: the window leaves it alone while a run goes on.
    Context& context() { return ctx_; }
    const Context& context() const { return ctx_; }
    // The exit code the program ends with (set by end_program; 0 otherwise).
    int exit_code() const { return exit_code_; }
    bool running() const { return run_.running(); }
    // Cancels the charts window's statistics and waits at most `limit` for them, with the kept
    // settings written out; false when some still run (they are left to end on their own).
    bool stop_statistics(std::chrono::milliseconds limit);

    QWidget* control(int id) const { return controls_.control(id); }
    QProgressBar* progress_bar() const;
    QAction* about_action() const { return about_action_; }
    QAction* guide_action() const { return guide_action_; }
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
    void show_about();         // context menu
    void show_guide();         // F1 and the context menu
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
    // The settings, seed and chooser state kept in the store, installed as the dialogs' OK would.
    void recall_from_store();
    void remember_file(const QString& path);
    // The report's first lines for the model shown.
    QString report_header() const;
    // Adds "Save report..." to the charts window's report tools.
    void add_report_tools();
    void save_report_with_chooser();
    // The result texts with "-" for a value the run has none of.
    ResultTexts shown_texts(const ResultTexts& texts) const;
    // Shows the course file the next run reads.
    void set_course_file_label();

    Controls controls_;
    Context ctx_;
    Hooks hooks_;
    QAction* about_action_ = nullptr;
    QAction* guide_action_ = nullptr;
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
    std::unique_ptr<QSettings> store_;
    QStringList recent_files_;
    QString last_folder_;
    // The run shown: what the report's header says of it.
    RunSummary run_summary_;
    bool nothing_held_out_ = false;  // the run shown held no value out: it has no MSE
    bool held_out_before_run_ = true;

    int last_generation_ = -1;
    int last_of_ = 0;
    int exit_code_ = 0;
    // Last member: destroyed first, so that a run still going on ends while the rest is whole.
    BackgroundRun run_;
};

}  // namespace gorva::ui
