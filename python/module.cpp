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

#include "analysis/analysis.hpp"
#include "base/error.hpp"
#include "base/setting_values.hpp"
#include "base/settings_reference.hpp"
#include "model/threshold_source.hpp"
#include "numeric/cfile.hpp"
#include "numeric/random.hpp"
#include "numeric/student_t.hpp"
#include "report/files.hpp"
#include "report/model_report.hpp"
#include "report/model_schema.hpp"
#include "report/run_report.hpp"
#include "run/estimation.hpp"
#include "run/model_statistics.hpp"
#include "run/plan.hpp"
#include "model/threshold_bootstrap.hpp"
#include "run/model_dynamics.hpp"
#include "run/regime_tests.hpp"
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
    // The first question is answered at once (a read cut by Ctrl-C asks it at any moment).
    std::chrono::steady_clock::time_point last_{};
    std::optional<py::error_already_set> error_;
};

// Ctrl-C as the analysis's stop request; messages are kept by the analysis itself.
class WatchingObserver final : public Observer {
public:
    explicit WatchingObserver(SignalWatch& watch) : watch_(watch) {}
    bool stop_requested() override { return watch_.interrupted(); }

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
Settings settings_of(const GivenPairs& pairs) { return settings_from_pairs(pairs); }

using Values = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::vector<double> vector_of(const Values& x, const char* name) {
    if (x.ndim() != 1) throw py::value_error(std::string(name) + " must be one-dimensional");
    return std::vector<double>(x.data(), x.data() + x.shape(0));
}

// What a run leaves: the published model, the search's figures and the result files' contents.
struct Result {
    PublishedModel model;
    std::optional<std::int64_t> seed;
    std::optional<double> best_fitness;
    std::optional<std::size_t> candidates;
    std::optional<std::pair<double, std::size_t>> refine;  // the fitness refined from, the candidates scored
    double series_variance = 0.0;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> files;  // path relative to the run's folder, content
};

// An analysis from Python: its model as a Result (for gorva.Model), its JSON object and its text.
struct AnalysisResult {
    Result result;
    std::string json;
    std::string text;
};

// The input of a request: values handed over (x, with w the other column of a threshold variable
// "column:NAME" and the values' dates), or none for the settings' course file.
Input input_of(const std::optional<Values>& x, const std::optional<Values>& w, std::vector<std::string> dates,
               bool whole_series) {
    Input input;
    if (!x) {
        if (w) throw py::value_error("threshold_values: read from the course file");
        return input;
    }
    input.values = vector_of(*x, "the series");
    if (w) input.threshold_values = vector_of(*w, "threshold_values");
    input.dates = std::move(dates);
    input.whole_series = whole_series;
    return input;
}

// Runs the request without the GIL, Ctrl-C as its stop. Nothing is written unless the request asks
// (a spreadsheet); no model published (every candidate rejected): ValueError with the run's message.
AnalysisResult analyse_request(Request request) {
    request.replace_result_files = false;
    SignalWatch watch;
    WatchingObserver observer(watch);
    std::optional<Analysis> a;
    {
        py::gil_scoped_release released;
        // The search draws from the process-wide generator: runs of several Python threads take
        // their turns, so that each draws its own sequence (processes run side by side).
        static std::mutex generator_turn;
        const std::lock_guard turn(generator_turn);
        a = analyse(request, observer);
    }
    watch.rethrow();
    RunReport& report = a->report;
    if (!report.model) {
        std::string text = "No model was published.";
        if (!report.messages.empty()) text = report.messages.front();
        throw RunError(text);
    }
    for (const auto* failure : {&a->xlsx_failure, &a->charts_failure})
        if (*failure) throw RunError(**failure, ErrorKind::File);
    AnalysisResult out;
    out.json = analysis_json(*a);
    out.text = analysis_text(*a);
    Result& r = out.result;
    r.model = std::move(*report.model);
    r.seed = report.seed;
    r.best_fitness = report.best_fitness;
    r.candidates = report.candidates;
    if (report.refine) r.refine.emplace(report.refine->from_fitness, report.refine->candidates);
    r.series_variance = report.series_variance;
    r.messages = std::move(report.messages);
    for (auto& f : a->result_files.files) r.files.emplace_back(f.path.generic_string(), std::move(f.content));
    return out;
}

py::array_t<double> array_of(const std::vector<double>& v) { return py::array_t<double>(py::ssize_t(v.size()), v.data()); }

// One value per estimation observation, NaN before the first fitted row (as null in the JSON).
py::array_t<double> fit_values(const PublishedModel& m, std::optional<double> (PublishedModel::*value)(int) const) {
    std::vector<double> out;
    for (int t = 0; t < m.n(); ++t) out.push_back((m.*value)(t).value_or(std::nan("")));
    return array_of(out);
}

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

// The most steps Model.simulate drops before the values it returns.
constexpr long long kMaxBurnIn = 1000000;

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

// A list whose items are no plain numbers (those are cast as a whole).
template <class T>
concept ListOfValues = requires(T& v) {
    typename T::value_type;
    v.resize(0);
} && !std::is_same_v<T, std::string> && !std::is_arithmetic_v<typename T::value_type>;

// A value of the model as plain Python values, from the model's schema (report/model_schema.hpp):
// a record as a dict by member name, a list as a list, an optional as None or its value, an
// enumeration as its integer, the settings by their tables.
template <class T>
py::object to_python(const T& v) {
    if constexpr (std::is_enum_v<T>) {
        return py::int_(static_cast<int>(v));
    } else if constexpr (std::is_same_v<T, Settings>) {
        return py::make_tuple(fields_state(model_fields(), v.model), fields_state(ga_fields(), v.ga), v.model_set,
                              v.ga_set, fields_state(input_fields(), v.model));
    } else if constexpr (schema::Record<T>) {
        py::dict d;
        schema::for_each_member(v, [&](const char* name, const auto& member) { d[name] = to_python(member); });
        return d;
    } else if constexpr (requires { v.has_value(); }) {
        return v ? to_python(*v) : py::none();
    } else if constexpr (ListOfValues<T>) {
        py::list out;
        for (const auto& item : v) out.append(to_python(item));
        return out;
    } else {
        return py::cast(v);  // numbers, texts, lists of numbers
    }
}

[[noreturn]] void refuse_state(const std::string& what) { throw py::value_error("not a pickled gorva model: " + what); }

// The inverse of to_python. A member a pickle does not hold keeps its value of a fresh model, so
// that pickles made before a statistic was kept still load, without it.
template <class T>
void from_python(const py::handle& h, T& v) {
    if constexpr (std::is_enum_v<T>) {
        const int i = h.cast<int>();
        if (i < schema::EnumRange<T>::lo || i > schema::EnumRange<T>::hi) refuse_state("an unknown kind");
        v = static_cast<T>(i);
    } else if constexpr (std::is_same_v<T, Settings>) {
        const auto s = h.cast<py::tuple>();
        if (s.size() != 5) refuse_state("the settings");
        restore_fields(model_fields(), s[0].cast<py::list>(), v.model);
        restore_fields(ga_fields(), s[1].cast<py::list>(), v.ga);
        v.model_set = s[2].cast<int>();
        v.ga_set = s[3].cast<int>();
        restore_fields(input_fields(), s[4].cast<py::list>(), v.model);
    } else if constexpr (schema::Record<T>) {
        const auto d = h.cast<py::dict>();
        schema::for_each_member(v, [&](const char* name, auto& member) {
            if (d.contains(name)) from_python(d[name], member);
        });
    } else if constexpr (requires { v.has_value(); }) {
        if (h.is_none())
            v.reset();
        else
            from_python(h, v.emplace());
    } else if constexpr (ListOfValues<T>) {
        const auto items = h.cast<py::list>();
        v.resize(items.size());
        for (std::size_t i = 0; i < v.size(); ++i) from_python(items[i], v[i]);
    } else {
        v = h.cast<T>();
    }
}

// The layout of the pickled state. Layouts 1 and 2 listed the model's values by hand in a tuple
// of tuples (layout 1 without threshold_source); layout 3 is (3, the model by the schema, the
// run's figures).
constexpr int kStateLayout = 3;

py::tuple run_state(const Result& r) {
    return py::make_tuple(r.seed, r.best_fitness, r.candidates, r.series_variance, r.messages, r.files, r.refine);
}

void restore_run(const py::tuple& run, Result& r) {
    r.seed = run[0].cast<std::optional<std::int64_t>>();
    r.best_fitness = run[1].cast<std::optional<double>>();
    r.candidates = run[2].cast<std::optional<std::size_t>>();
    r.series_variance = run[3].cast<double>();
    r.messages = run[4].cast<std::vector<std::string>>();
    r.files = run[5].cast<std::vector<std::pair<std::string, std::string>>>();
    if (run.size() > 6) r.refine = run[6].cast<std::optional<std::pair<double, std::size_t>>>();
}

// Every value of a result, for pickling: plain Python values only.
py::tuple result_state(const Result& r) { return py::make_tuple(kStateLayout, to_python(r.model), run_state(r)); }

Result restore_state(const py::tuple& state);
Result restore_listed_state(const py::tuple& state);

// Throws ValueError unless the values of a restored result fit together as a run leaves them: a
// pickle altered by hand or damaged must not reach the code that indexes by them.
void check_state(const Result& r) {
    const PublishedModel& m = r.model;
    const auto refuse = [](const std::string& what) { throw py::value_error("not a pickled gorva model: " + what); };
    const auto in_range = [&](auto fields, const auto& record) {
        for (const auto& f : fields)
            if (f.valid && !f.valid->contains(f.get(record))) refuse(std::string(f.name) + " is out of range");
    };
    in_range(model_fields(), m.settings.model);
    in_range(input_fields(), m.settings.model);
    in_range(ga_fields(), m.settings.ga);
    const FitInput& in = m.fit_input;
    const std::size_t regimes = m.coefficients.size(), width = 2 * static_cast<std::size_t>(std::max(m.order, 0)) + 2;
    const auto n = static_cast<std::size_t>(std::max(in.n, 0));
    if (regimes < 1 || regimes > 4) refuse("1 to 4 regimes");
    if (m.order < 0 || m.order > in.p_max || in.p_max != m.settings.model.max_ar_order) refuse("the order");
    for (const auto& row : m.coefficients)
        if (row.size() != width) refuse("a coefficient row of another order");
    if (m.thresholds.size() != regimes - 1 || m.bounds.size() != regimes + 1 || m.regime_counts.size() != regimes)
        refuse("the thresholds and the regimes do not agree");
    if (in.n != m.settings.model.n_observations || n > m.series.size() ||
        m.series.size() - n != static_cast<std::size_t>(m.settings.model.n_predictions))
        refuse("the number of values");
    if (in.delay != m.settings.model.delay || in.first_t < in.delay || in.first_t >= in.n) refuse("the first row");
    if (in.constant_option != constant_option_of(m.settings.model) || in.criterion != criterion_of(m.settings.ga))
        refuse("the fit's settings");
    if (m.one_step_predictions.size() != n || m.residuals.size() != n) refuse("the fitted values");
    if (m.holdout_predictions.size() != m.holdout_errors.size() || m.holdout_predictions.size() > m.series.size() - n)
        refuse("the held-out values");
    if (m.threshold_source.size() != m.series.size() || (!m.dates.empty() && m.dates.size() != m.series.size()))
        refuse("the threshold variable's values or the dates");
    if (m.regime_variance.size() != regimes || m.r_square.size() != regimes) refuse("the regimes' statistics");
    const CoefficientInference& inf = m.inference;
    for (const StatisticsTable* t : {&inf.standard_errors, &inf.t_values, &inf.p_values, &inf.standard_errors_joint,
                                     &inf.level_slope_covariance}) {
        if (!t->empty() && t->size() != regimes) refuse("a table of the standard errors");
        for (const auto& row : *t)
            if (row.size() > width) refuse("a table of the standard errors");
    }
    const std::size_t entries = regimes * width;
    if (!inf.covariance.empty() && inf.covariance.size() != entries) refuse("the covariance");
    for (const auto& row : inf.covariance)
        if (row.size() != entries) refuse("the covariance");
    if (inf.threshold_standard_errors.size() > regimes - 1 || inf.threshold_intervals.size() > regimes - 1)
        refuse("the thresholds' standard errors");
    if (inf.robust)
        for (const StatisticsTable* t : {&inf.robust->standard_errors, &inf.robust->t_values, &inf.robust->p_values}) {
            if (!t->empty() && t->size() != regimes) refuse("a table of the robust standard errors");
            for (const auto& row : *t)
                if (row.size() > width) refuse("a table of the robust standard errors");
        }
    if (const auto& b = inf.threshold_bootstrap;
        b && (b->thresholds.size() > regimes - 1 || !(b->level > 0.0 && b->level < 1.0)))
        refuse("the thresholds' bootstrap intervals");
    if (const auto z = parse_threshold_variable(m.settings.model.threshold_variable); !z || *z != m.threshold)
        refuse("the threshold variable");
    // The result files keep their own names: a path elsewhere would be written outside the folder.
    for (const auto& [path, content] : r.files)
        if (path != kSearchResidualsFile && path != kUserResidualsFile && path != kOutputXlsFile && path != kPredictionsFile)
            refuse("a result file named " + path);
}

Result result_from_state(const py::tuple& state) {
    try {
        Result r = restore_state(state);
        check_state(r);
        return r;
    } catch (const py::cast_error&) {
        throw py::value_error("not a pickled gorva model: a value of another type");
    } catch (const py::error_already_set& e) {
        if (e.matches(PyExc_ValueError)) throw;
        throw py::value_error(std::string("not a pickled gorva model: ") + e.what());
    }
}

Result restore_state(const py::tuple& state) {
    if (state.size() == 3 && state[0].cast<int>() == kStateLayout) {
        Result r;
        from_python(state[1], r.model);
        restore_run(state[2].cast<py::tuple>(), r);
        return r;
    }
    return restore_listed_state(state);
}

// A state of layout 1 or 2, the model's values in a tuple of tuples.
Result restore_listed_state(const py::tuple& state) {
    const int layout = state.size() == 8 ? state[0].cast<int>() : 0;
    if (layout != 1 && layout != 2) throw py::value_error("not a pickled gorva model");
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
    // The covariance of every pair came later: a pickle without it loads with none.
    if (more.size() > 4) m.inference.covariance = more[4].cast<StatisticsTable>();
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
    const std::optional<ThresholdVariable> z = parse_threshold_variable(m.settings.model.threshold_variable);
    if (!z) throw py::value_error("not a pickled gorva model: unknown threshold_variable");
    m.threshold = *z;
    if (layout >= 2)
        m.threshold_source = more[3].cast<std::vector<double>>();
    else if (z->row().from_series)
        m.threshold_source = make_threshold_source(z->kind, m.series);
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
    restore_run(state[6].cast<py::tuple>(), r);
    return r;
}

// The values of a course file from `start` (empty: the first), with their dates: a table's
// `column`, or every number of a plain file. The file is opened and read once (a pipe, standard
// input); Ctrl-C stops the read. The table reader's and the plain reader's texts. Called with
// the GIL held.
CourseValues read_values(const std::string& path, const std::string& column, const std::string& start) {
    SignalWatch watch;
    try {
        // Without the GIL: a pipe may wait for its writer, another thread of this process.
        py::gil_scoped_release released;
        return read_course(path, path, column, start, std::nullopt, {}, [&watch] { return watch.interrupted(); });
    } catch (const RunError& e) {
        if (e.kind() == ErrorKind::Cancelled) watch.rethrow();
        throw;
    }
}

}  // namespace

PYBIND11_MODULE(_gorva, m) {
    m.doc() = "The compiled engine of the gorva package; use the functions of gorva itself.";

    py::class_<AnalysisResult>(m, "Analysis", "An analysis: its model, its JSON object and its text.")
        .def_property_readonly("result", [](const AnalysisResult& a) { return a.result; })
        .def_property_readonly("json", [](const AnalysisResult& a) { return a.json; })
        .def_property_readonly("text", [](const AnalysisResult& a) { return a.text; });

    py::class_<Result>(m, "Result", "The published model of a run with the run's seed, figures and result files; gorva.Model wraps it.")
        .def("model_json", [](const Result& r) { return model_json(r.model); })
        .def("summary", [](const Result& r) { return model_report_text(r.model); })
        .def_property_readonly("seed", [](const Result& r) { return r.seed; })
        .def_property_readonly("best_fitness", [](const Result& r) { return r.best_fitness; })
        .def_property_readonly("candidates", [](const Result& r) { return r.candidates; })
        .def_property_readonly("refine",
                               [](const Result& r) -> py::object {
                                   if (!r.refine) return py::none();
                                   py::dict d;
                                   d["from_fitness"] = r.refine->first;
                                   d["candidates"] = r.refine->second;
                                   return d;
                               })
        .def_property_readonly("series_variance", [](const Result& r) { return r.series_variance; })
        .def_property_readonly("messages", [](const Result& r) { return r.messages; })
        .def_property_readonly("residuals", [](const Result& r) { return fit_values(r.model, &PublishedModel::residual); })
        .def_property_readonly("fitted", [](const Result& r) { return fit_values(r.model, &PublishedModel::fitted); })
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
            [](const Result& r, long long horizon, std::optional<long long> given_paths,
               std::optional<std::int64_t> seed) {
                return guarded([&] {
                    checked_count("forecast", horizon, "h");
                    const long long paths = given_paths ? checked_count("forecast_paths", *given_paths, "paths")
                                                        : find_option("forecast_paths")->default_value;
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
            "simulate",
            [](const Result& r, long long n, std::optional<std::int64_t> seed, long long burn_in) {
                return guarded([&] {
                    checked_count("simulate", n, "n");
                    if (burn_in < 0 || burn_in > kMaxBurnIn)
                        throw Error(ErrorKind::BadSetting, "burn_in: " + std::to_string(burn_in) +
                                                               " is outside the allowed range 0 to " +
                                                               std::to_string(kMaxBurnIn));
                    const std::uint64_t used = statistics_seed_of(r, seed);
                    Simulation s;
                    {
                        py::gil_scoped_release released;
                        s = simulate_published(r.model, static_cast<int>(n), used, static_cast<int>(burn_in));
                    }
                    py::dict d;
                    d["values"] = py::array_t<double>(static_cast<py::ssize_t>(s.values.size()), s.values.data());
                    d["seed"] = used;
                    d["restarts"] = s.restarts;
                    return d;
                });
            },
            py::arg("n"), py::arg("seed"), py::arg("burn_in"))
        .def(
            "linearity_test",
            [](const Result& r, std::optional<long long> given, std::optional<std::int64_t> seed, bool robust) {
                return guarded([&] {
                    const long long replications = given ? checked_count("linearity_test", *given, "replications")
                                                         : find_option("linearity_test")->default_value;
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
        "analyse",
        [](const std::optional<Values>& x, const NamedValues& settings, const NamedValues& options,
           const std::optional<Values>& threshold_values, std::vector<std::string> dates, bool whole_series) {
            return guarded([&] {
                Request request = build_request(settings, options);
                request.input = input_of(x, threshold_values, std::move(dates), whole_series);
                return analyse_request(std::move(request));
            });
        },
        "The analysis of a request, as gorva-batch makes it: the run, the statistics asked and the spreadsheet. "
        "settings and options are (name, text) pairs (a flag's text empty); x None: the settings' course_file; "
        "threshold_values the other column of a threshold variable column:NAME; dates those of x; whole_series: "
        "n_observations from the length of x.",
        py::arg("x"), py::arg("settings"), py::arg("options"), py::arg("threshold_values"), py::arg("dates"),
        py::arg("whole_series"));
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
    m.def("student_t_two_sided_p", &student_t_two_sided_p,
          "The two-sided tail probability of Student's t with df degrees of freedom beyond |t|.", py::arg("t"),
          py::arg("df"));
    m.def("first_run_settings", [] {
        const Settings s = first_run_settings();
        py::list fields = fields_state(model_fields(), s.model);
        for (const auto& item : fields_state(input_fields(), s.model)) fields.append(item);
        for (const auto& item : fields_state(ga_fields(), s.ga)) fields.append(item);
        return fields;
    }, "The (name, value) of every setting a run starts from.");
    m.def("options", [] { return binding_options(Binding::Python); },
          "The (name, kind) of every option analyse takes: flag, count, count_or_none, integer or path.");
    m.def("options_docstring", &options_docstring,
          "The options of analyse in a docstring: every option's meaning, range and default.");
    m.def("settings_docstring", &settings_docstring,
          "The Settings section of a docstring: every setting's meaning, default and values.");
}

}  // namespace gorva::python
