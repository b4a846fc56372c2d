#pragma once

// The sixteen result texts of the main window, and how they are made from the values of a run.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/assess.hpp"
#include "model/bounds.hpp"
#include "model/fit.hpp"

namespace gorva {

// The result texts of the main window, in the order of exchange. They start empty and are only
// ever overwritten, never cleared.
struct ResultTexts {
    std::string aic_text;
    std::string fitness_text;
    std::string iteration_text;
    std::string observations_text;
    std::array<std::string, 4> regime_text;
    std::string threshold_text;
    std::string residual_variance_text;
    std::string regime_variance_text;
    std::string variance_text;
    std::string r_square_text;
    std::string ljung_box_text;
    std::string mse_text;
    std::string naic_text;

    bool operator==(const ResultTexts&) const = default;
};

// One result text: its member name, the main window's control and the label beside it, in the
// order of exchange. The four regime texts share the label of their group.
struct ResultTextField {
    std::string_view name;
    int control;
    std::string_view label;
    const std::string& (*get)(const ResultTexts&);
};

std::span<const ResultTextField> result_text_fields();

// The texts a report-mode fit publishes, made from its values. A text that the window does not
// show for this model (more than four regimes, an order outside 1..20) is absent; the run sets
// the present ones in its fixed order, refreshing between stages.
struct ModelTexts {
    std::optional<std::string> thresholds;          // 1 to 3 thresholds
    std::array<std::optional<std::string>, 4> regimes;  // coefficient text per regime
    std::optional<std::string> observations;        // up to four regimes
    std::optional<std::string> regime_variance;     // up to four regimes
    std::optional<std::string> r_square;            // up to four regimes
    std::string residual_variance, aic, naic, mse, ljung_box;
};

// The threshold text of a model with these bounds (set before the fit, so also for a rejected one).
std::optional<std::string> model_thresholds_text(const ModelBounds& bounds);
// Every text of a fitted and assessed model.
ModelTexts model_texts(const ModelBounds& bounds, const FitResult& fit, const Assessment& a);

// Clears the texts a published model of `n_regimes` regimes and order `order` does not write (the
// threshold text of a single-regime model, the coefficient texts of regimes it lacks), so that a
// window showing texts of several runs keeps none of an earlier model beside this one.
void clear_texts_absent_from_model(ResultTexts& texts, int n_regimes, int order);

// The run's own texts: the generation or candidate count, the fitness, the sample's variance.
std::string iteration_text(int count);
std::string fitness_text(double fitness);
std::string variance_text(double variance);

}  // namespace gorva
