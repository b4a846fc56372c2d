/*
 * Renders the outcome of a run as text and as JSON. json_report and text_report both take a
 * RunReport and a ready-made statistics part; the JSON helpers return finished strings that are
 * nested into larger objects as they stand. A value that has no meaning, such as the p-value of a
 * cancelled test, becomes null, while some empty sections are left out altogether. Both reports
 * walk result_text_fields and use model_choice_warning, so the order of the texts and the wording
 * of the warning agree.
 */
#include "report/run_report.hpp"

#include <cmath>
#include <string_view>
#include <type_traits>

#include "base/dates.hpp"
#include "numeric/format.hpp"
#include "report/coefficient_labels.hpp"
#include "report/forecast_evaluation_report.hpp"
#include "report/json.hpp"
#include "report/model_schema.hpp"
#include "report/statistics_texts.hpp"
#include "report/threshold_bootstrap_report.hpp"

namespace gorva {

namespace {

// Adds the described fields in table order. Text and array members of ModelParameters are handled
// before the general numeric case, and if constexpr keeps that branch from being compiled for
// other record types, which need not have those members.
template <class Record>
void add_fields(json::Object& o, std::span<const Field<Record>> fields, const Record& record) {
    for (const auto& f : fields) {
        if constexpr (std::is_same_v<Record, ModelParameters>) {
            // The table describes user_thresholds element by element, but the JSON has one array:
            // the [0] entry writes it whole and the other entries are skipped, so the key appears
            // once.
            if (f.name.starts_with("user_thresholds")) {
                if (f.name.ends_with("[0]"))
                    o.add("user_thresholds", json::array(std::vector<double>(record.user_thresholds.begin(),
                                                                             record.user_thresholds.end())));
                continue;
            }
            if (f.kind == FieldKind::Text) {
                o.add(f.name, json::string(*model_text(record, f.name)));
                continue;
            }
        }
        o.add(f.name, f.kind == FieldKind::Real ? json::number(f.get(record))
                                                : json::number(static_cast<int>(f.get(record))));
    }
}

std::string settings_json(const Settings& s) {
    json::Object o;
    add_fields(o, model_fields(), s.model);
    add_fields(o, ga_fields(), s.ga);
    add_fields(o, input_fields(), s.model);
    o.add("constant_option_name", json::string(constant_option_name(constant_option_of(s.model))));
    o.add("select_model_name", json::string(select_model_name(model_selection_of(s.model))));
    o.add("criterion_name", json::string(criterion_name(criterion_of(s.ga))));
    o.add("fitness_kind_name", json::string(fitness_kind_name(fitness_kind_of(s.ga))));
    o.add("print_flag_name", json::string(print_flag_name(s.ga.print_flag)));
    return o.str(2);
}

std::string texts_json(const ResultTexts& t) {
    json::Object o;
    std::vector<std::string> regimes;
    for (const auto& f : result_text_fields()) {
        if (f.name.starts_with("regime_text[")) {
            regimes.push_back(json::string(f.get(t)));
            // The regime texts are gathered in field order and written as one array when the
            // fourth arrives. Empty texts stay in, which keeps array index and regime aligned.
            if (regimes.size() == t.regime_text.size()) o.add("regime_text", json::array(regimes));
        } else {
            o.add(f.name, json::string(f.get(t)));
        }
    }
    return o.str(2);
}

std::string optional_number(const std::optional<double>& v) { return v ? json::number(*v) : "null"; }

// `dates`: one per step when the values' dates are evenly spaced, else empty.
std::string files_json(const std::vector<FileOutcome>& files) {
    std::vector<std::string> items;
    for (const auto& f : files)
        items.push_back(json::Object()
                            .add("file", json::string(f.path.filename().string()))
                            .add("path", json::string(f.path.string()))
                            .add("written", f.written ? "true" : "false")
                            .add("reason", f.reason ? json::string(*f.reason) : "null")
                            .str(4));
    return json::array(items);
}

// Lays out each text as a label line followed by indented body lines, with the seed first and the
// messages last. Empty texts are skipped together with their label.
std::string texts_report(const ResultTexts& t, const std::optional<std::int64_t>& seed,
                         const std::vector<std::string>& messages) {
    std::string out;
    if (seed) out += "Seed\n  " + std::to_string(*seed) + "\n";
    std::string_view last_label;
    for (const auto& f : result_text_fields()) {
        std::string body = f.get(t);
        if (body.empty()) continue;
        // Comparing with the last label printed lets consecutive regime texts share one heading,
        // even if an empty one lies between them.
        if (f.label != last_label) (out += f.label) += '\n';
        last_label = f.label;
        while (!body.empty() && body.back() == '\n') body.pop_back();
        // Splits the body at newlines, so two lines of text give two indented lines. On the last
        // piece end is npos and substr clamps the length to what remains. Trailing newlines had to
        // go first, otherwise an extra blank line would follow.
        std::size_t start = 0;
        while (true) {
            const auto end = body.find('\n', start);
            out += "  " + body.substr(start, end - start) + "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const auto& m : messages) out += "Message\n  " + m + "\n";
    return out;
}

}  // namespace

// The steps are encoded first but added last, so the summary keys come before the long array.
// dates may be empty or shorter than the steps; a step without a matching date has no date key.
std::string forecast_json(const Forecast& f, const std::vector<std::string>& dates) {
    std::vector<std::string> steps;
    for (std::size_t k = 0; k < f.steps.size(); ++k) {
        const auto& s = f.steps[k];
        json::Object step;
        if (k < dates.size()) step.add("date", json::string(dates[k]));
        // json::number writes an infinite band (diverged paths) as null.
        steps.push_back(step.add("mean", s.mean ? json::number(*s.mean) : "null")
                            .add("median", json::number(s.median))
                            .add("lower80", json::number(s.lower80))
                            .add("upper80", json::number(s.upper80))
                            .add("lower95", json::number(s.lower95))
                            .add("upper95", json::number(s.upper95))
                            .str(4));
    }
    json::Object o;
    o.add("origin", json::number(f.origin))
        .add("paths", json::number(f.paths))
        .add("diverged_paths", json::number(f.diverged_paths))
        .add("cancelled", f.cancelled ? "true" : "false");
    // Only with another column as threshold variable and a horizon beyond the delay.
    if (f.stopped_at_delay) o.add("stopped_at_delay", "true");
    return o.add("steps", json::array(steps)).str(2);
}

// The p-value of a cancelled test is written as null; completed beside replications shows how far
// the bootstrap got.
std::string linearity_json(const LinearityTest& t) {
    return json::Object()
        .add("robust", t.robust ? "true" : "false")
        .add("statistic_kind", json::string(linearity_statistic_kind(t)))
        .add("bootstrap", json::string(linearity_bootstrap(t)))
        .add("statistic", json::number(t.statistic))
        .add("p_value", t.cancelled ? "null" : json::number(t.p_value))
        .add("replications", json::number(t.replications))
        .add("completed", json::number(t.completed))
        .add("cancelled", t.cancelled ? "true" : "false")
        .add("trim", json::number(t.trim))
        .add("order", json::number(t.order))
        .add("threshold", json::number(t.threshold))
        .add("added_columns", json::number(t.added_columns))
        .add("candidates", json::number(t.candidates))
        .str(2);
}

// Encodes one object per test of a regime count against another. The p-value is null for a
// cancelled test and also when it is NaN. robust belongs to the whole set, so all entries name the
// same statistic kind.
std::string regime_tests_json(const RegimeTests& r) {
    std::vector<std::string> items;
    for (const RegimeTest& t : r.tests)
        items.push_back(json::Object()
                            .add("regimes", json::number(t.regimes))
                            .add("against", json::number(t.against))
                            .add("order", json::number(t.order))
                            .add("statistic", json::number(t.statistic))
                            .add("p_value", t.cancelled || std::isnan(t.p_value) ? "null" : json::number(t.p_value))
                            .add("replications", json::number(t.replications))
                            .add("completed", json::number(t.completed))
                            .add("cancelled", t.cancelled ? "true" : "false")
                            .add("diverged", json::number(t.diverged))
                            .add("statistic_kind", json::string(r.robust ? "sup Wald (HC3), wild bootstrap" : "sup F"))
                            .str());
    return json::array(items);
}

// Rows keep the table's order, and an absent reference_fitness becomes null. The lowest object
// then names the winner for each criterion by regimes and order, which is enough to find its row
// again.
std::string model_selection_json(const SelectionTable& t) {
    std::vector<std::string> rows;
    for (const ModelSelectionRow& r : t.rows)
        rows.push_back(json::Object()
                           .add("regimes", json::number(r.regimes))
                           .add("order", json::number(r.order))
                           .add("thresholds", json::array(r.thresholds))
                           .add("chosen_order", r.chosen_order ? "true" : "false")
                           .add("rows", json::number(r.rows))
                           .add("columns", json::number(r.columns))
                           .add("parameters", json::number(r.parameters))
                           .add("ssr", json::number(r.ssr))
                           .add("reference_aic", json::number(r.reference_aic))
                           .add("reference_fitness", optional_number(r.reference_fitness))
                           .add("log_likelihood", json::number(r.log_likelihood))
                           .add("aic", json::number(r.aic))
                           .add("bic", json::number(r.bic))
                           .add("hq", json::number(r.hq))
                           .str());
    json::Object lowest_by;
    // Each key is paired with a pointer to the row member it ranks by, so one loop serves the
    // three criteria. A null pointer from lowest is written as null.
    for (const auto& [name, member] : {std::pair{"aic", &ModelSelectionRow::aic}, std::pair{"bic", &ModelSelectionRow::bic},
                                       std::pair{"hq", &ModelSelectionRow::hq}}) {
        const ModelSelectionRow* best = lowest(t, member);
        lowest_by.add(name, best ? json::Object()
                                       .add("regimes", json::number(best->regimes))
                                       .add("order", json::number(best->order))
                                       .str()
                                 : "null");
    }
    return json::Object()
        .add("note", json::string("each regime count at its exact optimum (the exhaustive search's best with that many "
                                  "thresholds), refitted at every order; aic, bic and hq on the Gaussian "
                                  "log-likelihood with every coefficient, threshold and the variance counted"))
        .add("cut_to_two_thresholds", t.cut_to_two_thresholds ? "true" : "false")
        .add("stopped", t.stopped ? "true" : "false")
        .add("rows", json::array(rows))
        .add("lowest", lowest_by.str())
        .str(2);
}

std::vector<std::string> forecast_dates(const PublishedModel& model, const Forecast& f) {
    // Dates can be continued only if the forecast starts right after the last dated value: an
    // origin of 120 needs exactly 120 dates. Otherwise the result is empty, and forecast_json
    // given that result writes no date keys.
    if (static_cast<std::size_t>(f.origin) != model.dates.size()) return {};
    return following_dates(model.dates, static_cast<int>(f.steps.size()));
}

std::string model_json(const PublishedModel& m) { return schema::model_object_json(m); }

// Assembles the whole JSON document. The values in statistics must already be valid JSON, because
// they are added unchanged under their keys. Single values such as seed, best_fitness and model
// are written as null when absent, while refine, delays, notes and model_choice are omitted, so a
// reader must test for those keys.
std::string json_report(const RunReport& r, const std::vector<std::pair<std::string, std::string>>& statistics) {
    std::vector<std::string> encoded;
    for (const auto& m : r.messages) encoded.push_back(json::string(m));
    json::Object o;
    o.add("settings", settings_json(r.settings));
    o.add("seed", r.seed ? std::to_string(*r.seed) : "null");
    o.add("texts", texts_json(r.texts));
    o.add("series_variance", json::number(r.series_variance));
    o.add("fitness", json::number(r.fitness));
    o.add("best_fitness", r.best_fitness ? json::number(*r.best_fitness) : "null");
    o.add("candidates", r.candidates ? std::to_string(*r.candidates) : "null");
    if (r.refine)
        o.add("refine", json::Object()
                            .add("from_fitness", json::number(r.refine->from_fitness))
                            .add("candidates", std::to_string(r.refine->candidates))
                            .str(2));
    o.add("model", r.model ? model_json(*r.model) : "null");
    for (const auto& [key, value] : statistics) o.add(key, value);
    if (!r.delays.empty()) {
        std::vector<std::string> delays;
        for (const DelayFitness& d : r.delays)
            delays.push_back(json::Object()
                                 .add("delay", json::number(d.delay))
                                 .add("best_fitness", json::number(d.fitness))
                                 .add("first_row", json::number(d.first_t))
                                 .add("rows", json::number(d.rows))
                                 .str());
        o.add("delays", json::array(delays));
    }
    o.add("messages", json::array(encoded));
    o.add("files", files_json(r.files));
    if (!r.notes.empty()) {
        std::vector<std::string> notes;
        for (const std::string& note : r.notes) notes.push_back(json::string(note));
        o.add("notes", json::array(notes));
    }
    if (r.model_choice) o.add("model_choice", model_choice_json(*r.model_choice));
    return o.str() + "\n";
}

// Joins the sections in a fixed order: result texts with seed and messages, delay search,
// refinement, notes with the model choice, and finally the caller's statistics. An absent section
// is an empty string and leaves no trace in the output.
std::string text_report(const RunReport& r, const std::string& statistics) {
    std::string delays;
    if (!r.delays.empty()) {
        // The delays are taken to run upwards from 1, so the last entry supplies the upper end of
        // the range.
        delays = format("Delay chosen by the search\n  %d (best fitness among delays 1 to %d)\n", r.settings.model.delay,
                        r.delays.back().delay);
        // The first entry's row range stands for all delays, since they are compared on common
        // rows. The last t is first_t + rows - 1: first_t = 4 with 97 rows gives t = 4 to 100.
        delays += format("  every delay compared on the same %d rows (t = %d to %d, the rows the largest delay "
                         "allows); the model published is then fitted at the chosen delay as a run with that delay\n",
                         r.delays.front().rows, r.delays.front().first_t, r.delays.front().first_t + r.delays.front().rows - 1);
        for (const DelayFitness& d : r.delays) delays += format("  delay %d: fitness %f\n", d.delay, d.fitness);
    }
    std::string refine;
    if (r.refine)
        refine = format("Refinement\n  fitness %s from %s, %d candidates scored\n", shortest(r.fitness).c_str(),
                        shortest(r.refine->from_fitness).c_str(), static_cast<int>(r.refine->candidates));
    std::string notes;
    for (const std::string& note : r.notes) notes += note + "\n";
    if (r.model_choice) notes += model_choice_text(*r.model_choice);
    return texts_report(r.texts, r.seed, r.messages) + delays + refine + notes + statistics;
}

// Returns an empty string when BIC does not favour the linear model, which the callers here treat
// as no warning. window picks the hint that suits the place of display: the regime tests or the
// command-line option.
std::string model_choice_warning(const ModelChoice& c, bool window) {
    if (!c.bic_prefers_linear()) return {};
    return format("BIC prefers the linear AR(%d) to the published threshold model: check the number of regimes %s",
                  c.linear_order, window ? "with the regime tests" : "with --select-regimes");
}

// AIC and BIC are judged separately and may disagree. If the threshold model has the lower AIC but
// the linear AR the lower BIC, the line names one model for each, and the warning still follows
// because it depends on BIC alone.
std::string model_choice_text(const ModelChoice& c) {
    std::string out = format("Model choice\n  threshold model: AIC %.6g, BIC %.6g; linear AR(%d): AIC %.6g, BIC %.6g; "
                             "lower AIC: %s, lower BIC: %s\n",
                             c.threshold_aic, c.threshold_bic, c.linear_order, c.linear_aic, c.linear_bic,
                             c.aic_prefers_linear() ? "linear AR" : "threshold model",
                             c.bic_prefers_linear() ? "linear AR" : "threshold model");
    if (const std::string w = model_choice_warning(c, false); !w.empty()) out += "  " + w + "\n";
    return out;
}

// Carries the same comparison as model_choice_text, with each winner given as the word linear or
// threshold. The warning has the command-line wording, and null stands for no warning.
std::string model_choice_json(const ModelChoice& c) {
    const std::string w = model_choice_warning(c, false);
    return json::Object()
        .add("threshold_aic", json::number(c.threshold_aic))
        .add("threshold_bic", json::number(c.threshold_bic))
        .add("linear_order", json::number(c.linear_order))
        .add("linear_aic", json::number(c.linear_aic))
        .add("linear_bic", json::number(c.linear_bic))
        .add("lower_aic", json::string(c.aic_prefers_linear() ? "linear" : "threshold"))
        .add("lower_bic", json::string(c.bic_prefers_linear() ? "linear" : "threshold"))
        .add("warning", w.empty() ? std::string("null") : json::string(w))
        .str(2);
}

const char* linearity_statistic_kind(const LinearityTest& t) { return t.robust ? "sup Wald (HC3)" : "sup F"; }

const char* linearity_bootstrap(const LinearityTest& t) {
    return t.robust ? "wild (Rademacher weights), fixed regressors" : "residual, recursive under the linear model";
}

// Returns a complete sentence for a failed test and a null pointer for None, so a caller has to
// check before using the result as text. Because the switch has no default label, a compiler can
// warn when a new failure is added without a message.
const char* linearity_failure_message(LinearityFailure f) {
    switch (f) {
        case LinearityFailure::NoLinearFit:
            return "Linearity test: the linear autoregression is singular at every order.";
        case LinearityFailure::NoCandidate:
            return "Linearity test: no candidate threshold gave a two-regime fit.";
        case LinearityFailure::None:
            break;
    }
    return nullptr;
}

}  // namespace gorva
