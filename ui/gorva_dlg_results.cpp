// The main window's side of a run: its end (texts, progress, model, files), the texts shown, and
// the report the charts window shows and saves.

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/residual_diagnostics.hpp"
#include "numeric/fatal.hpp"
#include "report/run_report.hpp"
#include "run/model_statistics.hpp"
#include "ui/charts_window.hpp"
#include "ui/gorva_dlg.hpp"
#include "ui/report_file.hpp"

namespace gorva::ui {

namespace {

constexpr int kChartsId = CGorvaDlg::kChartsId;
constexpr int kSeedId = CGorvaDlg::kSeedId;
constexpr int kLjungBoxNoteId = CGorvaDlg::kLjungBoxNoteId;

}  // namespace

void CGorvaDlg::finish_run(const BackgroundRun::Finished& finished) {
    set_running_look(false);
    // Controls disabled during the run pushed the focus on (to Exit, say): give it back.
    if (focus_before_run_ && focus_before_run_->isEnabled()) focus_before_run_->setFocus(Qt::OtherFocusReason);
    if (!finished.outcome) {
        const ErrorReport error = finished.error.value_or(ErrorReport{});
        if (error.kind == ErrorKind::OutOfMemory) {
            // Never shown in a window: the three lines on standard error, exit code 1.
            show_texts();
            const std::string lines = fatal_error_lines(error.text);
            std::fwrite(lines.data(), 1, lines.size(), stderr);
            std::fflush(stderr);
            hooks_.end_program(1);
        } else {
            // The failed run ends, the program does not: the window goes back to the texts, model
            // and charts of the last run, and the bar to empty.
            ctx_.texts = texts_before_run_;
            nothing_held_out_ = !held_out_before_run_;
            show_texts();
            QProgressBar* bar = progress_bar();
            bar->setRange(0, 1);
            bar->setValue(0);
            bar->setTextVisible(false);
            hooks_.error_box(QString::fromStdString(error.text));
            if (exit_after_run_) hooks_.end_program(0);
        }
        emit run_finished();
        return;
    }
    const RunOutcome& outcome = *finished.outcome;
    QProgressBar* bar = progress_bar();
    if (outcome.searched) {
        bar->setTextVisible(true);
        if (exhaustive_ && last_generation_ >= 0 && last_generation_ < last_of_) {
            bar->setRange(0, std::max(1, last_of_));
            bar->setValue(last_generation_);
            bar->setFormat(QStringLiteral("Stopped after %1 of %2 candidates").arg(last_generation_).arg(last_of_));
        } else if (!exhaustive_ && last_generation_ >= 0 && last_generation_ < last_of_) {
            bar->setRange(0, last_of_ + 1);
            bar->setValue(last_generation_ + 1);
            bar->setFormat(QStringLiteral("Stopped after generation %1 of %2").arg(last_generation_).arg(last_of_));
        } else {
            bar->setValue(bar->maximum());
        }
    } else {
        bar->setRange(0, 1);
        bar->setValue(1);
        bar->setTextVisible(false);
    }
    auto* iteration = control(1018);
    iteration->setToolTip(!outcome.searched ? QString()
                          : exhaustive_    ? QStringLiteral("Iteration: the number of candidates the exhaustive search scored")
                                           : QStringLiteral("Iteration: the last generation the genetic search scored"));
    auto* ljung_box_note = qobject_cast<QLabel*>(control(kLjungBoxNoteId));
    if (!outcome.model && outcome.no_model_reason) {
        // Nothing of an earlier model stays beside a run that has none, and the window says why.
        ctx_.texts = ResultTexts{};
        ljung_box_note->clear();
        const QString reason = QStringLiteral("No model: %1; no result file was touched")
                                   .arg(QString::fromStdString(*outcome.no_model_reason));
        bar->setRange(0, 1);
        bar->setValue(0);
        bar->setFormat(reason);
        bar->setTextVisible(true);
        bar->setToolTip(reason);
    } else {
        bar->setToolTip(QString());
    }
    if (outcome.model) {
        model_ = *outcome.model;
        const ResidualDiagnostics d = residual_diagnostics(*model_);
        ljung_box_note->setText(QStringLiteral("(all n rows)\nfitted rows: %1, p %2")
                                    .arg(d.ljung_box, 0, 'g', 6)
                                    .arg(std::isfinite(d.ljung_box_p_value)
                                             ? QString::number(d.ljung_box_p_value, 'g', 3)
                                             : QStringLiteral("none (lags <= p)")));
        if (outcome.model_choice && outcome.model_choice->bic_prefers_linear()) {
            const QString w = QString::fromStdString(model_choice_warning(*outcome.model_choice, true));
            bar->setFormat(w);
            bar->setTextVisible(true);
            bar->setToolTip(w);
        }
        run_summary_ = RunSummary{outcome.seed, outcome.candidates, std::nullopt, outcome.delays};
        if (outcome.searched && last_generation_ >= 0 && last_generation_ < last_of_)
            run_summary_.stopped_at = std::pair(last_generation_, last_of_);
        // Nothing of an earlier model stays beside this one: the boxes of regimes it lacks, the
        // threshold of a model without one, the generation count of a run without a search.
        clear_texts_absent_from_model(ctx_.texts, static_cast<int>(model_->bounds.size()) - 1, model_->order);
        if (!outcome.searched) ctx_.texts.iteration_text.clear();
        statistics_seed_ = statistics_seed(outcome.seed, ctx_.clock());
        control(kChartsId)->setEnabled(true);
        charts_action_->setEnabled(true);
        if (charts_) charts_->show_model(*model_, statistics_seed_);
    }
    show_texts();
    set_course_file_label();
    auto* seed = qobject_cast<QLabel*>(control(kSeedId));
    // The exhaustive search draws nothing: the line says what its Iteration box counts instead.
    seed->setText(outcome.seed                     ? QStringLiteral("Seed: %1").arg(*outcome.seed)
                  : outcome.searched && exhaustive_ ? QStringLiteral("Iteration: candidates scored")
                                                    : QString());
    report_file_problems(outcome);
    if (exit_after_run_) hooks_.end_program(0);
    emit run_finished();
}

void CGorvaDlg::report_file_problems(const RunOutcome& outcome) {
    if (outcome.output_xls_unopened) {
        std::fputs("File could not be opened\n", stdout);
        std::fflush(stdout);
        hooks_.message_box(QStringLiteral("Output.xls could not be opened; the other result files were written."));
    }
    if (!outcome.file_failure) return;
    const QString reason = QString::fromStdString(*outcome.file_failure);
    if (!outcome.files_mixed) {
        hooks_.message_box(
            QStringLiteral("The result files could not be written (%1); the previous ones are kept.").arg(reason));
        return;
    }
    // Some files are new and their old contents could not be put back: say which.
    QStringList replaced;
    for (const auto& f : outcome.files)
        if (f.written) replaced << QString::fromStdString(f.path.filename().string());
    hooks_.message_box(QStringLiteral("The result files were only partly replaced (%1); new: %2, the others are "
                                      "the previous ones.")
                           .arg(reason, replaced.join(QStringLiteral(", "))));
}

void CGorvaDlg::set_running_look(bool running) {
    auto* ok = qobject_cast<QPushButton*>(control(1));
    ok->setText(running && searching_ ? QStringLiteral("Stop") : QStringLiteral("OK"));
    ok->setEnabled(!running || searching_);
    control(2)->setEnabled(true);
    for (int id : {1000, 1011}) control(id)->setEnabled(!running);
    if (running)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void CGorvaDlg::show_texts() { show_texts(ctx_.texts); }

void CGorvaDlg::show_texts(const ResultTexts& texts) {
    const ResultTexts shown = shown_texts(texts);
    for (const auto& f : result_text_fields())
        set_result_text(control(f.control), QString::fromStdString(f.get(shown)));
}

ResultTexts CGorvaDlg::shown_texts(const ResultTexts& texts) const {
    ResultTexts shown = texts;
    // A run that held nothing out has no MSE: its text would read as a perfect prediction.
    if (nothing_held_out_ && !shown.mse_text.empty()) shown.mse_text = "-";
    return shown;
}

QString CGorvaDlg::report_header() const {
    return model_ ? QString::fromStdString(report_header_text(*model_, run_summary_)) : QString();
}

void CGorvaDlg::add_report_tools() {
    auto* save = new QPushButton(QStringLiteral("Save report..."), charts_);
    save->setToolTip(QStringLiteral("Save the report as a text file, or as an HTML page when the name ends in .html"));
    connect(save, &QPushButton::clicked, this, &CGorvaDlg::save_report_with_chooser);
    charts_->tools(ChartsWindow::report_tab())->addWidget(save);
}

void CGorvaDlg::save_report_with_chooser() {
    if (!charts_) return;
    const QString path = hooks_.choose_report_path();
    if (path.isEmpty()) return;
    if (const auto failure = save_report(charts_->report(), path))
        hooks_.message_box(QStringLiteral("The report could not be saved (%1).").arg(QString::fromStdString(*failure)));
    else
        charts_->report_exported();
}

void CGorvaDlg::show_progress(int generation, int last) {
    last_generation_ = generation;
    last_of_ = last;
    QProgressBar* bar = progress_bar();
    if (exhaustive_) {
        // The exhaustive search reports candidates scored out of all of them.
        bar->setRange(0, std::max(1, last));
        bar->setValue(generation);
        bar->setFormat(QStringLiteral("Candidate %1 of %2").arg(generation).arg(last));
        bar->setTextVisible(true);
        return;
    }
    // Generations 0..last are scored; the bar is full once the last one has been.
    bar->setRange(0, last + 1);
    bar->setValue(generation);
    bar->setFormat(QStringLiteral("Generation %1 of %2").arg(generation).arg(last));
    bar->setTextVisible(true);
}


}  // namespace gorva::ui
