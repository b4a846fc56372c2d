/*
 * Computes statistics for a model that already exists and keeps their results in a held report. A
 * table gives, for each kind of statistic, how to ask for it, its count, how to move its result
 * from an analysis into the held report and how to drop it again. compute_statistics runs the
 * analysis with a run function that hands back the given model, and with_inference uses it to fill
 * in parts of a model's inference. statistics_report goes the other way and writes what is held as
 * text.
 */
#include "ui/window_statistics.hpp"

#include <utility>

namespace gorva::ui {

namespace {

// The analysis's progress and Stop as the caller's functions.
class FunctionObserver final : public Observer {
public:
    FunctionObserver(const std::function<void(Stage, int, int)>& progress, const std::function<bool()>& stop)
        : progress_(progress), stop_(stop) {}
    // An empty progress function is skipped. The analysis names its statistic by text, which
    // stage_of turns into a Stage.
    void stage_progress(const gorva::StatisticRow& row, std::int64_t done, std::int64_t total) override {
        if (progress_) progress_(stage_of(row.name), static_cast<int>(done), static_cast<int>(total));
    }
    // Without a stop function the answer is no, so the work is never asked to end.
    bool stop_requested() override { return stop_ && stop_(); }

private:
    // References, not copies: both functions must outlive the observer. compute_statistics keeps
    // to this by making the observer a local used for one analysis.
    const std::function<void(Stage, int, int)>& progress_;
    const std::function<bool()>& stop_;
};

// The analysis's first plain message (a failure or a refusal), or `otherwise`.
std::string message_or(const Analysis& a, const char* otherwise) {
    return a.report.messages.empty() ? otherwise : a.report.messages.front();
}

// The functions of a row stand in this order: set the request's options, give the count, take the
// result, drop it. A take that returns false leaves the held report untouched, so an earlier
// result survives a cancelled or refused attempt.
constexpr StatisticRow kRows[] = {
    {StatisticKind::ThresholdBootstrap, "Threshold intervals cancelled.",
     [](Request& r, const StatisticAsk& a) { r.options.set("threshold_bootstrap", a.bootstrap_replications); },
     [](const PublishedModel&, const StatisticAsk& a) { return a.bootstrap_replications; },
     [](Analysis& from, RunReport& held, bool cancelled) {
         auto& b = from.report.model->inference.threshold_bootstrap;
         // Cancelling can show in two places, the caller's flag and the result's own mark; either
         // one refuses the result, and so does a missing result.
         if (cancelled || !b || b->cancelled) return Taken{false, "Threshold intervals cancelled."};
         held.model->inference.threshold_bootstrap = std::move(b);
         return Taken{true, {}};
     },
     [](RunReport& held) { held.model->inference.threshold_bootstrap.reset(); }},
    {StatisticKind::Forecast, "Forecast cancelled.",
     [](Request& r, const StatisticAsk& a) {
         r.options.set("forecast", a.horizon);
         r.options.set("forecast_paths", a.paths);
     },
     [](const PublishedModel&, const StatisticAsk& a) { return a.horizon; },
     [](Analysis& from, RunReport& held, bool cancelled) {
         auto& f = from.report.statistics.forecast;
         if (cancelled || !f || f->cancelled) return Taken{false, "Forecast cancelled."};
         held.statistics.forecast = std::move(f);
         return Taken{true, {}};
     },
     [](RunReport& held) { held.statistics.forecast.reset(); }},
    {StatisticKind::Linearity, "Linearity test cancelled.",
     [](Request& r, const StatisticAsk& a) {
         r.options.set("linearity_test", a.linearity_replications);
         // The 0 does not switch robust off: the option is set only when robust is wanted, and
         // with_inference asks for it in the same way.
         if (a.robust) r.options.set("robust", 0);
     },
     [](const PublishedModel&, const StatisticAsk& a) { return a.linearity_replications; },
     [](Analysis& from, RunReport& held, bool cancelled) {
         auto& t = from.report.statistics.linearity;
         // A cancelled test is sorted out first, so a missing result below means that the analysis
         // failed or refused, and its own message is shown.
         if (cancelled || (t && t->cancelled)) return Taken{false, "Linearity test cancelled."};
         if (!t) return Taken{false, message_or(from, "Linearity test: no result.")};
         held.statistics.linearity = std::move(t);
         return Taken{true, {}};
     },
     [](RunReport& held) { held.statistics.linearity.reset(); }},
    // The table and the tests keep what was done when cancelled.
    {StatisticKind::RegimeTestsAndSelection, nullptr,
     [](Request& r, const StatisticAsk& a) {
         // Model selection is asked every time, the regime tests only when a replication count is
         // given; without one the count below is 0.
         r.options.set("model_selection", 0);
         if (a.regime_test_replications) r.options.set("regime_tests", *a.regime_test_replications);
         if (a.robust) r.options.set("robust", 0);
     },
     [](const PublishedModel&, const StatisticAsk& a) { return a.regime_test_replications.value_or(0); },
     [](Analysis& from, RunReport& held, bool cancelled) {
         // Both are assigned even when empty, so an earlier result that this analysis did not
         // produce is cleared, not kept beside the new one.
         held.statistics.regime_tests = std::move(from.report.statistics.regime_tests);
         held.statistics.model_selection = std::move(from.report.statistics.model_selection);
         return Taken{true, cancelled ? "Cancelled: what was done is shown." : ""};
     },
     [](RunReport& held) {
         held.statistics.regime_tests.reset();
         held.statistics.model_selection.reset();
     }},
    {StatisticKind::Evaluation, "Forecast comparison cancelled.",
     [](Request& r, const StatisticAsk&) { r.options.set("evaluate", 0); },
     [](const PublishedModel& m, const StatisticAsk&) { return static_cast<int>(m.holdout_observations().size()); },
     [](Analysis& from, RunReport& held, bool cancelled) {
         auto& e = from.report.statistics.forecast_evaluation;
         // Checked before cancelling, unlike the linearity test: when there is no result, the
         // analysis's message is shown even if Cancel was pressed.
         if (!e) return Taken{false, message_or(from, "Forecast comparison: no result.")};
         if (cancelled || e->cancelled) return Taken{false, "Forecast comparison cancelled."};
         held.statistics.forecast_evaluation = std::move(e);
         return Taken{true, {}};
     },
     [](RunReport& held) { held.statistics.forecast_evaluation.reset(); }},
};

}  // namespace

// The names are those under which the rows set their options. Another name, such as "robust",
// gives Stage::Other.
Stage stage_of(std::string_view statistic) {
    if (statistic == "forecast") return Stage::Forecast;
    if (statistic == "linearity_test") return Stage::LinearityTest;
    if (statistic == "regime_tests") return Stage::RegimeTests;
    if (statistic == "model_selection") return Stage::ModelSelection;
    if (statistic == "evaluate") return Stage::ForecastEvaluation;
    if (statistic == "threshold_bootstrap") return Stage::ThresholdBootstrap;
    return Stage::Other;
}

std::span<const StatisticRow> statistic_rows() { return kRows; }

const StatisticRow& statistic_row(StatisticKind kind) {
    for (const StatisticRow& row : kRows)
        if (row.kind == kind) return row;
    // A new StatisticKind needs a row in the table, or it would be served by the threshold
    // bootstrap's.
    return kRows[0];  // every kind has its row
}

// The request is a copy, so the changes below stay here. Its settings, its forecast seed and its
// run function are replaced whatever the caller put there; its other options are kept.
Analysis compute_statistics(const PublishedModel& model, Request request, std::uint64_t seed,
                            const std::function<void(Stage, int, int)>& progress, const std::function<bool()>& stop) {
    request.settings = model.settings;
    request.options.set("forecast_seed", static_cast<std::int64_t>(seed));
    request.replace_result_files = false;
    // The model is captured by reference, which holds because the analysis runs before this
    // function returns. The outcome gets a copy, so the caller's model is not changed.
    request.run = [&model](Context&) {
        RunOutcome outcome;
        outcome.model = model;
        return outcome;
    };
    FunctionObserver observer(progress, stop);
    return analyse(request, observer);
}

std::string statistics_report(const RunReport& held) {
    // Only the model and the statistics are carried over; messages and the rest of the held report
    // stay out of the text.
    RunReport r;
    r.model = held.model;
    r.statistics = held.statistics;
    // The statistics held are those a gorva-batch run asking them reports.
    Statistics& st = r.statistics;
    // The held results may come from several analyses, so the list is built anew from what is
    // present. With a forecast and a linearity test held it becomes "forecast", "linearity_test",
    // in the order below and not the order of computing.
    st.asked.clear();
    const auto held_if = [&st](bool held, const char* name) {
        if (held) st.asked.emplace_back(name);
    };
    // Null without a model, which skips the two entries that live in its inference.
    const CoefficientInference* inf = r.model ? &r.model->inference : nullptr;
    held_if(inf && inf->robust.has_value(), "robust");
    held_if(inf && inf->threshold_bootstrap.has_value(), "threshold_bootstrap");
    held_if(st.forecast.has_value(), "forecast");
    held_if(st.linearity.has_value(), "linearity_test");
    held_if(st.regime_tests.has_value(), "regime_tests");
    held_if(st.model_selection.has_value(), "model_selection");
    held_if(st.forecast_evaluation.has_value(), "evaluate");
    Analysis a;
    a.report = std::move(r);
    return analysis_text(a);
}

PublishedModel with_inference(PublishedModel model, bool intervals, bool robust) {
    Request request;
    if (intervals) request.options.set("standard_errors", 0);
    if (robust) request.options.set("robust", 0);
    // Empty functions mean no progress and no way to stop: the caller waits until the analysis is
    // done.
    Analysis a = compute_statistics(model, request, 0, {}, {});
    CoefficientInference& got = a.report.model->inference;
    // Only the parts asked for are moved over; the others keep the values the model came with.
    if (intervals) model.inference.threshold_intervals = std::move(got.threshold_intervals);
    if (robust) model.inference.robust = std::move(got.robust);
    return model;
}

}  // namespace gorva::ui
