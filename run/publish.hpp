#pragma once

// The report of one model: the window's side of a run (its result texts and toolkit behind the
// RunView), and report mode, which fits the chosen bounds once more and publishes the model as
// values, its texts in the window's order with a refresh after each stage, and the contents of
// the result files for the run to replace at its end.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "model/published.hpp"
#include "report/files.hpp"
#include "run/context.hpp"
#include "run/genetic_search.hpp"
#include "run/plan.hpp"
#include "run/score.hpp"

namespace gorva {

// The result texts and the toolkit of the front end, as the run's steps see them.
class RunView final : public RunObserver {
public:
    RunView(ResultTexts& texts, Toolkit* toolkit, ProgressUnit unit) : texts_(texts), toolkit_(toolkit), unit_(unit) {}

    ResultTexts& texts() { return texts_; }
    void refresh() {
        if (toolkit_) toolkit_->refresh(texts_);
    }
    // A generation shows its number in the Iteration text first; candidates only count.
    void progress(int done, int last) override;
    void message(std::string_view text) override {
        if (toolkit_) toolkit_->message(text);
    }
    bool stop_requested() override { return toolkit_ && toolkit_->stop_requested(); }

private:
    ResultTexts& texts_;
    Toolkit* toolkit_;
    ProgressUnit unit_;
};

// The result files a report made, for the run to replace at its end.
struct ReportFiles {
    std::vector<ResultFile> files;
    bool output_xls_unopened = false;  // printing asked for Output.xls, which cannot be written
    std::optional<std::string> output_xls_obstacle;  // the system's reason for it
};

// The file checks of the moment a fit would open its files: the residuals file (its folders made
// first for the user road) and, for a fitted model with held-out values, Predictions.txt. Each
// throws the RunError of its file.
void check_residuals_file(const RunPlan& plan);
void check_predictions_file(const RunPlan& plan);

// A scorer that makes the file checks once, at the moments of the first evaluation: the
// residuals file before the first candidate, Predictions.txt after the first fitted one.
class CheckedScorer final : public Scorer {
public:
    CheckedScorer(const RunPlan& plan, Scorer& inner) : plan_(plan), inner_(inner) {}
    CandidateScore score(std::span<const int> genes) override;

private:
    const RunPlan& plan_;
    Scorer& inner_;
    bool residuals_checked_ = false;
    bool predictions_checked_ = false;
};

// Report mode for the bounds `bounds_of()` gives: the checks, the fit, the assessment, the texts
// and refreshes, the files. A rejected fit shows its message (and nothing is published); the
// residuals file is still replaced, empty.
std::optional<PublishedModel> report_model(const RunPlan& plan, const Sample& sample,
                                           const std::function<ModelBounds()>& bounds_of, RunView& view,
                                           ReportFiles& files);

}  // namespace gorva
