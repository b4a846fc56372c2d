#pragma once

// The members of the published model, listed once. Every serialisation of a model walks these
// lists: the JSON (report/run_report.cpp), the chart helper's pipe (charts/chart_input.cpp) and the
// Python pickle (python/module.cpp); R reads the JSON. A member added here reaches all of them.
//
// A visitor is called, member by member in a fixed order, with
//   v(Entry{name, json}, member)  a stored value; `json` its key in the model's JSON object at this
//                                 place (nullptr: not written there),
//   v(Computed{json, encode})     a JSON value made from the model (fitted values, criteria, ...),
//                                 which the stored values already determine.
// Nested records (intervals, the bootstrap, the forecast, ...) list their members with
// `members(record, visitor)` and plain Entry names. The settings are stored by their own tables
// (base/settings.hpp), enumerations by their integer values.

#include <concepts>
#include <string>
#include <type_traits>

#include "model/forecast.hpp"
#include "model/published.hpp"

namespace gorva::schema {

struct Entry {
    const char* name;           // the member's name in a pickle and the pipe
    const char* json = nullptr;  // its key in the model's JSON object; nullptr: not written there
    bool omitted_when_absent = false;  // an optional member: no key at all when absent (else null)
};

struct Computed {
    const char* json;
    std::string (*encode)(const PublishedModel&);
    bool (*present)(const PublishedModel&) = nullptr;  // false: no key at all (nullptr: always written)
};

// The same visitor walks a const record (to write it) and a mutable one (to read it).
template <class T, class U>
concept Of = std::same_as<std::remove_const_t<T>, U>;

template <Of<ThresholdInterval> S, class V>
void members(S& s, V&& v) {
    v(Entry{"lower"}, s.lower);
    v(Entry{"upper"}, s.upper);
    v(Entry{"lower_end"}, s.lower_end);
    v(Entry{"upper_end"}, s.upper_end);
}

template <Of<GridCutoff> S, class V>
void members(S& s, V&& v) {
    v(Entry{"value"}, s.value);
    v(Entry{"cutoff"}, s.cutoff);
    v(Entry{"used"}, s.used);
}

template <Of<BootstrapThresholdInterval> S, class V>
void members(S& s, V&& v) {
    v(Entry{"interval"}, s.interval);
    v(Entry{"cutoff"}, s.cutoff);
    v(Entry{"used"}, s.used);
    v(Entry{"grid"}, s.grid);
}

template <Of<ThresholdBootstrap> S, class V>
void members(S& s, V&& v) {
    v(Entry{"level"}, s.level);
    v(Entry{"replications"}, s.replications);
    v(Entry{"completed"}, s.completed);
    v(Entry{"cancelled"}, s.cancelled);
    v(Entry{"thresholds"}, s.thresholds);
    v(Entry{"redrawn"}, s.redrawn);
    v(Entry{"exhausted"}, s.exhausted);
}

template <Of<RobustStandardErrors> S, class V>
void members(S& s, V&& v) {
    v(Entry{"standard_errors"}, s.standard_errors);
    v(Entry{"t_values"}, s.t_values);
    v(Entry{"p_values"}, s.p_values);
}

template <Of<FitInput> S, class V>
void members(S& s, V&& v) {
    v(Entry{"n"}, s.n);
    v(Entry{"p_max"}, s.p_max);
    v(Entry{"delay"}, s.delay);
    v(Entry{"min_obs"}, s.min_obs);
    v(Entry{"first_t"}, s.first_t);
    v(Entry{"constant_option"}, s.constant_option);
    v(Entry{"criterion"}, s.criterion);
}

template <Of<ThresholdVariable> S, class V>
void members(S& s, V&& v) {
    v(Entry{"kind"}, s.kind);
    v(Entry{"column"}, s.column);
}

template <Of<ForecastStep> S, class V>
void members(S& s, V&& v) {
    v(Entry{"mean"}, s.mean);
    v(Entry{"median"}, s.median);
    v(Entry{"lower80"}, s.lower80);
    v(Entry{"upper80"}, s.upper80);
    v(Entry{"lower95"}, s.lower95);
    v(Entry{"upper95"}, s.upper95);
    v(Entry{"diverged"}, s.diverged);
}

template <Of<Forecast> S, class V>
void members(S& s, V&& v) {
    v(Entry{"origin"}, s.origin);
    v(Entry{"paths"}, s.paths);
    v(Entry{"horizon"}, s.horizon);
    v(Entry{"steps"}, s.steps);
    v(Entry{"diverged_paths"}, s.diverged_paths);
    v(Entry{"cancelled"}, s.cancelled);
    v(Entry{"stopped_at_delay"}, s.stopped_at_delay);
}

// The JSON values made from the model (report/model_schema.cpp).
std::string standard_errors_note(const PublishedModel& m);
std::string fitted_json(const PublishedModel& m);
std::string residuals_json(const PublishedModel& m);
std::string residual_checks_json(const PublishedModel& m);
std::string likelihood_json(const PublishedModel& m);
std::string coefficient_names_json(const PublishedModel& m);
std::string threshold_bootstrap_paths_json(const PublishedModel& m);
bool has_threshold_bootstrap(const PublishedModel& m);

// The published model: the JSON keys in the order of the JSON object, then what only the pipe and
// the pickle keep (the settings, the values read, the fit's input). Members of the standard errors
// are named after their place, "inference.*".
template <Of<PublishedModel> S, class V>
void members(S& m, V&& v) {
    auto& inf = m.inference;
    v(Entry{"bounds", "bounds"}, m.bounds);
    v(Entry{"thresholds", "thresholds"}, m.thresholds);
    v(Entry{"order", "order"}, m.order);
    v(Entry{"regime_counts", "regime_counts"}, m.regime_counts);
    v(Entry{"coefficients", "coefficients"}, m.coefficients);
    v(Entry{"residual_variance", "residual_variance"}, m.residual_variance);
    v(Entry{"aic", "aic"}, m.aic);
    v(Entry{"naic", "naic"}, m.naic);
    v(Entry{"mse", "mse"}, m.mse);
    v(Entry{"ljung_box", "ljung_box"}, m.ljung_box);
    v(Entry{"fitness", "fitness"}, m.fitness);
    v(Entry{"regime_variance", "regime_variance"}, m.regime_variance);
    v(Entry{"r_square", "r_square"}, m.r_square);
    v(Entry{"inference.degrees_of_freedom", "degrees_of_freedom"}, inf.degrees_of_freedom);
    v(Entry{"inference.standard_errors", "standard_errors"}, inf.standard_errors);
    v(Entry{"inference.t_values", "t_values"}, inf.t_values);
    v(Entry{"inference.p_values", "p_values"}, inf.p_values);
    v(Entry{"inference.joint_degrees_of_freedom", "joint_degrees_of_freedom"}, inf.joint_degrees_of_freedom);
    v(Entry{"inference.threshold_standard_errors", "threshold_standard_errors"}, inf.threshold_standard_errors);
    v(Entry{"inference.threshold_intervals", "threshold_intervals"}, inf.threshold_intervals);
    v(Entry{"inference.standard_errors_joint", "standard_errors_joint"}, inf.standard_errors_joint);
    v(Computed{"standard_errors_note", &standard_errors_note});
    v(Computed{"fitted", &fitted_json});
    v(Computed{"residuals", &residuals_json});
    v(Entry{"dates", "dates"}, m.dates);
    v(Entry{"inference.level_slope_covariance", "level_slope_covariance"}, inf.level_slope_covariance);
    v(Entry{"inference.robust", "robust_standard_errors"}, inf.robust);
    v(Computed{"residual_checks", &residual_checks_json});
    v(Computed{"likelihood", &likelihood_json});
    v(Computed{"coefficient_names", &coefficient_names_json});
    v(Entry{"inference.covariance", "covariance"}, inf.covariance);
    v(Entry{"inference.threshold_bootstrap", "threshold_intervals_bootstrap", true}, inf.threshold_bootstrap);
    v(Computed{"threshold_bootstrap_paths", &threshold_bootstrap_paths_json, &has_threshold_bootstrap});

    v(Entry{"settings"}, m.settings);
    v(Entry{"n_eff"}, m.n_eff);
    v(Entry{"series"}, m.series);
    v(Entry{"threshold_source"}, m.threshold_source);
    v(Entry{"threshold"}, m.threshold);
    v(Entry{"one_step_predictions"}, m.one_step_predictions);
    v(Entry{"residuals"}, m.residuals);
    v(Entry{"holdout_predictions"}, m.holdout_predictions);
    v(Entry{"holdout_errors"}, m.holdout_errors);
    v(Entry{"fit_input"}, m.fit_input);
    v(Entry{"inference.ssr"}, inf.ssr);
}

// Calls f(name, member) for every stored member of a record (the JSON's computed values are skipped).
template <class F>
struct StoredMembers {
    F& f;
    template <class T>
    void operator()(Entry e, T& value) { f(e.name, value); }
    void operator()(Computed) {}
};
template <class S, class F>
void for_each_member(S& record, F&& f) {
    members(record, StoredMembers<F>{f});
}

// A record that lists its members (the kinds above).
struct AnyVisitor {
    template <class T>
    void operator()(Entry, T&) const;
    void operator()(Computed) const;
};
template <class T>
concept Record = requires(T& t) { members(t, AnyVisitor{}); };

// The values an enumeration of the model may take, for readers of stored models.
template <class E>
struct EnumRange;
template <>
struct EnumRange<ConstantOption> { static constexpr int lo = -1, hi = 2; };
template <>
struct EnumRange<Criterion> { static constexpr int lo = 0, hi = 1; };
template <>
struct EnumRange<ThresholdKind> { static constexpr int lo = 0, hi = 2; };
template <>
struct EnumRange<IntervalEnd> { static constexpr int lo = 0, hi = 2; };

// The model's JSON object, from the lists above (the `model` object of gorva-batch --json).
std::string model_object_json(const PublishedModel& m);

}  // namespace gorva::schema
