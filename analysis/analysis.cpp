#include "analysis/analysis.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/settings.hpp"
#include "model/model_choice.hpp"
#include "report/xlsx.hpp"
#include "run/forecast_evaluation.hpp"
#include "run/model_selection.hpp"
#include "run/model_statistics.hpp"
#include "run/regime_tests.hpp"
#include "run/plan.hpp"

namespace gorva {

namespace {

// Passes the run's calls on to the face's observer and keeps its plain messages for the report.
class RecordingToolkit final : public Toolkit {
public:
    explicit RecordingToolkit(Observer& to) : to_(to) {}
    void refresh(const ResultTexts& texts) override { to_.refresh(texts); }
    void message(std::string_view text) override {
        messages.emplace_back(text);
        to_.message(text);
    }
    void progress(int done, int last) override { to_.progress(done, last); }
    bool stop_requested() override { return to_.stop_requested(); }

    std::vector<std::string> messages;

private:
    Observer& to_;
};

// n_observations for the whole of a series given as values: its length less the held-out values,
// within the setting's allowed range.
void use_whole_series(Settings& settings, std::size_t length) {
    const long long n = static_cast<long long>(length) - settings.model.n_predictions;
    const Field<ModelParameters>* f = find_model_field("n_observations");
    if (f && f->valid && !f->valid->contains(static_cast<double>(n)))
        throw Error(ErrorKind::BadSetting, "n_observations: " + std::to_string(n) + " is outside the allowed range " +
                                               describe_range(*f->valid, FieldKind::Int) + " (" +
                                               std::to_string(length) + " values less n_predictions " +
                                               std::to_string(settings.model.n_predictions) + ")");
    settings.model.n_observations = static_cast<int>(n);
}

// The values a binding handed over, checked as the course-file reader checks what it reads: the
// first T of them (T = n_observations + n_predictions), with their dates and the other column of
// a threshold variable "column:NAME".
CourseValues given_values(const RunPlan& plan, const Input& input) {
    for (const char* name : {"column", "start"})
        if (!model_text(plan.model(), name)->empty())
            throw Error(ErrorKind::BadSetting, std::string(name) + ": only with a course file, not with values");
    const std::vector<double>& x = *input.values;
    const std::size_t total = static_cast<std::size_t>(plan.total());
    CourseValues c;
    c.values.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(total, x.size())));
    for (std::size_t i = 0; i < c.values.size(); ++i)
        if (!std::isfinite(c.values[i]))
            throw RunError("Element " + std::to_string(i + 1) + " could not be read", ErrorKind::Input);
    if (x.size() < total) throw RunError("Element of time series less of " + std::to_string(total), ErrorKind::Input);

    const std::vector<double>& w = input.threshold_values;
    if (!plan.threshold.row().takes_column) {
        if (!w.empty()) throw Error(ErrorKind::BadSetting, "threshold_values: only with threshold_variable column:NAME");
    } else {
        if (w.empty())
            throw Error(ErrorKind::BadSetting, "threshold_variable " + plan.model().threshold_variable +
                                                   ": give the other column's values as threshold_values");
        if (w.size() != x.size())
            throw RunError("threshold_values: " + std::to_string(w.size()) + " values for a series of " +
                               std::to_string(x.size()),
                           ErrorKind::Input);
        c.threshold_values.assign(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(total));
        for (std::size_t i = 0; i < total; ++i)
            if (!std::isfinite(c.threshold_values[i]))
                throw RunError("threshold_values: element " + std::to_string(i + 1) + " is not a finite number",
                               ErrorKind::Input);
    }
    if (!input.dates.empty()) {
        if (input.dates.size() != x.size())
            throw RunError("dates: " + std::to_string(input.dates.size()) + " dates for a series of " +
                               std::to_string(x.size()),
                           ErrorKind::Input);
        c.dates.assign(input.dates.begin(), input.dates.begin() + static_cast<std::ptrdiff_t>(total));
    }
    return c;
}

}  // namespace

Analysis analyse(const Request& request, Observer& observer) {
    RecordingToolkit toolkit(observer);
    Context ctx;
    ctx.settings = request.settings;
    ctx.texts = request.texts;
    ctx.toolkit = &toolkit;
    ctx.work_dir = request.work_dir;
    ctx.plain_path = request.plain;
    ctx.refine = request.refine;
    ctx.select_delay_up_to = request.select_delay_up_to;
    ctx.select_regimes_replications = request.select_regimes_replications;
    ctx.select_regimes_robust = request.robust;
    if (request.seed) ctx.clock = [seed = *request.seed] { return seed; };
    if (request.input.values && request.input.whole_series) use_whole_series(ctx.settings, request.input.values->size());

    Analysis a;
    RunOutcome outcome;
    if (request.run) {
        outcome = request.run(ctx);
    } else {
        std::optional<CourseValues> given;
        if (request.input.values) given = given_values(resolve(ctx.settings, ctx.work_dir), request.input);
        Estimate e = run_estimation(ctx, std::move(given), request.replace_result_files);
        outcome = std::move(e.outcome);
        a.result_files = std::move(e.files);
    }

    RunReport& report = a.report;
    report.settings = outcome.plan.settings;
    report.seed = outcome.seed;
    report.texts = ctx.texts;
    report.series_variance = outcome.series_variance;
    report.fitness = outcome.fitness;
    report.best_fitness = outcome.best_fitness;
    report.candidates = outcome.candidates;
    if (outcome.refine) report.refine = RefineReport{outcome.refine->from_fitness, outcome.refine->candidates};
    report.model = outcome.model;
    if (report.model && request.standard_errors)
        report.model->inference.threshold_intervals = threshold_intervals_published(*report.model);
    if (report.model && request.robust) report.model->inference.robust = hc3_standard_errors_published(*report.model);
    for (const DelayScore& d : outcome.delays) report.delays.push_back({d.delay, d.fitness, d.first_t, d.rows});
    std::vector<std::string>& messages = toolkit.messages;

    // The statistics asked for, from a generator of their own.
    Statistics& st = report.statistics;
    st.forecast_asked = request.forecast_horizon.has_value();
    st.linearity_asked = request.linearity_replications.has_value();
    st.standard_errors_asked = request.standard_errors;
    st.model_selection_asked = request.model_selection;
    st.evaluation_asked = request.evaluate;
    st.regime_tests_asked = request.select_regimes_replications > 0 || request.regime_test_replications.has_value();
    st.asked = st.forecast_asked || st.linearity_asked || st.regime_tests_asked ||
               request.threshold_bootstrap_replications.has_value();
    st.seed = request.statistics_seed ? static_cast<std::uint64_t>(*request.statistics_seed)
                                      : statistics_seed(outcome.seed, request.seed ? *request.seed : ctx.clock());
    const PublishedModel* model = report.model ? &*report.model : nullptr;
    if ((st.asked || st.evaluation_asked) && !model) messages.emplace_back("No model was published: no forecast or test.");
    const auto progress = [&observer](Stage stage) {
        return [&observer, stage](int done, int total) {
            observer.stage_progress(stage, done, total);
            return !observer.stop_requested();
        };
    };
    if (model && request.forecast_horizon)
        st.forecast = forecast_published(*model, *request.forecast_horizon, request.forecast_paths, st.seed,
                                         progress(Stage::Forecast));
    if (model && request.linearity_replications) {
        const LinearityTest test =
            request.robust ? robust_linearity_test_published(*model, *request.linearity_replications, st.seed,
                                                             progress(Stage::LinearityTest))
                           : linearity_test_published(*model, *request.linearity_replications, st.seed, request.plain,
                                                      progress(Stage::LinearityTest));
        if (const char* failure = linearity_failure_message(test.failure))
            messages.emplace_back(failure);
        else
            st.linearity = test;
    }

    if (outcome.regime_tests)
        st.regime_tests = outcome.regime_tests;
    else if (model && request.regime_test_replications)
        st.regime_tests = regime_tests(*model, *request.regime_test_replications, st.seed, false,
                                       [&observer](int, int done, int total) {
                                           observer.stage_progress(Stage::RegimeTests, done, total);
                                           return !observer.stop_requested();
                                       },
                                       request.robust);
    if (model && request.threshold_bootstrap_replications) {
        ThresholdBootstrap b = threshold_bootstrap_published(*model, *request.threshold_bootstrap_replications, st.seed,
                                                             progress(Stage::ThresholdBootstrap));
        if (b.cancelled)
            messages.emplace_back("Stopped: no bootstrap intervals of the thresholds.");
        else
            report.model->inference.threshold_bootstrap = std::move(b);
    }
    if (model && request.model_selection)
        st.model_selection = model_selection(*model, [&observer] { return observer.stop_requested(); });
    if (model && request.evaluate) {
        ForecastEvaluation e = forecast_evaluation_published(*model, progress(Stage::ForecastEvaluation));
        if (const char* refused = evaluation_refusal_message(e.refusal))
            messages.emplace_back(refused);
        else
            st.forecast_evaluation = std::move(e);
    }

    // The spreadsheet of the model, with the forecast when one was made. Everything that can fail
    // is done before the result files are replaced, so that a failure leaves the previous ones.
    if (request.xlsx && !model) messages.emplace_back("No model was published: no spreadsheet.");
    if (request.xlsx && model)
        if (const auto failure = write_spreadsheet(*model, st.forecast, *request.xlsx))
            a.xlsx_failure = "spreadsheet not written: " + *failure;
    // The result files of the run (an injected run has replaced them itself); then the charts.
    if (!request.run && request.replace_result_files)
        replace_result_files(outcome.plan, a.result_files, outcome);
    report.files = outcome.files;
    if (request.charts_dir && !model) messages.emplace_back("No model was published: no charts.");
    if (request.charts_dir && model) {
        if (!request.charts)
            a.charts_failure = "--charts: this program was built without the charts";
        else
            a.charts_failure = request.charts(*model, request.charts_dir->string(), st.forecast ? &*st.forecast : nullptr);
    }
    report.notes = outcome.notes;
    report.model_choice = outcome.model_choice;
    report.messages = std::move(messages);
    a.outcome = std::move(outcome);
    return a;
}

namespace {

// The context's toolkit as an analysis's observer.
class ToolkitObserver final : public Observer {
public:
    explicit ToolkitObserver(Toolkit* to) : to_(to) {}
    void refresh(const ResultTexts& texts) override {
        if (to_) to_->refresh(texts);
    }
    void message(std::string_view text) override {
        if (to_) to_->message(text);
    }
    void progress(int done, int last) override {
        if (to_) to_->progress(done, last);
    }
    bool stop_requested() override { return to_ && to_->stop_requested(); }

private:
    Toolkit* to_;
};

}  // namespace

RunOutcome analyse_context(Context& ctx) {
    Request request;
    request.settings = ctx.settings;
    request.texts = ctx.texts;
    request.work_dir = ctx.work_dir;
    request.seed = ctx.clock();
    request.plain = ctx.plain_path;
    request.refine = ctx.refine;
    request.select_delay_up_to = ctx.select_delay_up_to;
    ToolkitObserver observer(ctx.toolkit);
    Analysis a = analyse(request, observer);
    ctx.texts = a.report.texts;
    return std::move(a.outcome);
}

std::string analysis_json(const Analysis& a) { return json_report(a.report); }
std::string analysis_text(const Analysis& a) { return text_report(a.report); }

}  // namespace gorva
