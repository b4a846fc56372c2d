#pragma once

// The settings of a run: the two records, their three sets of default values and their ranges,
// kept in one table that the dialogs, the command-line front end and the run all read.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gorva {

struct ModelParameters {
    int n_observations = 0;
    int max_regimes = 0;
    int max_ar_order = 0;
    int delay = 0;
    int min_obs = 0;
    std::string course_file;
    int select_model = 1;  // 0 "Yes": user thresholds; 1 "No": genetic search; 2 "Exhaustive"
    int n_thresholds = 0;
    std::array<double, 3> user_thresholds{0.0, 0.0, 0.0};
    int constant_option = 2;  // -1 Remove Mean, 0 No Constant, 1 Unique Constant, 2 Distinct Constant
    int n_autocorrelations = 0;
    int n_predictions = 0;
    // A course file that is a table: the column of the series (a name or a 1-based number) and the
    // first value used (a 1-based value number or a date of its date column). Empty: the whole
    // file read as plain numbers, from its first value.
    std::string column;
    std::string start;
    // The variable that places an observation in a regime: "lag" (x[t - d]), "difference"
    // (x[t - d] - x[t - d - 1]) or "column:NAME" (w[t - d], another column of the course table).
    std::string threshold_variable = "lag";

    bool operator==(const ModelParameters&) const = default;
};

struct GaParameters {
    double p_crossover = 0.0;
    double p_mutation = 0.0;
    double p_selection = 0.0;
    int n_iterations = 0;
    int n_chromosomes = 0;
    int adjusting_constant = 0;
    int print_flag = 0;    // 0 "Yes", 1 "No"
    int criterion = 1;     // 0 "Absolute", 1 "Relative"
    int fitness_kind = 0;  // 0 "AIC", 1 "MSE"

    bool operator==(const GaParameters&) const = default;
};

// The settings table and the dialogs hold these as integers; the computing code takes them typed.
enum class ConstantOption { RemoveMean = -1, None = 0, Unique = 1, Distinct = 2 };
// How the order search stops: Absolute tries every order, Relative stops at the first order
// whose AIC is not lower than the best so far.
enum class Criterion { Absolute = 0, Relative = 1 };
enum class FitnessKind { Aic = 0, Mse = 1 };
// Where the thresholds come from: typed by the user, the genetic search, or every candidate with
// at most three thresholds.
enum class ModelSelection { UserThresholds = 0, GeneticSearch = 1, Exhaustive = 2 };

inline ConstantOption constant_option_of(const ModelParameters& m) {
    return static_cast<ConstantOption>(m.constant_option);
}
inline Criterion criterion_of(const GaParameters& g) { return static_cast<Criterion>(g.criterion); }
inline FitnessKind fitness_kind_of(const GaParameters& g) { return static_cast<FitnessKind>(g.fitness_kind); }
inline ModelSelection model_selection_of(const ModelParameters& m) {
    return static_cast<ModelSelection>(m.select_model);
}

// The names of the constant options, as the model dialog labels them.
std::string_view constant_option_name(ConstantOption option);

enum class FieldKind { Int, Real, Text, Radio };

// The name of one value of a coded setting ("Remove Mean" for constant_option -1).
struct CodeName {
    int value;
    std::string_view name;
};

struct Range {
    double lo, hi;
    bool contains(double v) const { return v >= lo && v <= hi; }
};

// One setting. Numbers are held as doubles (every integer default is exact); a radio field's
// value is the setting's value, not the button index. `range` is what the dialog enforces;
// `valid` is the set of values the setting can take at all (a radio group's buttons), which the
// command-line front end checks since it has no buttons.
template <class Record>
struct Field {
    std::string_view name;   // the setting's name, also used by gorva-batch --set
    std::string_view label;  // the dialog label
    int control;             // the dialog control id (first button of a radio group)
    FieldKind kind;
    std::optional<Range> range;
    std::optional<Range> valid;
    double opening;                   // shown each time the dialog opens
    std::optional<double> first_run;  // used by a run while the dialog was never closed
    double starting;                  // the dialog's own value when built
    std::string_view text_opening{};  // text fields only
    std::string_view text_first_run{};
    double (*get)(const Record&);
    void (*set)(Record&, double);
    // What the setting means, for --help, the manual pages, the guide and the Python docstrings.
    std::string_view meaning{};
    // The names of a coded setting's values; empty for a setting that is a plain number or text.
    std::span<const CodeName> codes{};
};

// Fields in the order in which their dialog reads them.
std::span<const Field<ModelParameters>> model_fields();
std::span<const Field<GaParameters>> ga_fields();

// The settings of the model record that its dialog does not show: `column`, `start` and
// `threshold_variable`, text settings that the course file chooser sets.
std::span<const Field<ModelParameters>> input_fields();

// Finds a field of model_fields() or input_fields().
const Field<ModelParameters>* find_model_field(std::string_view name);
const Field<GaParameters>* find_ga_field(std::string_view name);

// Records holding one of the value sets.
ModelParameters model_opening_values();
ModelParameters model_starting_values();
GaParameters ga_opening_values();
GaParameters ga_starting_values();

// The first-run rule: fields with a first-run value get it (`n_thresholds` and
// `user_thresholds` have none and stay as they are).
void apply_model_first_run(ModelParameters& m);
void apply_ga_first_run(GaParameters& g);

// The settings owned by the main window, with the counters of closed dialogs.
struct Settings {
    ModelParameters model = model_starting_values();
    GaParameters ga = ga_starting_values();
    int model_set = 0;
    int ga_set = 0;

    // Applied by every run as its first step.
    void apply_first_run_rule();
};

// The text of a text setting of the model record (course_file, column, start, threshold_variable),
// or nullptr.
std::string* model_text(ModelParameters& m, std::string_view name);
const std::string* model_text(const ModelParameters& m, std::string_view name);

// The name of value `value` of a coded field, or an empty text.
template <class Record>
std::string_view code_name(const Field<Record>& f, int value) {
    for (const CodeName& c : f.codes)
        if (c.value == value) return c.name;
    return {};
}

// The names of the coded settings, as the dialogs label their choices.
std::string_view select_model_name(ModelSelection s);
std::string_view criterion_name(Criterion c);
std::string_view fitness_kind_name(FitnessKind f);
std::string_view print_flag_name(int print_flag);

// Formats an allowed range the way messages show it ("50 to 1000", "0 to 1").
std::string describe_range(const Range& r, FieldKind kind);

}  // namespace gorva
