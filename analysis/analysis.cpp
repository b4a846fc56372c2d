/*
 * Turns a request into a finished analysis. The options become fields of a run context, the run or
 * an injected replacement produces an outcome, and the outcome is copied into a report that the
 * catalogue's rows then extend with the statistics asked for. Outputs follow in a fixed order:
 * spreadsheet, result files, charts. Messages from the run and from the later steps gather in one
 * list that ends in the report. A caller that holds only a context goes through the same path by
 * way of an adapter, and the two renderers walk the same catalogue rows over the finished report.
 */
#include "analysis/analysis.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/settings.hpp"
#include "model/model_choice.hpp"
#include "report/xlsx.hpp"
#include "run/model_statistics.hpp"
#include "run/plan.hpp"

namespace gorva {

namespace {

// Passes the run's calls on to the face's observer and keeps its plain messages for the report.
class RecordingToolkit final : public Toolkit {
public:
    explicit RecordingToolkit(Observer& to) : to_(to) {}
    void refresh(const ResultTexts& texts) override { to_.refresh(texts); }
    void message(std::string_view text) override {
        // Stored as a string of its own, since the characters behind a view need not outlive the
        // call.
        messages.emplace_back(text);
        to_.message(text);
    }
    void progress(int done, int last) override { to_.progress(done, last); }
    bool stop_requested() override { return to_.stop_requested(); }

    // Public because analyse and the statistics append to it directly; what they add reaches the
    // report but is not sent to the observer.
    std::vector<std::string> messages;

private:
    Observer& to_;
};

// n_observations for the whole of a series given as values: its length less the held-out values,
// within the setting's allowed range.
void use_whole_series(Settings& settings, std::size_t length) {
    // Signed arithmetic, so a series shorter than the held-out part gives a negative count instead
    // of wrapping: 100 values less 10 give 90, 5 less 10 give -5.
    const long long n = static_cast<long long>(length) - settings.model.n_predictions;
    const Field<ModelParameters>* f = find_model_field("n_observations");
    // Tested while n is still a long long, before the cast to int below could change it. The
    // message shows both terms of the subtraction.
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
    // Both settings must be empty here: they are refused when values are given, not silently
    // ignored.
    for (const char* name : {"column", "start"})
        if (!model_text(plan.model(), name)->empty())
            throw Error(ErrorKind::BadSetting, std::string(name) + ": only with a course file, not with values");
    const std::vector<double>& x = *input.values;
    const std::size_t total = static_cast<std::size_t>(plan.total());
    CourseValues c;
    // Takes at most what is there, so the elements are examined before the length is. With T = 100
    // and 80 values of which the fifth is NaN, the error names element 5, not the missing 20.
    c.values.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(std::min(total, x.size())));
    for (std::size_t i = 0; i < c.values.size(); ++i)
        if (!std::isfinite(c.values[i]))
            throw RunError("Element " + std::to_string(i + 1) + " could not be read", ErrorKind::Input);
    // From here on x holds at least T values, which the copies of the first T threshold values and
    // dates below rely on.
    if (x.size() < total) throw RunError("Element of time series less of " + std::to_string(total), ErrorKind::Input);

    const std::vector<double>& w = input.threshold_values;
    if (!plan.threshold.row().takes_column) {
        if (!w.empty()) throw Error(ErrorKind::BadSetting, "threshold_values: only with threshold_variable column:NAME");
    } else {
        if (w.empty())
            throw Error(ErrorKind::BadSetting, "threshold_variable " + plan.model().threshold_variable +
                                                   ": give the other column's values as threshold_values");
        // Compared with the whole series and not with T, because both columns are cut to the same
        // first T afterwards; equal lengths keep element i of one beside element i of the other.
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

// Errors of the run and refused input leave as exceptions, whereas a spreadsheet or charts that
// could not be written come back as text in the analysis, so that the computed results are still
// returned.
Analysis analyse(const Request& request, Observer& observer) {
    const Options& options = request.options;
    RecordingToolkit toolkit(observer);
    Context ctx;
    ctx.settings = request.settings;
    ctx.texts = request.texts;
    ctx.toolkit = &toolkit;
    ctx.work_dir = options.text("workdir");
    ctx.plain_path = options.has("plain");
    ctx.refine = options.has("refine");
    // Zero stands for no choice of the delay. The replications below use zero in the same way.
    ctx.select_delay_up_to = options.has("select_delay") ? static_cast<int>(options.number("select_delay")) : 0;
    // The regime count is chosen with the regime tests' replications.
    ctx.select_regimes_replications =
        options.has("select_regimes") ? static_cast<int>(options.number("regime_tests")) : 0;
    ctx.select_regimes_robust = options.has("robust");
    const bool seeded = options.has("seed");
    const std::int64_t seed = options.number("seed");
    // With a seed the clock becomes a constant, so each later reading gives the same number.
    // Without one the context keeps the clock it came with, which is read again for the
    // statistics' seed.
    if (seeded) ctx.clock = [seed] { return seed; };
    // Must come before the plan is resolved, because T, and with it the number of values taken,
    // follows from n_observations.
    if (request.input.values && request.input.whole_series) use_whole_series(ctx.settings, request.input.values->size());

    Analysis a;
    RunOutcome outcome;
    if (request.run) {
        outcome = request.run(ctx);
    } else {
        std::optional<CourseValues> given;
        // This plan only serves to check and cut the values; run_estimation receives the context
        // and the values, not the plan.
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
    for (const DelayScore& d : outcome.delays) report.delays.push_back({d.delay, d.fitness, d.first_t, d.rows});
    std::vector<std::string>& messages = toolkit.messages;

    // The statistics asked for, in the catalogue's order, from a generator of their own.
    Statistics& st = report.statistics;
    bool told = false;
    // Each row decides for itself whether it was asked, which can depend on more than its own
    // name: select_regimes alone also marks regime_tests as asked.
    for (const StatisticRow& row : statistic_rows())
        if (row.asked(options)) {
            st.asked.emplace_back(row.name);
            told = told || row.tells_no_model;
        }
    // An explicit forecast_seed wins; otherwise the seed is derived from the run's seed and the
    // seed option or a clock reading. It is kept in the report so that the renderers can show it.
    st.seed = options.has("forecast_seed") ? static_cast<std::uint64_t>(options.number("forecast_seed"))
                                           : statistics_seed(outcome.seed, seeded ? seed : ctx.clock());
    st.regime_tests = outcome.regime_tests;  // the run's, when it chose the regime count
    if (told && !report.model) messages.emplace_back("No model was published: no forecast or test.");
    for (const StatisticRow& row : statistic_rows()) {
        // Rows without a compute hook were dealt with by the run itself, and the others need a
        // published model.
        if (!report.model || !row.compute || !st.was_asked(row.name)) continue;
        // The result tells the statistic whether to go on. A call with a total of 0 reports no
        // step and only asks about a stop.
        const Progress progress = [&observer, &row](std::int64_t done, std::int64_t total) {
            if (total > 0) observer.stage_progress(row, done, total);
            return !observer.stop_requested();
        };
        run_statistic(row, options, st.seed, progress, report, messages);
    }
    const PublishedModel* model = report.model ? &*report.model : nullptr;
    const std::optional<std::filesystem::path> xlsx =
        options.has("xlsx") ? std::optional<std::filesystem::path>(options.text("xlsx")) : std::nullopt;
    const std::optional<std::filesystem::path> charts_dir =
        options.has("charts") ? std::optional<std::filesystem::path>(options.text("charts")) : std::nullopt;

    // The spreadsheet of the model, with the forecast when one was made. Everything that can fail
    // is done before the result files are replaced, so that a failure leaves the previous ones.
    if (xlsx && !model) messages.emplace_back("No model was published: no spreadsheet.");
    // Comes after the statistics because the sheet takes the forecast. A failure is stored as
    // text, so the result files and the charts still get their turn.
    if (xlsx && model)
        if (const auto failure = write_spreadsheet(*model, st.forecast, *xlsx))
            a.xlsx_failure = "spreadsheet not written: " + *failure;
    // The result files of the run (an injected run has replaced them itself); then the charts.
    if (!request.run && request.replace_result_files)
        replace_result_files(outcome.plan, a.result_files, outcome);
    // Copied only after the replacement above, so that the report tells what became of the files.
    report.files = outcome.files;
    if (charts_dir && !model) messages.emplace_back("No model was published: no charts.");
    if (charts_dir && model) {
        if (!request.charts)
            a.charts_failure = "--charts: this program was built without the charts";
        else
            a.charts_failure = request.charts(*model, charts_dir->string(), st.forecast ? &*st.forecast : nullptr);
    }
    report.notes = outcome.notes;
    report.model_choice = outcome.model_choice;
    report.messages = std::move(messages);
    // Moved last: the report's fields above are copied from the outcome, which must not be read
    // after this.
    a.outcome = std::move(outcome);
    return a;
}

namespace {

// The context's toolkit as an analysis's observer.
class ToolkitObserver final : public Observer {
public:
    // The pointer may be null: the calls are then dropped and no stop is ever requested. The
    // progress of statistics is not passed on, as stage_progress keeps its empty default.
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

// If analyse throws, ctx.texts keeps its previous content, since it is assigned only after the
// analysis has returned.
RunOutcome analyse_context(Context& ctx) {
    Request request;
    request.settings = ctx.settings;
    request.texts = ctx.texts;
    // The clock is read once here and passed as the seed, so everything inside the analysis works
    // from the same reading.
    request.options.set("seed", ctx.clock());
    if (!ctx.work_dir.empty()) request.options.set("workdir", 0, ctx.work_dir.string());
    if (ctx.plain_path) request.options.set("plain", 0);
    if (ctx.refine) request.options.set("refine", 0);
    // Left unset when zero, because an option counts as given once it is set, whatever its number,
    // and the delay choice would then be listed among the statistics asked.
    if (ctx.select_delay_up_to > 0) request.options.set("select_delay", ctx.select_delay_up_to);
    ToolkitObserver observer(ctx.toolkit);
    Analysis a = analyse(request, observer);
    ctx.texts = a.report.texts;
    return std::move(a.outcome);
}

// Collects name and JSON text pairs and hands them to json_report. Each row's hook is called
// whether it was asked or not and decides what to add: a statistic asked for without a result
// appears as null, one not asked has no key.
std::string analysis_json(const Analysis& a) {
    const Statistics& st = a.report.statistics;
    std::vector<std::pair<std::string, std::string>> members;
    // One drawing statistic is enough to show the seed, hence the break; it goes in before the
    // rows' own members.
    for (const StatisticRow& row : statistic_rows())
        if (row.draws && st.was_asked(row.name)) {
            members.emplace_back("statistics_seed", std::to_string(st.seed));
            break;
        }
    for (const StatisticRow& row : statistic_rows())
        if (row.json) row.json(a.report, st.was_asked(row.name), members);
    return json_report(a.report, members);
}

// Joins the rows' sections in catalogue order, where an empty string means that a row has nothing
// to show. The seed comes after the sections, and only when a statistic that draws random numbers
// was asked.
std::string analysis_text(const Analysis& a) {
    const Statistics& st = a.report.statistics;
    std::string statistics;
    bool seed = false;
    for (const StatisticRow& row : statistic_rows()) {
        if (row.text) statistics += row.text(a.report, st.was_asked(row.name));
        seed = seed || (row.draws && st.was_asked(row.name));
    }
    if (seed) statistics += "Statistics seed\n  " + std::to_string(st.seed) + "\n";
    return text_report(a.report, statistics);
}

}  // namespace gorva
