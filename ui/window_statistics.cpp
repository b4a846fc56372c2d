#include "ui/window_statistics.hpp"

#include <utility>

namespace gorva::ui {

namespace {

// The analysis's progress and Stop as the caller's functions.
class FunctionObserver final : public Observer {
public:
    FunctionObserver(const std::function<void(Stage, int, int)>& progress, const std::function<bool()>& stop)
        : progress_(progress), stop_(stop) {}
    void stage_progress(Stage stage, int done, int total) override {
        if (progress_) progress_(stage, done, total);
    }
    bool stop_requested() override { return stop_ && stop_(); }

private:
    const std::function<void(Stage, int, int)>& progress_;
    const std::function<bool()>& stop_;
};

// The analysis's first plain message (a failure or a refusal), or `otherwise`.
std::string message_or(const Analysis& a, const char* otherwise) {
    return a.report.messages.empty() ? otherwise : a.report.messages.front();
}

constexpr StatisticRow kRows[] = {
    {StatisticKind::ThresholdBootstrap, "Threshold intervals cancelled.",
     [](Request& r, const StatisticAsk& a) { r.threshold_bootstrap_replications = a.bootstrap_replications; },
     [](const PublishedModel&, const StatisticAsk& a) { return a.bootstrap_replications; },
     [](Analysis& from, RunReport& held, bool cancelled) {
         auto& b = from.report.model->inference.threshold_bootstrap;
         if (cancelled || !b || b->cancelled) return Taken{false, "Threshold intervals cancelled."};
         held.model->inference.threshold_bootstrap = std::move(b);
         return Taken{true, {}};
     },
     [](RunReport& held) { held.model->inference.threshold_bootstrap.reset(); }},
    {StatisticKind::Forecast, "Forecast cancelled.",
     [](Request& r, const StatisticAsk& a) {
         r.forecast_horizon = a.horizon;
         r.forecast_paths = a.paths;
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
         r.linearity_replications = a.linearity_replications;
         r.robust = a.robust;
     },
     [](const PublishedModel&, const StatisticAsk& a) { return a.linearity_replications; },
     [](Analysis& from, RunReport& held, bool cancelled) {
         auto& t = from.report.statistics.linearity;
         if (cancelled || (t && t->cancelled)) return Taken{false, "Linearity test cancelled."};
         if (!t) return Taken{false, message_or(from, "Linearity test: no result.")};
         held.statistics.linearity = std::move(t);
         return Taken{true, {}};
     },
     [](RunReport& held) { held.statistics.linearity.reset(); }},
    // The table and the tests keep what was done when cancelled.
    {StatisticKind::RegimeTestsAndSelection, nullptr,
     [](Request& r, const StatisticAsk& a) {
         r.model_selection = true;
         r.regime_test_replications = a.regime_test_replications;
         r.robust = a.robust;
     },
     [](const PublishedModel&, const StatisticAsk& a) { return a.regime_test_replications.value_or(0); },
     [](Analysis& from, RunReport& held, bool cancelled) {
         held.statistics.regime_tests = std::move(from.report.statistics.regime_tests);
         held.statistics.model_selection = std::move(from.report.statistics.model_selection);
         return Taken{true, cancelled ? "Cancelled: what was done is shown." : ""};
     },
     [](RunReport& held) {
         held.statistics.regime_tests.reset();
         held.statistics.model_selection.reset();
     }},
    {StatisticKind::Evaluation, "Forecast comparison cancelled.",
     [](Request& r, const StatisticAsk&) { r.evaluate = true; },
     [](const PublishedModel& m, const StatisticAsk&) { return static_cast<int>(m.holdout_observations().size()); },
     [](Analysis& from, RunReport& held, bool cancelled) {
         auto& e = from.report.statistics.forecast_evaluation;
         if (!e) return Taken{false, message_or(from, "Forecast comparison: no result.")};
         if (cancelled || e->cancelled) return Taken{false, "Forecast comparison cancelled."};
         held.statistics.forecast_evaluation = std::move(e);
         return Taken{true, {}};
     },
     [](RunReport& held) { held.statistics.forecast_evaluation.reset(); }},
};

}  // namespace

std::span<const StatisticRow> statistic_rows() { return kRows; }

const StatisticRow& statistic_row(StatisticKind kind) {
    for (const StatisticRow& row : kRows)
        if (row.kind == kind) return row;
    return kRows[0];  // every kind has its row
}

Analysis compute_statistics(const PublishedModel& model, Request request, std::uint64_t seed,
                            const std::function<void(Stage, int, int)>& progress, const std::function<bool()>& stop) {
    request.settings = model.settings;
    request.statistics_seed = static_cast<std::int64_t>(seed);
    request.replace_result_files = false;
    request.run = [&model](Context&) {
        RunOutcome outcome;
        outcome.model = model;
        return outcome;
    };
    FunctionObserver observer(progress, stop);
    return analyse(request, observer);
}

std::string statistics_report(const RunReport& held) {
    RunReport r;
    r.model = held.model;
    r.statistics = held.statistics;
    Statistics& st = r.statistics;
    // The seed is named, as gorva-batch names it, once something drew from it.
    st.asked = st.forecast || st.linearity || st.regime_tests || (r.model && r.model->inference.threshold_bootstrap);
    Analysis a;
    a.report = std::move(r);
    return analysis_text(a);
}

PublishedModel with_inference(PublishedModel model, bool intervals, bool robust) {
    Request request;
    request.standard_errors = intervals;
    request.robust = robust;
    Analysis a = compute_statistics(model, request, 0, {}, {});
    CoefficientInference& got = a.report.model->inference;
    if (intervals) model.inference.threshold_intervals = std::move(got.threshold_intervals);
    if (robust) model.inference.robust = std::move(got.robust);
    return model;
}

}  // namespace gorva::ui
