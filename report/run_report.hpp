#pragma once

// The report of a run as text and as JSON, made from values: the settings, the seed, the result
// texts, the published model with its standard errors, the statistics asked for and the plain
// messages. gorva-batch prints one of them; other front ends may show or store them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/settings.hpp"
#include "model/forecast.hpp"
#include "model/forecast_evaluation.hpp"
#include "model/impulse_response.hpp"
#include "model/linearity.hpp"
#include "model/model_choice.hpp"
#include "model/published.hpp"
#include "model/regime_test_result.hpp"
#include "model/selection_criteria.hpp"
#include "model/simulate.hpp"
#include "model/skeleton.hpp"
#include "report/files.hpp"
#include "report/result_texts.hpp"

namespace gorva {

// The statistics a run was asked for, beside the reference's results (those of the model are in
// its inference).
struct Statistics {
    std::vector<std::string> asked;  // the names of the statistics asked for (analysis/catalogue.hpp)
    std::uint64_t seed = 0;          // the statistics seed
    std::optional<Forecast> forecast;
    std::optional<LinearityTest> linearity;
    std::optional<RegimeTests> regime_tests;
    std::optional<SelectionTable> model_selection;
    std::optional<ForecastEvaluation> forecast_evaluation;
    std::optional<ImpulseResponses> girf;
    std::optional<Simulation> simulation;
    std::optional<Skeleton> skeleton;

    bool was_asked(std::string_view name) const {
        for (const auto& a : asked)
            if (a == name) return true;
        return false;
    }
};

// The fitness one delay reached when the search chose the delay, on rows first_t..n-1 that every
// delay shares.
struct DelayFitness {
    int delay = 0;
    double fitness = 0.0;
    int first_t = 0;
    int rows = 0;
};

// What the refinement of a result did: the fitness it started from and the candidates it scored.
struct RefineReport {
    double from_fitness = 0.0;
    std::size_t candidates = 0;
};

// What a finished run reports.
struct RunReport {
    Settings settings;
    std::optional<std::int64_t> seed;       // the search's seed
    ResultTexts texts;
    double series_variance = 0.0;
    double fitness = 0.0;
    std::optional<double> best_fitness;     // search only
    std::optional<std::size_t> candidates;  // exhaustive search only
    std::optional<RefineReport> refine;     // only when the run refined its result
    std::optional<PublishedModel> model;
    std::vector<std::string> messages;
    Statistics statistics;
    // The fitness reached with each delay tried when the search chose the delay (empty otherwise).
    std::vector<DelayFitness> delays;
    std::vector<FileOutcome> files;  // what became of each result file
    std::vector<std::string> notes;  // lines the run adds for the user (typed thresholds taken as printed)
    std::optional<ModelChoice> model_choice;  // the published model against the linear AR
};

// The texts under the labels of the main window, indented below them, then the messages, the
// delays and the refinement, then `statistics` (the statistics' texts in their order).
std::string text_report(const RunReport& r, const std::string& statistics);
// One JSON object and a line end; `statistics` are its members after "model", encoded.
std::string json_report(const RunReport& r, const std::vector<std::pair<std::string, std::string>>& statistics);

// The comparison of the published model with the linear AR: two lines of text (the second only
// when BIC prefers the linear AR), its JSON object, and the one-line warning alone (empty when BIC
// prefers the threshold model; `window` points to the window's regime tests, else --select-regimes).
std::string model_choice_text(const ModelChoice& c);
std::string model_choice_json(const ModelChoice& c);
std::string model_choice_warning(const ModelChoice& c, bool window);

// The JSON of each statistic reported beside the model.
std::string forecast_json(const Forecast& f, const std::vector<std::string>& dates);
std::string linearity_json(const LinearityTest& t);
std::string regime_tests_json(const RegimeTests& r);
std::string model_selection_json(const SelectionTable& t);

// The `model` object of the JSON report: the published model with its standard errors.
std::string model_json(const PublishedModel& m);

// The dates of a forecast's steps: those following the model's dates when they are evenly
// spaced and end at the forecast's origin, else none.
std::vector<std::string> forecast_dates(const PublishedModel& model, const Forecast& f);

// What a linearity test's statistic and bootstrap are, as the JSON and the Python module name them.
const char* linearity_statistic_kind(const LinearityTest& t);
const char* linearity_bootstrap(const LinearityTest& t);

// The plain message of a linearity test that could not be computed, or nullptr.
const char* linearity_failure_message(LinearityFailure f);

}  // namespace gorva
