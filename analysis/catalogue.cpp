/*
 * Keeps two tables, one of options and one of statistics, and derives from them what the faces
 * need. The option table feeds name lookup, the lists for the bindings and the help and
 * documentation texts, so a row added there appears in all of them for the faces it names. Options
 * holds the values given and checks each name against that table. A statistics row carries hooks:
 * one tells whether it was asked, one computes into the report, and others render the report as
 * text or JSON, so computing has to come before rendering. Both tables are built on first use and
 * stay unchanged afterwards.
 */
#include "analysis/catalogue.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/settings.hpp"
#include "base/settings_reference.hpp"
#include "model/forecast.hpp"
#include "model/linearity.hpp"
#include "model/threshold_bootstrap.hpp"
#include "report/dynamics_report.hpp"
#include "report/forecast_evaluation_report.hpp"
#include "report/json.hpp"
#include "report/statistics_texts.hpp"
#include "report/threshold_bootstrap_report.hpp"
#include "run/forecast_evaluation.hpp"
#include "run/model_dynamics.hpp"
#include "run/model_selection.hpp"
#include "run/model_statistics.hpp"
#include "run/regime_tests.hpp"

namespace gorva {

namespace {

// One bit per face, so that a row can name several: kBatch | kPython is 3, which shares no bit
// with kR (4), and kEvery is 7.
constexpr int kBatch = 1, kPython = 2, kR = 4, kEvery = kBatch | kPython | kR;

// The histories of the impulse responses when the data has more, and the constant starts of the
// skeleton besides the last values read.
constexpr int kDefaultGirfHistories = 1000;
// The skeleton option's meaning spells this number out as 20 constant starts, so the two have to
// change together.
constexpr int kSkeletonGrid = 20;

// What a row is beyond its OptionRow: the faces that take it.
struct Option {
    OptionRow row;
    // A row that names no faces is offered by all three.
    int faces = kEvery;
};

// The options. A range is written here once (or taken from the constant or setting it bounds).
const std::vector<Option>& options() {
    // Built at the first call and not at program start, so the lookup of the delay field does not
    // depend on the order in which static objects are initialised. The table is not changed later,
    // so references to its rows stay valid.
    static const std::vector<Option> rows = [] {
        // select_delay borrows its bounds from the delay setting, so the two cannot drift apart.
        // The field must exist and have a range, as both are dereferenced unchecked.
        const Range delays = *find_model_field("delay")->valid;
        using K = OptionKind;
        // The three numbers of a row are its lowest value, its highest value and its default,
        // where a default of 0 means that it has none. A meaning starts in lower case and has no
        // final full stop, because the manual page and the bindings capitalise it and add the
        // stop. The order here is the order in every generated text.
        return std::vector<Option>{
            {{"seed", "--seed", K::Integer, "N", 0, 0, 0, "the clock reading that seeds the first generation (default: the clock)"}},
            {{"exhaustive", "--exhaustive", K::Flag, "", 0, 0, 0,
              "score every model with at most three thresholds instead of the genetic search (the same as "
              "select_model=2)"}},
            {{"refine", "--refine", K::Flag, "", 0, 0, 0,
              "after the genetic search or the typed thresholds, a local search over threshold sets (move, add or "
              "drop one threshold, then change two at a time) until no change fits better"},
             kBatch | kPython},
            {{"workdir", "--workdir", K::Path, "DIR", 0, 0, 0,
              "read the course file and write the result files in DIR (default: here)"},
             kBatch},
            {{"plain", "--plain", K::Flag, "", 0, 0, 0,
              "search on the plain path (every fit from scratch, no cache; the linearity test fits every "
              "candidate): slower, the reference that the default fast path equals to the last bit"},
             kBatch},
            {{"standard_errors", "--standard-errors", K::Flag, "", 0, 0, 0,
              "the standard errors, t values and p-values of the coefficients (conditional on the thresholds), "
              "the thresholds' standard errors and the coefficients' standard errors joint with the thresholds, "
              "and the thresholds' profile likelihood intervals"}},
            {{"forecast", "--forecast", K::Count, "H", 1, kMaxForecastHorizon, 0,
              "forecast the H values after the last value read, with 80 % and 95 % intervals"}},
            {{"forecast_paths", "--forecast-paths", K::Count, "M", 1, 1000000, kDefaultForecastPaths,
              "simulated paths of the forecast (only with forecast)"}},
            {{"forecast_seed", "", K::Integer, "N", 0, 0, 0,
              "the seed of the forecast and the tests (default: the search's seed, else seed, else the clock)"},
             kPython | kR},
            {{"linearity_test", "--linearity-test", K::OptionalCount, "B", 1, 100000, kDefaultLinearityReplications,
              "test the linear autoregression against two regimes: sup F over thresholds, p-value from B "
              "bootstrap series"}},
            {{"robust", "--robust", K::Flag, "", 0, 0, 0,
              "heteroskedasticity-consistent (HC3) standard errors beside the classical ones; the linearity test "
              "and the regime tests then use the HC3 Wald statistic with a wild bootstrap (Rademacher weights, "
              "regressors fixed)"}},
            {{"model_selection", "--model-selection", K::Flag, "", 0, 0, 0,
              "a table per regime count (each at its exact optimum, found as the exhaustive search finds it) and "
              "order: SSR, the AIC and fitness above, and AIC, BIC and HQ counting every threshold as a "
              "parameter"}},
            {{"regime_tests", "--regime-tests", K::OptionalCount, "B", 1, 100000, kDefaultRegimeTestReplications,
              "test m against m + 1 regimes for m = 1 up to max_regimes - 1: sup F at the exact optimum of each, "
              "p-value from B bootstrap series under the fitted m-regime model"}},
            {{"select_regimes", "--select-regimes", K::Flag, "", 0, 0, 0,
              "publish the exhaustive search's optimum with the regime count the regime tests choose at 5 % (the "
              "first m not rejected against m + 1; with their B)"}},
            {{"threshold_bootstrap", "--threshold-bootstrap", K::OptionalCount, "B",
              kMinThresholdBootstrapReplications, kMaxThresholdBootstrapReplications,
              kDefaultThresholdBootstrapReplications,
              "the thresholds' profile likelihood intervals, each value's cut-off the 95 % quantile of the "
              "likelihood ratio at it over B bootstrap series of the model refitted there (found at the estimate "
              "and up to 8 other values, interpolated between them)"}},
            {{"select_delay", "--select-delay", K::Count, "D", static_cast<long long>(delays.lo),
              static_cast<long long>(delays.hi), 0,
              "run the chosen road for every delay 1 to D, each on the rows the largest delay allows, and publish "
              "the best (highest fitness, the lower delay among equals) fitted again at its delay as a run with "
              "that delay"}},
            {{"evaluate", "--evaluate", K::Flag, "", 0, 0, 0,
              "forecast each held-out value (n_predictions) one step ahead from the values before it, the model "
              "refitted at each origin with its thresholds kept, against the linear AR chosen by AIC on the same "
              "values: MSE, MAE and the Diebold-Mariano test (Harvey-Leybourne-Newbold correction)"}},
            {{"girf", "--girf", K::Count, "H", 1, kMaxResponseHorizon, 0,
              "generalized impulse responses at horizons 1 to H: per regime of the starting history and per "
              "shock, the mean over the histories of the data of the mean path after the shock less the mean path "
              "without it (Monte Carlo draws of the innovations resampled from the residuals), with its 5, 50 and "
              "95 % quantiles"}},
            {{"girf_histories", "--girf-histories", K::Count, "M", 1, 100000, kDefaultGirfHistories,
              "histories drawn at random from the data when it has more (only with girf)"}},
            {{"girf_shocks", "--girf-shocks", K::Count, "K", 1, 4, 2,
              "shocks of -K to -1 and +1 to +K residual standard deviations (only with girf)"}},
            {{"girf_draws", "--girf-draws", K::Count, "R", 1, 100000, kDefaultResponseDraws,
              "Monte Carlo draws per history (only with girf)"}},
            {{"simulate", "--simulate", K::Count, "N", 1, 1000000, 0,
              "simulate N values from the published model after 100 dropped ones, the innovations resampled "
              "from the residuals (not with another column as threshold variable)"}},
            {{"skeleton", "--skeleton", K::Flag, "", 0, 0, 0,
              "iterate the published model without noise from the last values read and from 20 constant starts "
              "over their range: where it ends (a fixed point, a limit cycle with its period, values, regimes and "
              "amplitude, divergence or no period found) and the attractors of the starts (not with another "
              "column as threshold variable)"}},
            {{"xlsx", "--xlsx", K::Path, "FILE", 0, 0, 0,
              "write the model as a spreadsheet: sheets Fit, Held out, Coefficients, Summary and, with forecast, "
              "Forecast"},
             kBatch | kPython},
            {{"charts", "--charts", K::Path, "DIR", 0, 0, 0,
              "draw every chart of the model (those of the desktop program's charts window) into the folder DIR "
              "(made when missing) as PNG and SVG, named after its tab: series, regimes, coefficients, "
              "autocorrelations, squared-autocorrelations, qq-plot, histogram; with forecast the series chart "
              "shows the fan; no display needed"},
             kBatch},
        };
    }();
    return rows;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// The model's own refusal (another column as threshold variable, a path that keeps running away)
// as a message of the report.
template <class Compute>
void or_message(std::vector<std::string>& messages, Compute compute) {
    // Only errors of kind Run become messages. The callable assigns its result as its last act, so
    // after a refusal the report's field stays empty and the JSON shows null.
    try {
        compute();
    } catch (const Error& e) {
        // A bare throw passes on the same exception, so errors of other kinds still end the
        // analysis with their kind and text intact.
        if (e.kind() != ErrorKind::Run) throw;
        messages.emplace_back(e.what());
    }
}

// Needs a published model. The compute hooks may call it because run_statistic has tested for one;
// the text and JSON hooks can run without a model and test r.model themselves.
const PublishedModel& model_of(const RunReport& r) { return *r.model; }

// The statistics, in the order of the reports.
const std::vector<StatisticRow>& statistics() {
    // The order of the rows is the order of computation as well as of the reports. The first three
    // have null hooks for computing and rendering: the run does their work, and analyse copies the
    // results into the report. A row with a null JSON hook adds no member of its own.
    static const std::vector<StatisticRow> rows = {
        {"select_delay", StatisticStage::Run, "with any road", false, false, "", "delays",
         [](const Options& o) { return o.has("select_delay"); }, nullptr, nullptr, nullptr},
        {"select_regimes", StatisticStage::Run, "with the exhaustive search's candidates", true, true, "",
         "regimes_chosen",
         [](const Options& o) { return o.has("select_regimes"); }, nullptr, nullptr, nullptr},
        {"refine", StatisticStage::Run, "after the genetic search or the typed thresholds", false, false, "",
         "refine",
         [](const Options& o) { return o.has("refine"); }, nullptr, nullptr, nullptr},
        {"standard_errors", StatisticStage::Model, "with a published model; intervals only with thresholds", false,
         false, "", "model.threshold_intervals", [](const Options& o) { return o.has("standard_errors"); },
         [](const StatisticCall&, RunReport& r, std::vector<std::string>&) {
             // Stored in the model and not among the statistics, so that whatever is handed the
             // model later, such as the spreadsheet, receives the intervals with it.
             r.model->inference.threshold_intervals = threshold_intervals_published(model_of(r));
         },
         [](const RunReport& r, bool asked) { return r.model && asked ? standard_errors_text(*r.model) : std::string(); },
         nullptr},
        {"robust", StatisticStage::Model, "with a published model", false, false, "",
         "model.robust_standard_errors",
         [](const Options& o) { return o.has("robust"); },
         [](const StatisticCall&, RunReport& r, std::vector<std::string>&) {
             // The text hook looks at whether this value is present and not at the asked flag, so
             // the section appears exactly when the errors were computed.
             r.model->inference.robust = hc3_standard_errors_published(model_of(r));
         },
         [](const RunReport& r, bool) {
             return r.model && r.model->inference.robust ? robust_standard_errors_text(*r.model) : std::string();
         },
         nullptr},
        {"threshold_bootstrap", StatisticStage::Model, "with a published model that has thresholds", true,
         true, "Threshold bootstrap: series", "model.threshold_intervals_bootstrap", [](const Options& o) { return o.has("threshold_bootstrap"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>& messages) {
             // The replications come from the option, or from its default when it was given
             // without a number. The progress callback can end the work early, which the result
             // then reports as cancelled.
             ThresholdBootstrap b = threshold_bootstrap_published(
                 model_of(r), static_cast<int>(c.options.number("threshold_bootstrap")), c.seed, c.progress);
             // A cancelled bootstrap is dropped whole: the model keeps no partial intervals, and a
             // message says why they are absent.
             if (b.cancelled)
                 messages.emplace_back("Stopped: no bootstrap intervals of the thresholds.");
             else
                 r.model->inference.threshold_bootstrap = std::move(b);
         },
         [](const RunReport& r, bool) { return r.model ? threshold_bootstrap_text(*r.model) : std::string(); }, nullptr},
        {"forecast", StatisticStage::After, "with a published model", true, true, "Forecast: step",
         "forecast",
         [](const Options& o) { return o.has("forecast"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>&) {
             // forecast_paths need not have been given, since number falls back on the row's
             // default. Each drawing statistic starts from the same seed and not from a shared
             // running generator, so asking for one more does not shift the draws of another.
             r.statistics.forecast =
                 forecast_published(model_of(r), static_cast<int>(c.options.number("forecast")),
                                    static_cast<int>(c.options.number("forecast_paths")), c.seed, c.progress);
         },
         [](const RunReport& r, bool) {
             // Dates can only be made with the model; without it the text is given an empty list
             // of them.
             const auto& f = r.statistics.forecast;
             return f ? forecast_text(*f, r.model ? forecast_dates(*r.model, *f) : std::vector<std::string>())
                      : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             // The key is present whenever the forecast was asked, with null when there is no
             // result, so a reader can tell a forecast that could not be made from one that was
             // not requested.
             const auto& f = r.statistics.forecast;
             if (asked)
                 out.emplace_back("forecast", f ? forecast_json(*f, r.model ? forecast_dates(*r.model, *f)
                                                                             : std::vector<std::string>())
                                                : "null");
         }},
        {"linearity_test", StatisticStage::After, "with a published model whose linear autoregression can be fitted",
         true, true, "Linearity test: replication", "linearity", [](const Options& o) { return o.has("linearity_test"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>& messages) {
             // With robust the heteroskedasticity-consistent test runs and the plain option plays
             // no part; otherwise plain is passed on to the classical test.
             const int b = static_cast<int>(c.options.number("linearity_test"));
             const LinearityTest test =
                 c.options.has("robust")
                     ? robust_linearity_test_published(model_of(r), b, c.seed, c.progress)
                     : linearity_test_published(model_of(r), b, c.seed, c.options.has("plain"), c.progress);
             // A null message means that the test succeeded. Otherwise the report gets the reason
             // and the result stays empty, so an unusable statistic is not shown.
             if (const char* failure = linearity_failure_message(test.failure))
                 messages.emplace_back(failure);
             else
                 r.statistics.linearity = test;
         },
         [](const RunReport& r, bool) {
             return r.statistics.linearity ? linearity_text(*r.statistics.linearity) : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             if (asked)
                 out.emplace_back("linearity", r.statistics.linearity ? linearity_json(*r.statistics.linearity) : "null");
         }},
        {"regime_tests", StatisticStage::After, "with a published model and max_regimes above 1", true,
         true, "Regime tests: replication", "regime_tests", [](const Options& o) { return o.has("regime_tests") || o.has("select_regimes"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>&) {
             // A choice of the regime count has run them already.
             if (r.statistics.regime_tests || !c.options.has("regime_tests")) return;
             // Reached only when regime_tests itself was given and the run left no tests behind.
             // With select_regimes alone nothing is computed here, even if the run produced none.
             // The callback's first argument is dropped, because progress knows only steps done
             // and their total.
             r.statistics.regime_tests =
                 regime_tests(model_of(r), static_cast<int>(c.options.number("regime_tests")), c.seed, false,
                              [&c](int, int done, int total) { return keep_going(c.progress, done, total); },
                              c.options.has("robust"));
         },
         [](const RunReport& r, bool) {
             return r.statistics.regime_tests ? regime_tests_text(*r.statistics.regime_tests) : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             if (!asked) return;
             // Both keys come from one result, so they are null together; the chosen count is also
             // given when the tests were asked without select_regimes.
             const auto& t = r.statistics.regime_tests;
             out.emplace_back("regime_tests", t ? regime_tests_json(*t) : "null");
             out.emplace_back("regimes_chosen", t ? json::number(t->chosen) : "null");
         }},
        {"model_selection", StatisticStage::After, "with a published model", false, false, "",
         "model_selection",
         [](const Options& o) { return o.has("model_selection"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>&) {
             // This callback answers whether to stop, the opposite of what progress returns, hence
             // the negation. It carries no step count, so the call serves only to notice a stop
             // request.
             r.statistics.model_selection = model_selection(model_of(r), [&c] { return !keep_going(c.progress); });
         },
         [](const RunReport& r, bool) {
             return r.statistics.model_selection ? model_selection_text(*r.statistics.model_selection) : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             if (asked)
                 out.emplace_back("model_selection", r.statistics.model_selection
                                                         ? model_selection_json(*r.statistics.model_selection)
                                                         : "null");
         }},
        {"evaluate", StatisticStage::After, "with a published model and at least 5 held-out values", false,
         true, "Forecast evaluation: origin", "forecast_evaluation", [](const Options& o) { return o.has("evaluate"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>& messages) {
             // Takes no seed. A refusal, for example too few held-out values, comes back inside
             // the result and is turned into a message below, leaving the report's field empty.
             ForecastEvaluation e = forecast_evaluation_published(model_of(r), c.progress);
             if (const char* refused = evaluation_refusal_message(e.refusal))
                 messages.emplace_back(refused);
             else
                 r.statistics.forecast_evaluation = std::move(e);
         },
         [](const RunReport& r, bool) {
             // The text needs the model beside the evaluation, so both are tested before either is
             // dereferenced.
             return r.model && r.statistics.forecast_evaluation
                        ? forecast_evaluation_text(*r.statistics.forecast_evaluation, *r.model)
                        : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             if (asked)
                 out.emplace_back("forecast_evaluation", r.statistics.forecast_evaluation
                                                             ? forecast_evaluation_json(*r.statistics.forecast_evaluation)
                                                             : "null");
         }},
        {"girf", StatisticStage::After, "with a published model", true, true, "Impulse responses: history", "girf",
         [](const Options& o) { return o.has("girf"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>& messages) {
             // The companion options need not have been given: number supplies the row's default
             // for the draws, the histories and the shocks.
             ResponseInput in;
             in.horizon = static_cast<int>(c.options.number("girf"));
             in.draws = static_cast<int>(c.options.number("girf_draws"));
             in.seed = c.seed;
             in.histories.count = static_cast<int>(c.options.number("girf_histories"));
             const int k = static_cast<int>(c.options.number("girf_shocks"));
             // Emptied first so that only the shocks built here are used. With K = 2 the list
             // becomes -2, -1, 1, 2, in residual standard deviations; 0 is skipped because a
             // response is the difference from the path without a shock.
             in.shocks.clear();
             for (int s = -k; s <= k; ++s)
                 if (s != 0) in.shocks.push_back(static_cast<double>(s));
             ImpulseResponses g = impulse_responses_published(
                 model_of(r), in, [&c](int done, int total) { return keep_going(c.progress, done, total); });
             // As with the bootstrap, a stopped computation leaves a message and no partial
             // responses.
             if (g.cancelled)
                 messages.emplace_back("Stopped: no impulse responses.");
             else
                 r.statistics.girf = std::move(g);
         },
         [](const RunReport& r, bool) {
             return r.statistics.girf ? impulse_responses_text(*r.statistics.girf) : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             if (!asked) return;
             // One result fills two members, the responses and the information about them; both
             // are null when it is missing.
             const auto& g = r.statistics.girf;
             out.emplace_back("girf", g ? impulse_responses_json(*g) : "null");
             out.emplace_back("girf_info", g ? impulse_responses_info_json(*g) : "null");
         }},
        {"simulate", StatisticStage::After, "with a published model whose threshold variable is made from the series",
         true, false, "", "simulation", [](const Options& o) { return o.has("simulate"); },
         [](const StatisticCall& c, RunReport& r, std::vector<std::string>& messages) {
             // The model may refuse to simulate, for instance when its threshold variable is
             // another column. That refusal becomes a message, and the other statistics still run.
             or_message(messages, [&] {
                 r.statistics.simulation =
                     simulate_published(model_of(r), static_cast<int>(c.options.number("simulate")), c.seed);
             });
         },
         [](const RunReport& r, bool) {
             return r.statistics.simulation ? simulation_text(*r.statistics.simulation) : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             if (asked)
                 out.emplace_back("simulation",
                                  r.statistics.simulation ? simulation_json(*r.statistics.simulation) : "null");
         }},
        {"skeleton", StatisticStage::After, "with a published model whose threshold variable is made from the series",
         false, false, "", "skeleton", [](const Options& o) { return o.has("skeleton"); },
         [](const StatisticCall&, RunReport& r, std::vector<std::string>& messages) {
             // No seed is passed, as the path is iterated without noise; the same model gives the
             // same attractors whatever the seed.
             or_message(messages, [&] { r.statistics.skeleton = skeleton_published(model_of(r), kSkeletonGrid); });
         },
         [](const RunReport& r, bool) {
             return r.statistics.skeleton ? skeleton_text(*r.statistics.skeleton) : std::string();
         },
         [](const RunReport& r, bool asked, Members& out) {
             if (asked)
                 out.emplace_back("skeleton", r.statistics.skeleton ? skeleton_json(*r.statistics.skeleton) : "null");
         }},
    };
    return rows;
}

// Gives text only for the two count kinds, for example "K: 1 to 4, default 2" for girf_shocks. The
// default is left out when it is 0, as for forecast, where a number has to be given.
std::string range_text(const OptionRow& r) {
    switch (r.kind) {
        case OptionKind::Count:
        case OptionKind::OptionalCount: {
            std::string out = std::string(r.argument) + ": " + std::to_string(r.lo) + " to " + std::to_string(r.hi);
            if (r.default_value != 0) out += ", default " + std::to_string(r.default_value);
            return out;
        }
        // The empty string tells callers that there is no range to show: described then adds no
        // brackets, and the markdown table puts words in its place.
        default:
            return {};
    }
}

// The option as gorva-batch's usage writes it: "--forecast H", "--linearity-test [B]".
std::string usage_form(const OptionRow& r) {
    // Meant for rows that gorva-batch takes. forecast_seed has an empty flag and would come out as
    // " N", so callers test for_face with kBatch first.
    std::string out(r.flag);
    if (r.kind == OptionKind::OptionalCount) return out + " [" + std::string(r.argument) + "]";
    if (r.kind != OptionKind::Flag) out += " " + std::string(r.argument);
    return out;
}

// The meaning with the range after it: "..., p-value from B bootstrap series (B: 1 to 100000, default 499)".
std::string described(const OptionRow& r) {
    const std::string range = range_text(r);
    return std::string(r.meaning) + (range.empty() ? "" : " (" + range + ")");
}

bool for_face(const Option& o, int face) { return (o.faces & face) != 0; }

// A binding (Python, R) takes a count of 0 for none; an option with a default of its own, or a
// seed, takes `none` (None, NULL) for its default.
bool takes_none(const OptionRow& r) {
    // An optional count is excluded although it has a default: for linearity_test a 0 from a
    // binding means that the test is not wanted, so it cannot also stand for the default.
    // girf_shocks, a count with default 2, is included.
    return r.kind == OptionKind::Integer || (r.kind == OptionKind::Count && r.default_value != 0);
}

// An option's meaning as a binding's documentation gives it, with its gorva-batch flag when it has
// one (`flag` as the documentation writes it).
std::string binding_meaning(const OptionRow& r, const std::string& none, const std::string& flag) {
    // For girf_shocks in Python this ends "(K: 1 to 4, default 2). None: the default.
    // (--girf-shocks)". Seeds get no sentence about none, since their own meaning states the
    // default.
    std::string text = capitalise(described(r)) + ".";
    if (r.kind == OptionKind::Count || r.kind == OptionKind::OptionalCount)
        text += takes_none(r) ? " " + none + ": the default." : " 0: none.";
    // A row without a flag, such as forecast_seed, leaves this part out, so callers may pass
    // brackets around an empty flag without their showing up.
    if (!r.flag.empty()) text += " " + flag;
    return text;
}

}  // namespace

// Copies the rows once, leaving out the faces, which stay private to this code. The span and the
// pointers that find_option returns refer to this static copy, so they remain valid for as long as
// the program runs.
std::span<const OptionRow> option_rows() {
    static const std::vector<OptionRow> rows = [] {
        std::vector<OptionRow> out;
        for (const Option& o : options()) out.push_back(o.row);
        return out;
    }();
    return rows;
}

// Lists each option that the binding takes with a word for its kind, in table order. The words are
// what a binding has to go by when it converts its arguments.
std::vector<std::pair<std::string, std::string>> binding_options(Binding binding) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Option& o : options()) {
        if (!for_face(o, binding == Binding::Python ? kPython : kR)) continue;
        const OptionRow& r = o.row;
        // The order of the tests matters: takes_none is also true for integers, so without the
        // earlier integer case a seed would come out as "count_or_none". An optional count falls
        // through to "count", where 0 means none.
        const char* kind = r.kind == OptionKind::Flag      ? "flag"
                           : r.kind == OptionKind::Path    ? "path"
                           : r.kind == OptionKind::Integer ? "integer"
                           : takes_none(r)                 ? "count_or_none"
                                                           : "count";
        out.emplace_back(r.name, kind);
    }
    return out;
}

// Returns null for an unknown name, leaving it to the caller whether that is an error;
// Options::row makes it one.
const OptionRow* find_option(std::string_view name) {
    for (const OptionRow& r : option_rows())
        if (r.name == name) return &r;
    return nullptr;
}

// The members of Options shown here go through this check, so a misspelt name throws an internal
// error instead of passing for an option that was not given.
const OptionRow& Options::row(std::string_view name) const {
    const OptionRow* r = find_option(name);
    if (!r) throw Error(ErrorKind::Internal, "no option \"" + std::string(name) + "\"");
    return *r;
}

// Tests presence and not value: a flag stored with the number 0 counts as given. The call to row
// is made only for its check of the name.
bool Options::has(std::string_view name) const {
    row(name);
    return values_.find(name) != values_.end();
}

// Falls back on the catalogue's default when the option is absent: girf_shocks gives 2, while
// select_delay, which has no default, gives 0. Use has to tell an absent option from one set to
// the same number.
long long Options::number(std::string_view name) const {
    const OptionRow& r = row(name);
    const auto it = values_.find(name);
    return it == values_.end() ? r.default_value : it->second.number;
}

// An absent option and one set without text both give an empty string, so a caller that has to
// tell them apart asks has first.
std::string Options::text(std::string_view name) const {
    row(name);
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second.text;
}

// A second call for the same name replaces the earlier value. Only the name is checked here; the
// number is stored as it comes, so its range has to be checked by whoever fills the options.
void Options::set(std::string_view name, long long number, std::string text) {
    row(name);
    values_.insert_or_assign(std::string(name), Value{number, std::move(text)});
}

// Clearing an option that was not given does nothing. Afterwards has is false and number gives the
// default again.
void Options::clear(std::string_view name) {
    row(name);
    if (const auto it = values_.find(name); it != values_.end()) values_.erase(it);
}

std::span<const StatisticRow> statistic_rows() { return statistics(); }

// Returns null when there is no such statistic. The pointer leads into the static table and stays
// valid.
const StatisticRow* find_statistic(std::string_view name) {
    for (const StatisticRow& r : statistic_rows())
        if (r.name == name) return &r;
    return nullptr;
}

// Computes one row into the report. The model is tested here because the compute hooks dereference
// it unchecked. A row without a compute hook is accepted and does nothing, and whether the
// statistic was asked is left to the caller.
void run_statistic(const StatisticRow& row, const Options& options, std::uint64_t seed, const Progress& progress,
                   RunReport& report, std::vector<std::string>& messages) {
    if (!report.model) throw Error(ErrorKind::Internal, std::string(row.name) + ": no published model");
    if (row.compute) row.compute(StatisticCall{options, seed, progress}, report, messages);
}

// Puts each form in brackets with one space between, beginning "[--seed N] [--exhaustive]
// [--refine]". The first one is recognised by the output still being empty.
std::string options_synopsis() {
    std::string out;
    for (const Option& o : options())
        if (for_face(o, kBatch)) out += (out.empty() ? "[" : " [") + usage_form(o.row) + "]";
    return out;
}

std::string options_help_text() {
    std::string out;
    const std::string indent(20, ' ');
    for (const Option& o : options()) {
        if (!for_face(o, kBatch)) continue;
        std::string first = "  " + usage_form(o.row);
        // Pads the form to the column where the meanings start, but leaves at least one space
        // after a long one: "  --seed N" has 10 characters and grows to 20, while "
        // --threshold-bootstrap [B]" has 27 and grows to 28.
        first.resize(std::max(first.size() + 1, indent.size()), ' ');
        // Lines are wrapped at 100, and continuation lines begin at the column of the meanings.
        out += wrap_text(described(o.row), 100, indent, first);
    }
    return out;
}

std::string options_roff() {
    std::string out;
    for (const Option& o : options()) {
        if (!for_face(o, kBatch)) continue;
        // Only the option's own words go through roff_text. The .TP and .B requests are added
        // around them afterwards, since they must reach the formatter as they are.
        std::string form = roff_text(usage_form(o.row));
        out += ".TP\n.B " + form + "\n" + roff_text(capitalise(described(o.row))) + ".\n";
    }
    return out;
}

// Unlike the other listings this one shows every option, including those that gorva-batch does not
// take, which get a dash in its column.
std::string options_markdown() {
    std::string out = "| option | gorva-batch | meaning | values |\n|---|---|---|---|\n";
    for (const Option& o : options()) {
        // The range has a column of its own, so the bare meaning is used below instead of
        // described, which would repeat it. Kinds without a range get words instead: a seed shows
        // "any integer".
        std::string values = range_text(o.row);
        if (values.empty())
            values = o.row.kind == OptionKind::Flag   ? "on or off"
                     : o.row.kind == OptionKind::Path ? "a name"
                                                      : "any integer";
        out += "| `" + std::string(o.row.name) + "` | " +
               (for_face(o, kBatch) ? "`" + usage_form(o.row) + "`" : std::string("-")) + " | " +
               std::string(o.row.meaning) + " | " + values + " |\n";
    }
    return out;
}

// Writes one entry per Python option: a name and type line indented by 4, then the meaning wrapped
// at 79 and indented by 8.
std::string options_docstring() {
    std::string out;
    for (const Option& o : options()) {
        if (!for_face(o, kPython)) continue;
        const OptionRow& r = o.row;
        // takes_none covers the seeds as well as the counts with a default, so both read "int or
        // None". An optional count stays "int", because there 0 switches it off.
        const char* type = r.kind == OptionKind::Flag   ? "bool"
                           : r.kind == OptionKind::Path ? "path or None"
                           : takes_none(r)              ? "int or None"
                                                        : "int";
        out += "    " + std::string(r.name) + " : " + type + "\n";
        // The brackets around the flag are passed even when the flag is empty; binding_meaning
        // drops them in that case.
        out += wrap_text(binding_meaning(r, "None", "(" + std::string(r.flag) + ")"), 79, std::string(8, ' '),
                         std::string(8, ' '));
    }
    return out;
}

std::string options_rd() {
    std::string out;
    for (const Option& o : options()) {
        if (!for_face(o, kR)) continue;
        const OptionRow& r = o.row;
        std::string text = binding_meaning(r, "NULL", "(\\option{" + std::string(r.flag) + "})");
        // Flags get no sentence about 0 or NULL from binding_meaning, so their two possible values
        // are named here.
        if (r.kind == OptionKind::Flag) text += " TRUE or FALSE.";
        std::string escaped;
        // In Rd a percent sign starts a comment and would swallow the rest of the line, so "80 %"
        // has to become "80 \%". Only that character is changed, which leaves the \option markup
        // built above intact.
        for (const char ch : text) escaped += ch == '%' ? std::string("\\%") : std::string(1, ch);
        // Wrapped after escaping, so that the added backslashes count towards the width of 84.
        out += wrap_text("\\item{" + std::string(r.name) + "}{" + escaped + "}", 84, "    ", "  ");
    }
    return out;
}

}  // namespace gorva
