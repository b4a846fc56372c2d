/*
 * Keeps the settings as table rows and fills, searches and names them by walking those rows. A row
 * carries its default values, its ranges and a pair of function pointers, so the loops below can
 * write a record without naming its members. The pointers carry doubles, so text settings travel
 * separately, by name, through text_member. A Settings object is built from the starting values,
 * and apply_first_run_rule later overlays the first-run values on a record whose counter is still
 * 0. The rows are filled by position, so their entries must follow the member order of Field.
 */
#include "base/settings.hpp"

#include <cstdio>

namespace gorva {

namespace {

using MF = Field<ModelParameters>;
using GF = Field<GaParameters>;

// As the dialog range it gives the dialog nothing to enforce; as the valid range it makes
// check_value skip its range test, so n_thresholds accepts any 32-bit integer there.
constexpr std::optional<Range> none = std::nullopt;

// Expands to two initialisers, for `get` and then `set`; the lambdas capture nothing, which is
// what lets them become plain function pointers. Storing into an int member drops any fraction, so
// 30.0 becomes 30. For user_thresholds[0] the decltype is a double&, and that cast compiles only
// because v is itself a double.
#define GORVA_ACCESS(Record, expr)                                                    \
    [](const Record& r) -> double { return static_cast<double>(r.expr); },            \
    [](Record& r, double v) { r.expr = static_cast<decltype(r.expr)>(v); }

// The numbers in these lists are the values stored in the record, not positions, and the name
// functions below look them up by number.
constexpr CodeName kSelectModelCodes[] = {{0, "User Thresholds"}, {1, "Genetic Search"}, {2, "Exhaustive"}};
// Starts at -1, so indexing this list by the setting's value would be wrong: value 2 is the fourth
// entry.
constexpr CodeName kConstantOptionCodes[] = {
    {-1, "Remove Mean"}, {0, "No Constant"}, {1, "Unique Constant"}, {2, "Distinct Constant"}};
// Zero means yes here, the reverse of the usual flag.
constexpr CodeName kPrintFlagCodes[] = {{0, "Yes"}, {1, "No"}};
constexpr CodeName kFitnessKindCodes[] = {{0, "AIC"}, {1, "MSE"}};
constexpr CodeName kCriterionCodes[] = {{0, "Absolute"}, {1, "Relative"}};

// name, label, control, kind, dialog range, valid values, opening, first-run, starting, texts,
// access, meaning, codes
const MF kModelFields[] = {
    {"delay", "Delay Parameter", 1004, FieldKind::Int, Range{1, 10}, Range{1, 10}, 1, 1, 0, {}, {},
     GORVA_ACCESS(ModelParameters, delay),
     "delay d of the threshold variable: its value d steps back places x[t] in a regime"},
    {"n_observations", "N. Observation", 1001, FieldKind::Int, Range{50, 1000}, Range{50, 1000}, 450, 450,
     0, {}, {}, GORVA_ACCESS(ModelParameters, n_observations),
     "values fitted (the estimation sample), from the first value used on"},
    {"max_ar_order", "Max Order AR", 1003, FieldKind::Int, Range{1, 20}, Range{1, 20}, 4, 4, 0, {}, {},
     GORVA_ACCESS(ModelParameters, max_ar_order),
     "largest autoregressive order p tried; the order is chosen by AIC"},
    {"max_regimes", "Max Regimes", 1002, FieldKind::Int, Range{0, 4}, Range{0, 4}, 4, 4, 0, {}, {},
     GORVA_ACCESS(ModelParameters, max_regimes),
     "largest number of regimes a model may have (up to three thresholds)"},
    {"min_obs", "Min. Oss", 1012, FieldKind::Int, Range{20, 200}, Range{20, 200}, 30, 30, 0, {}, {},
     GORVA_ACCESS(ModelParameters, min_obs),
     "fewest observations a regime may hold"},
    {"n_thresholds", "Number of Threshold", 1027, FieldKind::Int, none, none, 0, std::nullopt, 0, {}, {},
     GORVA_ACCESS(ModelParameters, n_thresholds),
     "number of typed thresholds fitted when select_model is 0 (1 to 3)"},
    {"select_model", "Select Model", 1025, FieldKind::Radio, none, Range{0, 2}, 1, 1, 1, {}, {},
     GORVA_ACCESS(ModelParameters, select_model),
     "where the thresholds come from: typed, the genetic search, or every candidate with up to three thresholds", kSelectModelCodes},
    {"user_thresholds[0]", "Threshold 1", 1028, FieldKind::Real, none, none, 0.0, std::nullopt, 0.0, {}, {},
     GORVA_ACCESS(ModelParameters, user_thresholds[0]),
     "the typed thresholds, up to three, comma separated (user_thresholds=3.1,3.4)"},
    {"user_thresholds[1]", "Threshold 2", 1029, FieldKind::Real, none, none, 0.0, std::nullopt, 0.0, {}, {},
     GORVA_ACCESS(ModelParameters, user_thresholds[1]),
     "the second typed threshold"},
    {"user_thresholds[2]", "Threshold 3", 1030, FieldKind::Real, none, none, 0.0, std::nullopt, 0.0, {}, {},
     GORVA_ACCESS(ModelParameters, user_thresholds[2]),
     "the third typed threshold"},
    {"course_file", "Course File", 1013, FieldKind::Text, none, none, 0, 0, 0, "ExchangeRate.txt",
     "ExchangeRate.txt", [](const ModelParameters&) { return 0.0; }, [](ModelParameters&, double) {},
     "the file of the series, relative to the working folder"},
    {"constant_option", "Opzioni", 1031, FieldKind::Radio, none, Range{-1, 2}, 2, 2, 2, {}, {},
     GORVA_ACCESS(ModelParameters, constant_option),
     "the constant term: Remove Mean subtracts the series mean and fits none, No Constant fits none, Unique Constant one constant c + s z for every regime, Distinct Constant one constant per regime", kConstantOptionCodes},
    {"n_autocorrelations", "N. Autocorrelation", 1043, FieldKind::Int, Range{1, 24}, Range{1, 24}, 10, 10, 0,
     {}, {}, GORVA_ACCESS(ModelParameters, n_autocorrelations),
     "lags of the Ljung-Box statistic of the residuals"},
    {"n_predictions", "N.Prediction", 1044, FieldKind::Int, Range{0, 100}, Range{0, 100}, 50, 50, 0, {}, {},
     GORVA_ACCESS(ModelParameters, n_predictions),
     "values held out after the estimation sample to measure the one-step predictions (MSE)"},
};

// These rows stand apart from kModelFields, so the loops that load opening, starting and first-run
// values pass them by, and a new record keeps its member defaults: empty texts and "lag". Their
// accessors are placeholders, a getter of 0 and a setter that does nothing, because the real text
// is reached through model_text.
const MF kInputFields[] = {
    {"column", "Column", 0, FieldKind::Text, none, none, 0, std::nullopt, 0, {}, {},
     [](const ModelParameters&) { return 0.0; }, [](ModelParameters&, double) {},
     "for a table (a CSV file with a header line): the column of the series, by name or 1-based number"},
    {"start", "Start", 0, FieldKind::Text, none, none, 0, std::nullopt, 0, {}, {},
     [](const ModelParameters&) { return 0.0; }, [](ModelParameters&, double) {},
     "the first value used: a 1-based value number, or a date of a table's date column (empty: the first)"},
    {"threshold_variable", "Threshold Variable", 0, FieldKind::Text, none, none, 0, std::nullopt, 0, "lag", "lag",
     [](const ModelParameters&) { return 0.0; }, [](ModelParameters&, double) {},
     "what places an observation in a regime, z in the model"},
};

// p_selection is the one row here whose opening and first-run values differ: the dialog opens with
// 0.6, while a run with ga_set still 0 uses 0.9. The two columns must therefore not be merged.
const GF kGaFields[] = {
    {"n_chromosomes", "N. Chromosome", 1009, FieldKind::Int, Range{1, 300}, Range{1, 300}, 30, 30, 0, {}, {},
     GORVA_ACCESS(GaParameters, n_chromosomes),
     "chromosomes in each generation of the genetic search"},
    {"n_iterations", "N. Iteration", 1008, FieldKind::Int, Range{0, 5000}, Range{0, 5000}, 100, 100, 0, {}, {},
     GORVA_ACCESS(GaParameters, n_iterations),
     "number of the last generation: generations 0 to n_iterations are scored"},
    {"p_crossover", "Probability of Crossover", 1005, FieldKind::Real, Range{0.0, 1.0}, Range{0.0, 1.0}, 0.9,
     0.9, 0.0, {}, {}, GORVA_ACCESS(GaParameters, p_crossover),
     "share of the population paired for crossover"},
    {"p_mutation", "Probability of Mutation", 1006, FieldKind::Real, Range{0.0, 1.0}, Range{0.0, 1.0}, 0.01,
     0.01, 0.0, {}, {}, GORVA_ACCESS(GaParameters, p_mutation),
     "probability that one gene flips"},
    {"p_selection", "Probability of Selection", 1007, FieldKind::Real, Range{0.0, 1.0}, Range{0.0, 1.0}, 0.6,
     0.9, 0.0, {}, {}, GORVA_ACCESS(GaParameters, p_selection),
     "probability that the better of a pair replaces the worse"},
    {"adjusting_constant", "Adjusting Constant", 1010, FieldKind::Int, Range{1, 1000}, Range{1, 1000}, 100,
     100, 0, {}, {}, GORVA_ACCESS(GaParameters, adjusting_constant),
     "divisor of NAIC in the AIC fitness exp(-NAIC / adjusting_constant)"},
    {"print_flag", "Print", 1038, FieldKind::Radio, none, Range{0, 1}, 0, 0, 0, {}, {},
     GORVA_ACCESS(GaParameters, print_flag),
     "whether the final report writes the residual rows and Output.xls", kPrintFlagCodes},
    {"fitness_kind", "Fitness", 1046, FieldKind::Radio, none, Range{0, 1}, 0, 0, 0, {}, {},
     GORVA_ACCESS(GaParameters, fitness_kind),
     "what the search maximises: exp(-NAIC / adjusting_constant), or exp(-(1 + MSE)) of the held-out predictions (needs n_predictions above 0)", kFitnessKindCodes},
    {"criterion", "Criter", 1045, FieldKind::Radio, none, Range{0, 1}, 1, 1, 1, {}, {},
     GORVA_ACCESS(GaParameters, criterion),
     "how the trial of orders 1 to max_ar_order ends: Absolute tries every order, Relative stops at the first order whose AIC is not lower than the best so far", kCriterionCodes},
};

#undef GORVA_ACCESS

// Matches the whole name exactly, so "user_thresholds" finds nothing, as its rows are named
// "user_thresholds[0]" to "user_thresholds[2]".
template <class Record>
const Field<Record>* find_field(std::span<const Field<Record>> fields, std::string_view name) {
    // The loop variable has to be a reference: the address returned must be that of the table row,
    // which lives as long as the program, not that of a copy that ends with the loop.
    for (const auto& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

}  // namespace

std::span<const Field<ModelParameters>> model_fields() { return kModelFields; }
std::span<const Field<GaParameters>> ga_fields() { return kGaFields; }

std::span<const Field<ModelParameters>> input_fields() { return kInputFields; }

// No name occurs in both tables, so searching the model table first does not affect which row is
// found.
const Field<ModelParameters>* find_model_field(std::string_view name) {
    if (const auto* f = find_field(model_fields(), name)) return f;
    return find_field(input_fields(), name);
}
const Field<GaParameters>* find_ga_field(std::string_view name) { return find_field(ga_fields(), name); }

ModelParameters model_opening_values() {
    ModelParameters m;
    for (const auto& f : kModelFields) f.set(m, f.opening);
    // The course_file row's setter does nothing, so the loop above leaves the name empty and it
    // has to be copied from the row's text here.
    m.course_file = std::string(find_model_field("course_file")->text_opening);
    return m;
}

// Supplies the initial model record of Settings. The numbers come out as 0 except select_model,
// which is 1, and constant_option, which is 2.
ModelParameters model_starting_values() {
    ModelParameters m;
    for (const auto& f : kModelFields) f.set(m, f.starting);
    m.course_file.clear();
    return m;
}

GaParameters ga_opening_values() {
    GaParameters g;
    for (const auto& f : kGaFields) f.set(g, f.opening);
    return g;
}

// Supplies the initial genetic-search record of Settings: zeros except criterion, which starts at
// 1.
GaParameters ga_starting_values() {
    GaParameters g;
    for (const auto& f : kGaFields) f.set(g, f.starting);
    return g;
}

// Overwrites what the record held in the fields that have a first-run value, and always replaces
// course_file, so it must run before given values are applied, not after. The fields of
// kInputFields are left alone.
void apply_model_first_run(ModelParameters& m) {
    for (const auto& f : kModelFields)
        if (f.first_run) f.set(m, *f.first_run);
    m.course_file = std::string(find_model_field("course_file")->text_first_run);
}

void apply_ga_first_run(GaParameters& g) {
    // Tests whether a value is present, not whether it is nonzero: print_flag has a first-run
    // value of 0, and that 0 is written.
    for (const auto& f : kGaFields)
        if (f.first_run) f.set(g, *f.first_run);
}

// Each record is judged by its own counter, so one can take first-run values while the other keeps
// its own. The counters are not changed here; first_run_settings sets both to 1 after calling
// this, so that a later call by the run leaves the given values in place.
void Settings::apply_first_run_rule() {
    if (model_set == 0) apply_model_first_run(model);
    if (ga_set == 0) apply_ga_first_run(ga);
}

std::string describe_range(const Range& r, FieldKind kind) {
    char buf[64];
    // %g drops trailing zeros, so 0.0 and 1.0 read "0 to 1". Any other kind, Radio included, is
    // printed as integers, as in "-1 to 2".
    if (kind == FieldKind::Real)
        std::snprintf(buf, sizeof buf, "%g to %g", r.lo, r.hi);
    else
        std::snprintf(buf, sizeof buf, "%d to %d", static_cast<int>(r.lo), static_cast<int>(r.hi));
    return buf;
}

namespace {

// Record is deduced with or without const, so one body serves both model_text overloads. The
// pointer leads into the caller's record and is valid only while that record lives. A new text row
// needs a line here too, because apply in setting_values.cpp writes through the result without
// testing it for null.
template <class Record>
auto* text_member(Record& m, std::string_view name) {
    // Takes its type from the record: a pointer to const text for a const record, to writable text
    // otherwise. It stays null for a name that is not a text setting.
    decltype(&m.course_file) text = nullptr;
    if (name == "course_file") text = &m.course_file;
    if (name == "column") text = &m.column;
    if (name == "start") text = &m.start;
    if (name == "threshold_variable") text = &m.threshold_variable;
    return text;
}

}  // namespace

std::string* model_text(ModelParameters& m, std::string_view name) { return text_member(m, name); }
const std::string* model_text(const ModelParameters& m, std::string_view name) { return text_member(m, name); }

// The names come from the fields' codes; a value outside them reads as the run reads it.
std::string_view select_model_name(ModelSelection s) {
    // The row is dereferenced untested, here and in the functions below, so renaming a row in the
    // table means changing the name looked up here as well. A selection of 7 has no code, gives an
    // empty name and falls back to code 1, "Genetic Search".
    const std::string_view name = code_name(*find_model_field("select_model"), static_cast<int>(s));
    return name.empty() ? code_name(*find_model_field("select_model"), 1) : name;
}

std::string_view criterion_name(Criterion c) {
    // Only Absolute maps to 0; any other number cast to Criterion reads "Relative".
    return code_name(*find_ga_field("criterion"), c == Criterion::Absolute ? 0 : 1);
}

std::string_view fitness_kind_name(FitnessKind f) {
    // Here the fallback is code 0: whatever is not Mse reads "AIC".
    return code_name(*find_ga_field("fitness_kind"), f == FitnessKind::Mse ? 1 : 0);
}

// Any nonzero flag is folded to 1 and reads "No", so the lookup cannot miss.
std::string_view print_flag_name(int print_flag) { return code_name(*find_ga_field("print_flag"), print_flag == 0 ? 0 : 1); }

// An option outside -1 to 2, such as 9, reads "Distinct Constant", the name of code 2.
std::string_view constant_option_name(ConstantOption option) {
    const std::string_view name = code_name(*find_model_field("constant_option"), static_cast<int>(option));
    return name.empty() ? code_name(*find_model_field("constant_option"), 2) : name;
}

}  // namespace gorva
