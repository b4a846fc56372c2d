#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "base/settings.hpp"
#include "ui/parameter_dialog.hpp"
#include "ui/series_preview.hpp"
#include "ui/table_choice_dlg.hpp"

namespace gorva::ui {

// The model parameter dialog (layout 129), with a "..." button beside Course File that chooses
// the file (and, for a table, its column and start in a dialog of their own). Built with the settings' own starting values; the main window sets the opening
// values before running it.
class CModelloDlg final : public ParameterDialog<ModelParameters> {
public:
    static constexpr int kChooseId = 1052;  // the "..." button
    static constexpr int kExhaustiveId = 1054;  // third "Select Model" choice: the exhaustive search
    static constexpr int kDelayUpToId = 1057;   // beside Delay Parameter: the search chooses the delay up to it
    static constexpr int kResetId = 1058;       // "Reset to defaults"
    static constexpr int kRefineId = 1060;      // in Select Model: refine the search's or the typed fit's result
    static constexpr int kSeriesId = 1061;      // under Course File: the series preview

    // Number of Threshold and the three thresholds: enabled only while "Select Model" is "Yes".
    static constexpr int kThresholdIds[] = {1027, 1028, 1029, 1030};

    explicit CModelloDlg(QWidget* parent);

    // The folder the chooser starts in and relative course files are taken from (default: the
    // process's working directory).
    void set_work_dir(const QString& dir) { work_dir_ = dir; }
    // "...": asks for a file and writes it into Course File.
    void choose_course_file();
    // Takes `chosen` as the course file, as if the chooser had given it.
    void take_course_file(const QString& chosen);
    // Where the chooser opens (empty or missing: the working folder).
    void set_start_folder(const QString& dir) { start_folder_ = dir; }
    // The files the right-click menu of "..." offers, newest first.
    void set_recent_files(const QStringList& files) { recent_files_ = files; }
    // Told the absolute path of every file taken from the chooser or the recent files.
    std::function<void(const QString& path)> file_taken;
    // "Series...": reads the values a run would read from the file in Course File (with the table's
    // column and start chosen for it) and shows them with their autocorrelations and partial
    // autocorrelations; nothing is fitted. A file that cannot be read gets the reader's message.
    void preview_series();
    // Shows the preview (default: modal until closed) and says why there is none; replaceable by tests.
    std::function<void(SeriesPreviewDialog&)> show_preview;
    std::function<void(const QString&)> preview_failure;
    // "Reset to defaults": the fields show what a run uses when nothing was set.
    void reset_to_defaults();
    // Asks for an existing file starting in `start_dir`; empty when cancelled. Replaceable by tests.
    std::function<QString(const QString& start_dir)> choose_file;
    // For a table: the choice of its column and start (the dialog; replaceable by tests).
    TableAsk ask_table;

    // The largest delay the search chooses among (none: the delay field's own); replaced by the
    // field when OK is taken.
    std::optional<int> delay_up_to() const { return delay_up_to_; }
    void set_delay_up_to(std::optional<int> d);
    // "Refine the result": the run refines the genetic search's or the typed fit's result.
    bool refine() const;
    void set_refine(bool on);

private:
    bool accept_more() override;
    void complete(ModelParameters& r) override;
    void show_recent_files_menu(const QPoint& at);
    QString base_folder() const;
    bool user_thresholds_chosen() const;
    void enable_threshold_fields();

    QString work_dir_;
    QString start_folder_;
    QStringList recent_files_;
    std::optional<int> delay_up_to_;
};

// The course-file text for a chosen file: relative to `work_dir` when it lies inside it,
// absolute otherwise.
QString course_file_name(const QString& chosen, const QString& work_dir);

}  // namespace gorva::ui
