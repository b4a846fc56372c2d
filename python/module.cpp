// The Python module's compiled part, gorva._gorva: the estimation run on values handed over from
// Python, the published model and its statistics. The package gorva (gorva/__init__.py) wraps it
// with the documented API; errors are turned into Python exceptions in one place (raise_error).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/setting_values.hpp"
#include "model/threshold_source.hpp"
#include "numeric/cfile.hpp"
#include "numeric/random.hpp"
#include "report/files.hpp"
#include "report/model_report.hpp"
#include "report/run_report.hpp"
#include "run/estimation.hpp"
#include "run/model_statistics.hpp"
#include "run/plan.hpp"
#include "run/series.hpp"
#include "run/table.hpp"

namespace py = pybind11;

namespace gorva::python {

namespace {

// Ctrl-C while the engine runs without the GIL: now and then the GIL is taken back for a moment
// to let Python run its signal handlers. An exception they raise (KeyboardInterrupt) stops the
// run and is raised again when it has ended.
class SignalWatch {
public:
    // True when a handler raised; the exception is then kept for rethrow().
    bool interrupted() {
        if (error_) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return false;
        last_ = now;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) error_.emplace();  // takes the pending exception
        return error_.has_value();
    }
    void rethrow() {
        if (error_) {
            py::error_already_set e = std::move(*error_);
            error_.reset();
            throw e;
        }
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::optional<py::error_already_set> error_;
};

class WatchingToolkit final : public Toolkit {
public:
    explicit WatchingToolkit(SignalWatch& watch) : watch_(watch) {}
    void refresh(const ResultTexts&) override {}
    void message(std::string_view text) override { messages.emplace_back(text); }
    bool stop_requested() override { return watch_.interrupted(); }

    std::vector<std::string> messages;

private:
    SignalWatch& watch_;
};

// The one place where the engine's errors become Python exceptions.
[[noreturn]] void raise_error(const ErrorReport& e) {
    std::string text = e.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    switch (e.kind) {
        case ErrorKind::OutOfMemory:
            throw py::error_already_set([&] {
                PyErr_SetString(PyExc_MemoryError, text.c_str());
                return py::error_already_set();
            }());
        case ErrorKind::BadSetting:
        case ErrorKind::Input:
        case ErrorKind::Run:
        case ErrorKind::File:
            throw py::value_error(text);
        case ErrorKind::Cancelled:
            throw py::error_already_set([&] {
                PyErr_SetString(PyExc_KeyboardInterrupt, text.c_str());
                return py::error_already_set();
            }());
        case ErrorKind::Internal:
            break;
    }
    throw std::runtime_error("internal error: " + text);
}

// Runs `f`, turning the engine's exceptions into Python ones; Python's own pass through.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (...) {
        raise_error(describe_current_error());
    }
}

using GivenPairs = std::vector<std::pair<std::string, std::string>>;

// The settings of a run: the first-run values with the given ones, checked as gorva-batch checks
// its --set values.
Settings settings_of(const GivenPairs& pairs) {
    GivenValues given;
    for (const auto& [name, text] : pairs) {
        if (!known_setting(name)) throw Error(ErrorKind::BadSetting, "unknown setting \"" + name + "\"");
        given[name].push_back(text);
    }
    Settings settings = first_run_settings();
    const std::string error = apply_settings(given, settings);
    if (!error.empty()) throw Error(ErrorKind::BadSetting, error);
    return settings;
}

using Values = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The first T values, checked as the course-file reader checks what it reads.
std::vector<double> first_values(const Values& x, int total) {
    if (x.ndim() != 1) throw py::value_error("the series must be one-dimensional");
    const auto available = x.shape(0);
    const auto t = static_cast<py::ssize_t>(total);
    std::vector<double> values(x.data(), x.data() + std::min(available, t));
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i]))
            throw RunError("Element " + std::to_string(i + 1) + " could not be read", ErrorKind::Input);
    if (available < t) throw RunError("Element of time series less of " + std::to_string(total), ErrorKind::Input);
    return values;
}

// The other column of a threshold variable "column:NAME" given as values beside the series x: as
// many as x holds, the first T of them finite. None for the other threshold variables.
std::vector<double> external_values(const RunPlan& plan, const Values& x, const std::optional<Values>& w) {
    const std::string& setting = plan.model().threshold_variable;
    if (plan.threshold.kind != ThresholdKind::Column) {
        if (w) throw Error(ErrorKind::BadSetting, "threshold_values: only with threshold_variable column:NAME");
        return {};
    }
    if (!w)
        throw Error(ErrorKind::BadSetting,
                    "threshold_variable " + setting + ": give the other column's values as threshold_values");
    if (w->ndim() != 1) throw py::value_error("threshold_values must be one-dimensional");
    if (w->shape(0) != x.shape(0))
        throw RunError("threshold_values: " + std::to_string(w->shape(0)) + " values for a series of " +
                           std::to_string(x.shape(0)),
                       ErrorKind::Input);
    const auto t = std::min(w->shape(0), static_cast<py::ssize_t>(plan.total()));
    std::vector<double> values(w->data(), w->data() + t);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i]))
            throw RunError("threshold_values: element " + std::to_string(i + 1) + " is not a finite number",
                           ErrorKind::Input);
    return values;
}

// What a run leaves: the published model, the search's figures and the result files' contents.
struct Result {
    PublishedModel model;
    std::optional<std::int64_t> seed;
    std::optional<double> best_fitness;
    std::optional<std::size_t> candidates;
    double series_variance = 0.0;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> files;  // path relative to the run's folder, content
};

// The plan of a run from the module: nothing is written unless asked (write_files).
RunPlan plan_of(const Settings& settings) {
    RunPlan plan = resolve(settings);
    plan.check_files = false;
    return plan;
}

// The run of `plan` on the values read, `external` the other column of the threshold variable
// (empty unless it is one), `dates` those of the values (or none). No model published (every
// candidate rejected): ValueError with the run's message.
Result run_values(const RunPlan& plan, std::vector<double> values, std::vector<double> external,
                  std::vector<std::string> dates, std::optional<std::int64_t> seed) {
    const std::int64_t clock_reading = seed ? *seed : system_clock_seconds();

    SignalWatch watch;
    WatchingToolkit toolkit(watch);
    ResultTexts texts;
    std::optional<Estimate> e;
    {
        py::gil_scoped_release released;
        // The search draws from the process-wide generator: runs of several Python threads take
        // their turns, so that each draws its own sequence (processes run side by side).
        static std::mutex generator_turn;
        const std::lock_guard turn(generator_turn);
        e = estimate(plan, std::move(values), clock_reading, texts, &toolkit, external);
    }
    watch.rethrow();
    RunOutcome& o = e->outcome;
    if (!o.model) {
        std::string text = "No model was published.";
        if (!toolkit.messages.empty()) text = toolkit.messages.back();
        throw RunError(text);
    }
    Result r;
    r.model = std::move(*o.model);
    r.model.dates = std::move(dates);
    r.seed = o.seed;
    r.best_fitness = o.best_fitness;
    r.candidates = o.candidates;
    r.series_variance = o.series_variance;
    r.messages = std::move(toolkit.messages);
    for (auto& f : e->files.files) r.files.emplace_back(f.path.generic_string(), std::move(f.content));
    return r;
}

// The run of `settings` on x, with w the other column when the threshold variable is one. The
// column and start of a course file have nothing to choose among values given.
Result run(const Values& x, const Settings& settings, std::optional<std::int64_t> seed,
           const std::optional<Values>& w) {
    const RunPlan plan = plan_of(settings);
    for (const char* name : {"column", "start"})
        if (!model_text(plan.model(), name)->empty())
            throw Error(ErrorKind::BadSetting, std::string(name) + ": only with a course file, not with values");
    std::vector<double> values = first_values(x, plan.total());
    std::vector<double> external = external_values(plan, x, w);
    return run_values(plan, std::move(values), std::move(external), {}, seed);
}

// The run of `settings` on its course file, read as gorva-batch reads it: a table's column from
// its start, with the threshold variable's column and the dates.
Result run_file(const Settings& settings, std::optional<std::int64_t> seed) {
    const RunPlan plan = plan_of(settings);
    CourseValues c = read_course_file(plan);
    return run_values(plan, std::move(c.values), std::move(c.threshold_values), std::move(c.dates), seed);
}

py::array_t<double> array_of(const std::vector<double>& v) { return py::array_t<double>(py::ssize_t(v.size()), v.data()); }

// The forecast of `m` as a dict; its steps' dates follow the model's when those are evenly spaced.
py::dict forecast_dict(const Forecast& f, const PublishedModel& m) {
    const auto column = [&](auto member) {
        std::vector<double> out;
        for (const ForecastStep& s : f.steps) out.push_back(member(s));
        return array_of(out);
    };
    py::dict d;
    d["origin"] = f.origin;
    d["paths"] = f.paths;
    d["horizon"] = f.horizon;
    d["diverged_paths"] = f.diverged_paths;
    d["cancelled"] = f.cancelled;
    d["stopped_at_delay"] = f.stopped_at_delay;
    d["dates"] = forecast_dates(m, f);
    d["mean"] = column([](const ForecastStep& s) { return s.mean ? *s.mean : std::nan(""); });
    d["median"] = column([](const ForecastStep& s) { return s.median; });
    d["lower80"] = column([](const ForecastStep& s) { return s.lower80; });
    d["upper80"] = column([](const ForecastStep& s) { return s.upper80; });
    d["lower95"] = column([](const ForecastStep& s) { return s.lower95; });
    d["upper95"] = column([](const ForecastStep& s) { return s.upper95; });
    std::vector<int> diverged;
    for (const ForecastStep& s : f.steps) diverged.push_back(s.diverged);
    d["diverged"] = diverged;
    return d;
}

py::dict linearity_dict(const LinearityTest& t) {
    py::dict d;
    d["statistic"] = t.statistic;
    d["p_value"] = t.p_value;
    d["replications"] = t.replications;
    d["completed"] = t.completed;
    d["cancelled"] = t.cancelled;
    d["exceedances"] = t.exceedances;
    d["trim"] = t.trim;
    d["order"] = t.order;
    d["threshold"] = t.threshold;
    d["added_columns"] = t.added_columns;
    d["degrees_of_freedom"] = t.degrees_of_freedom;
    d["candidates"] = t.candidates;
    d["robust"] = t.robust;
    d["statistic_kind"] = linearity_statistic_kind(t);
    d["bootstrap"] = linearity_bootstrap(t);
    return d;
}

// A count within lo..hi, refused with gorva-batch's wording.
void check_count(const char* name, long long value, long long lo, long long hi) {
    if (value < lo || value > hi)
        throw Error(ErrorKind::BadSetting, std::string(name) + ": " + std::to_string(value) +
                                               " is outside the allowed range " + std::to_string(lo) + " to " +
                                               std::to_string(hi));
}

std::uint64_t statistics_seed_of(const Result& r, std::optional<std::int64_t> seed) {
    return statistics_seed(seed ? std::optional<std::int64_t>(*seed) : r.seed, seed.value_or(system_clock_seconds()));
}

// The settings as a state: every numeric field of the table by value, the text fields by text.
template <class Record>
py::list fields_state(std::span<const Field<Record>> fields, const Record& record) {
    py::list out;
    for (const auto& f : fields) {
        if constexpr (std::is_same_v<Record, ModelParameters>)
            if (f.kind == FieldKind::Text) {
                out.append(py::make_tuple(std::string(f.name), *model_text(record, f.name)));
                continue;
            }
        out.append(py::make_tuple(std::string(f.name), f.get(record)));
    }
    return out;
}

template <class Record>
void restore_fields(std::span<const Field<Record>> fields, const py::list& state, Record& record) {
    for (const auto& item : state) {
        const auto t = item.cast<py::tuple>();
        const auto name = t[0].cast<std::string>();
        for (const auto& f : fields) {
            if (f.name != name) continue;
            if constexpr (std::is_same_v<Record, ModelParameters>)
                if (f.kind == FieldKind::Text) {
                    *model_text(record, f.name) = t[1].cast<std::string>();
                    break;
                }
            f.set(record, t[1].cast<double>());
            break;
        }
    }
}

// The thresholds' profile intervals as None or (lower, upper) each.
py::list intervals_state(const std::vector<std::optional<ThresholdInterval>>& intervals) {
    py::list out;
    for (const auto& v : intervals) out.append(v ? py::object(py::make_tuple(v->lower, v->upper)) : py::object(py::none()));
    return out;
}

// The layout of the pickled state. Layout 1 had no threshold_source: the lag's or the change's
// source is made again from the series.
constexpr int kStateLayout = 2;

// Every value of a result, for pickling: plain Python values only.
py::tuple result_state(const Result& r) {
    const PublishedModel& m = r.model;
    const FitInput& in = m.fit_input;
    const CoefficientInference& inf = m.inference;
    return py::make_tuple(
        kStateLayout,
        py::make_tuple(fields_state(model_fields(), m.settings.model), fields_state(ga_fields(), m.settings.ga),
                       m.settings.model_set, m.settings.ga_set, fields_state(input_fields(), m.settings.model)),
        py::make_tuple(m.bounds, m.thresholds, m.order, m.n_eff, m.regime_counts, m.coefficients, m.series,
                       m.one_step_predictions, m.residuals, m.holdout_predictions, m.holdout_errors),
        py::make_tuple(m.residual_variance, m.aic, m.naic, m.mse, m.ljung_box, m.fitness, m.regime_variance,
                       m.r_square),
        py::make_tuple(in.n, in.p_max, in.delay, in.min_obs, in.first_t, static_cast<int>(in.constant_option),
                       static_cast<int>(in.criterion)),
        py::make_tuple(inf.ssr, inf.degrees_of_freedom, inf.standard_errors, inf.t_values, inf.p_values,
                       inf.joint_degrees_of_freedom, inf.threshold_standard_errors, inf.standard_errors_joint),
        py::make_tuple(r.seed, r.best_fitness, r.candidates, r.series_variance, r.messages, r.files),
        py::make_tuple(inf.level_slope_covariance, intervals_state(inf.threshold_intervals), m.dates,
                       m.threshold_source));
}

Result result_from_state(const py::tuple& state) {
    const int layout = state.size() == 8 ? state[0].cast<int>() : 0;
    if (layout != 1 && layout != kStateLayout) throw py::value_error("not a pickled gorva model");
    Result r;
    PublishedModel& m = r.model;
    const auto s = state[1].cast<py::tuple>();
    restore_fields(model_fields(), s[0].cast<py::list>(), m.settings.model);
    restore_fields(ga_fields(), s[1].cast<py::list>(), m.settings.ga);
    m.settings.model_set = s[2].cast<int>();
    m.settings.ga_set = s[3].cast<int>();
    restore_fields(input_fields(), s[4].cast<py::list>(), m.settings.model);
    const auto more = state[7].cast<py::tuple>();
    m.inference.level_slope_covariance = more[0].cast<StatisticsTable>();
    for (const auto& item : more[1].cast<py::list>())
        m.inference.threshold_intervals.push_back(
            item.is_none() ? std::nullopt
                           : std::optional<ThresholdInterval>(ThresholdInterval{item.cast<py::tuple>()[0].cast<double>(),
                                                                                item.cast<py::tuple>()[1].cast<double>()}));
    m.dates = more[2].cast<std::vector<std::string>>();
    const auto v = state[2].cast<py::tuple>();
    m.bounds = v[0].cast<std::vector<double>>();
    m.thresholds = v[1].cast<std::vector<double>>();
    m.order = v[2].cast<int>();
    m.n_eff = v[3].cast<int>();
    m.regime_counts = v[4].cast<std::vector<int>>();
    m.coefficients = v[5].cast<std::vector<std::vector<double>>>();
    m.series = v[6].cast<std::vector<double>>();
    m.one_step_predictions = v[7].cast<std::vector<double>>();
    m.residuals = v[8].cast<std::vector<double>>();
    m.holdout_predictions = v[9].cast<std::vector<double>>();
    m.holdout_errors = v[10].cast<std::vector<double>>();
    const ThresholdKind kind = m.threshold_variable().kind;
    if (layout >= 2)
        m.threshold_source = more[3].cast<std::vector<double>>();
    else if (kind != ThresholdKind::Column)
        m.threshold_source = make_threshold_source(kind, m.series);
    if (m.threshold_source.size() != m.series.size())
        throw py::value_error("not a pickled gorva model: the threshold variable's values are missing");
    const auto st = state[3].cast<py::tuple>();
    m.residual_variance = st[0].cast<double>();
    m.aic = st[1].cast<double>();
    m.naic = st[2].cast<double>();
    m.mse = st[3].cast<double>();
    m.ljung_box = st[4].cast<double>();
    m.fitness = st[5].cast<double>();
    m.regime_variance = st[6].cast<std::vector<double>>();
    m.r_square = st[7].cast<std::vector<double>>();
    const auto in = state[4].cast<py::tuple>();
    m.fit_input = {in[0].cast<int>(), in[1].cast<int>(), in[2].cast<int>(), in[3].cast<int>(), in[4].cast<int>(),
                   static_cast<ConstantOption>(in[5].cast<int>()), static_cast<Criterion>(in[6].cast<int>())};
    const auto inf = state[5].cast<py::tuple>();
    m.inference.ssr = inf[0].cast<double>();
    m.inference.degrees_of_freedom = inf[1].cast<int>();
    m.inference.standard_errors = inf[2].cast<StatisticsTable>();
    m.inference.t_values = inf[3].cast<StatisticsTable>();
    m.inference.p_values = inf[4].cast<StatisticsTable>();
    m.inference.joint_degrees_of_freedom = inf[5].cast<int>();
    m.inference.threshold_standard_errors = inf[6].cast<std::vector<std::optional<double>>>();
    m.inference.standard_errors_joint = inf[7].cast<StatisticsTable>();
    const auto run = state[6].cast<py::tuple>();
    r.seed = run[0].cast<std::optional<std::int64_t>>();
    r.best_fitness = run[1].cast<std::optional<double>>();
    r.candidates = run[2].cast<std::optional<std::size_t>>();
    r.series_variance = run[3].cast<double>();
    r.messages = run[4].cast<std::vector<std::string>>();
    r.files = run[5].cast<std::vector<std::pair<std::string, std::string>>>();
    return r;
}

// All the numbers of a file, read by the course-file reader one at a time up to the end.
std::vector<double> read_all(const std::string& path) {
    CFile in = open_file(path, "r");
    // The reader's own checks and texts (a folder, a missing file) on an empty request first.
    read_series(std::filesystem::path(path), path, std::span<double>());
    if (!in) throw RunError("File " + path + " could not be opened", ErrorKind::Input);
    std::vector<double> values;
    while (true) {
        double value = 0.0;
        // Skip white space to tell the end of the file from a value that cannot be read.
        int c = 0;
        while ((c = std::getc(in.get())) != EOF && std::isspace(c)) {
        }
        if (c == EOF) {
            if (std::ferror(in.get())) throw RunError("File " + path + " could not be opened", ErrorKind::Input);
            break;
        }
        std::ungetc(c, in.get());
        try {
            read_series(in.get(), path, std::span<double>(&value, 1));
        } catch (const RunError& e) {
            if (std::string(e.what()) == "Element 1 could not be read")
                throw RunError("Element " + std::to_string(values.size() + 1) + " could not be read", ErrorKind::Input);
            throw;
        }
        values.push_back(value);
    }
    return values;
}

// The values of a course file from `start` (empty: the first), with their dates: a table's
// `column`, or every number of a plain file. The table reader's and the plain reader's texts.
CourseValues read_values(const std::string& path, const std::string& column, const std::string& start) {
    // The plain reader's own texts (a folder, a missing file) first.
    read_series(std::filesystem::path(path), path, std::span<double>());
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) throw RunError("File " + path + " could not be opened", ErrorKind::Input);
    CourseValues c;
    if (is_table(text) || !column.empty()) {
        const Table table = parse_table(text, path);
        c = table_values(table, path, column, std::string(), table.rows.size());
    } else {
        c.values = read_all(path);
    }
    const auto first = static_cast<std::ptrdiff_t>(start_index(start, c.values.size(), c.dates));
    c.values.erase(c.values.begin(), c.values.begin() + first);
    if (!c.dates.empty()) c.dates.erase(c.dates.begin(), c.dates.begin() + first);
    return c;
}

}  // namespace

PYBIND11_MODULE(_gorva, m) {
    m.doc() = "The compiled engine of the gorva package; use the functions of gorva itself.";

    py::class_<Result>(m, "Result", "The published model of a run with the run's seed, figures and result files; gorva.Model wraps it.")
        .def("model_json", [](const Result& r) { return model_json(r.model); })
        .def("summary", [](const Result& r) { return model_report_text(r.model); })
        .def_property_readonly("seed", [](const Result& r) { return r.seed; })
        .def_property_readonly("best_fitness", [](const Result& r) { return r.best_fitness; })
        .def_property_readonly("candidates", [](const Result& r) { return r.candidates; })
        .def_property_readonly("series_variance", [](const Result& r) { return r.series_variance; })
        .def_property_readonly("messages", [](const Result& r) { return r.messages; })
        .def_property_readonly("residuals", [](const Result& r) { return array_of(r.model.residuals); })
        .def_property_readonly("fitted", [](const Result& r) { return array_of(r.model.one_step_predictions); })
        .def_property_readonly("series", [](const Result& r) { return array_of(r.model.series); })
        .def_property_readonly("holdout_predictions",
                               [](const Result& r) { return array_of(r.model.holdout_predictions); })
        .def_property_readonly("holdout_errors", [](const Result& r) { return array_of(r.model.holdout_errors); })
        .def_property_readonly("n_observations", [](const Result& r) { return r.model.n(); })
        .def_property_readonly("threshold_source", [](const Result& r) { return array_of(r.model.threshold_source); })
        .def_property_readonly("threshold_variable",
                               [](const Result& r) { return threshold_variable_text(r.model.threshold_variable()); })
        .def(
            "forecast",
            [](const Result& r, long long horizon, long long paths, std::optional<std::int64_t> seed) {
                return guarded([&] {
                    check_count("h", horizon, 1, kMaxForecastHorizon);
                    check_count("paths", paths, 1, 1000000);
                    const std::uint64_t used = statistics_seed_of(r, seed);
                    SignalWatch watch;
                    Forecast f;
                    {
                        py::gil_scoped_release released;
                        f = forecast_published(r.model, static_cast<int>(horizon), static_cast<int>(paths), used,
                                               [&](int, int) { return !watch.interrupted(); });
                    }
                    watch.rethrow();
                    py::dict d = forecast_dict(f, r.model);
                    d["seed"] = used;
                    return d;
                });
            },
            py::arg("h"), py::arg("paths"), py::arg("seed"))
        .def(
            "linearity_test",
            [](const Result& r, long long replications, std::optional<std::int64_t> seed, bool robust) {
                return guarded([&] {
                    check_count("replications", replications, 1, 100000);
                    const std::uint64_t used = statistics_seed_of(r, seed);
                    SignalWatch watch;
                    LinearityTest t;
                    {
                        py::gil_scoped_release released;
                        const auto progress = [&](int, int) { return !watch.interrupted(); };
                        t = robust ? robust_linearity_test_published(r.model, static_cast<int>(replications), used,
                                                                     progress)
                                   : linearity_test_published(r.model, static_cast<int>(replications), used, false,
                                                              progress);
                    }
                    watch.rethrow();
                    if (const char* failure = linearity_failure_message(t.failure)) throw RunError(failure);
                    py::dict d = linearity_dict(t);
                    d["seed"] = used;
                    return d;
                });
            },
            py::arg("replications"), py::arg("seed"), py::arg("robust") = false)
        .def(
            "write_files",
            [](const Result& r, const std::string& folder) {
                return guarded([&] {
                    std::vector<ResultFile> files;
                    py::list written;
                    for (const auto& [path, content] : r.files) {
                        files.push_back({std::filesystem::path(folder) / path, content});
                        written.append(files.back().path.string());
                    }
                    // The user road's residuals file lives in folders of its own, made as a run makes them.
                    for (const auto& f : files) {
                        std::error_code ignored;  // a folder that cannot be made fails as its file below
                        std::filesystem::create_directories(f.path.parent_path(), ignored);
                    }
                    if (const auto failure = replace_files(files, folder).failure)
                        throw RunError(*failure, ErrorKind::File);
                    return written;
                });
            },
            py::arg("folder"))
        .def(py::pickle([](const Result& r) { return result_state(r); },
                        [](const py::tuple& state) { return result_from_state(state); }));

    m.def(
        "run",
        [](const Values& x, const GivenPairs& given, std::optional<std::int64_t> seed,
           const std::optional<Values>& threshold_values) {
            return guarded([&] { return run(x, settings_of(given), seed, threshold_values); });
        },
        "The run of the given (name, text) settings on x: the first-run values, the settings applied, the seed "
        "or the clock; threshold_values the other column of a threshold variable column:NAME.",
        py::arg("x"), py::arg("given"), py::arg("seed"), py::arg("threshold_values"));
    m.def(
        "run_file",
        [](const GivenPairs& given, std::optional<std::int64_t> seed) {
            return guarded([&] { return run_file(settings_of(given), seed); });
        },
        "The run of the given (name, text) settings on the values of their course_file.", py::arg("given"),
        py::arg("seed"));
    m.def(
        "check_settings", [](const GivenPairs& given) { guarded([&] { settings_of(given); }); },
        "Checks (name, text) settings as a run would, raising its ValueError.", py::arg("given"));
    m.def(
        "read_course",
        [](const std::string& path, const std::string& column, const std::string& start) {
            return guarded([&] {
                CourseValues c = read_values(path, column, start);
                return py::make_tuple(array_of(c.values), c.dates);
            });
        },
        "The values of a course file from its start (a table's column) and their dates.", py::arg("path"),
        py::arg("column"), py::arg("start"));
    m.def("first_run_settings", [] {
        const Settings s = first_run_settings();
        py::list fields = fields_state(model_fields(), s.model);
        for (const auto& item : fields_state(input_fields(), s.model)) fields.append(item);
        for (const auto& item : fields_state(ga_fields(), s.ga)) fields.append(item);
        return fields;
    }, "The (name, value) of every setting a run starts from.");
}

}  // namespace gorva::python
