#pragma once

// The catalogue of what a request may ask beyond the settings, for every face alike: one table of
// the options (name, gorva-batch flag, kind, range, default, meaning) and one table of the
// statistics (the stage each runs at, when it applies, how it is computed from the published
// model, a seed and a progress, how it is written as text and JSON). The analysis loops over the
// statistics in their order, which is the order of every report; the request builder checks the
// options against their rows; --help, the manual page, the guide, the docstrings and the Rd pages
// are rendered from the rows. A statistic is added here, beside its own computation and report.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "numeric/progress.hpp"
#include "report/run_report.hpp"

namespace gorva {

enum class OptionKind {
    Flag,           // on when given: --robust, robust=True
    Count,          // a whole number within its range, given with the option: --forecast H
    OptionalCount,  // a flag that may take a whole number (its default otherwise): --linearity-test [B]
    Integer,        // any 64-bit whole number: --seed N
    Path,           // a file or folder name, not empty: --xlsx FILE
};

// One option of a request.
struct OptionRow {
    std::string_view name;      // the request's name, the keyword of Python and R: "linearity_test"
    std::string_view flag;      // gorva-batch's, empty when it has none: "--linearity-test"
    OptionKind kind = OptionKind::Flag;
    std::string_view argument;  // the value's name in the usage: "B", "H", "FILE"
    long long lo = 0, hi = 0;   // the range of a count
    long long default_value = 0;  // a count's value when the option is given without one
    std::string_view meaning;   // one paragraph without the range, which the renderings add
};

// Every option, in the order of the usage.
std::span<const OptionRow> option_rows();

// The options a binding takes as keywords, with how it takes each: "flag" (true or false),
// "count" (a whole number, 0 for none), "count_or_none" (a whole number, None or NULL for the
// default), "integer" (None or NULL for none), "path" (None or NULL for none).
enum class Binding { Python, R };
std::vector<std::pair<std::string, std::string>> binding_options(Binding binding);
// The row of an option by its name; nullptr when there is none.
const OptionRow* find_option(std::string_view name);

// A count within the range of the option `name`, refused as the request builder refuses it (an
// Error of kind BadSetting) under the name `shown` (empty: the option's own), for a face that
// computes one statistic on a model with an argument of its own name.
long long checked_count(std::string_view name, long long value, std::string_view shown = {});

// The options of a request, checked against their rows (analysis/request.hpp builds them).
class Options {
public:
    bool has(std::string_view name) const;
    // The count or integer given, else the row's default.
    long long number(std::string_view name) const;
    // The text of a path option; empty when not given.
    std::string text(std::string_view name) const;
    // Records a checked value (the request builder, and runs made without one).
    void set(std::string_view name, long long number, std::string text = {});
    void clear(std::string_view name);

private:
    struct Value {
        long long number = 0;
        std::string text;
    };
    const OptionRow& row(std::string_view name) const;
    std::map<std::string, Value, std::less<>> values_;
};

// When a statistic is computed.
enum class StatisticStage {
    Run,    // by the run itself (it changes which model is published)
    Model,  // on the published model, written into the model's own report
    After,  // on the published model, reported beside it
};

// What computing one statistic on a published model is given.
struct StatisticCall {
    const Options& options;  // the row's own option and those it reads (robust, plain, forecast_paths)
    std::uint64_t seed;      // the statistics seed
    const Progress& progress;
};

// One statistic.
struct StatisticRow {
    std::string_view name;  // the name of the option that asks for it
    StatisticStage stage = StatisticStage::After;
    std::string_view applies;  // when it gives a result, for the documentation
    bool draws = false;        // it draws from the statistics seed (then reported)
    bool tells_no_model = false;      // without a published model a message says it was not computed
    std::string_view progress_label;  // what its progress counts, as a terminal shows it
    std::string_view json_key;  // where the JSON holds it ("model.threshold_intervals" inside the model)
    // Whether the request asks for it (its option, or one that needs it).
    bool (*asked)(const Options&) = nullptr;
    // Computes it on report.model (present), into report.model or report.statistics; what it could
    // not do goes to `messages`. Empty for the statistics the run computes.
    void (*compute)(const StatisticCall&, RunReport& report, std::vector<std::string>& messages) = nullptr;
    // Its part of the text report (empty when it has none to show).
    std::string (*text)(const RunReport& report, bool asked) = nullptr;
    // Its members of the JSON object after "model" (none when the model holds it).
    void (*json)(const RunReport& report, bool asked, std::vector<std::pair<std::string, std::string>>& out) = nullptr;
};

// Every statistic, in the order of the reports.
std::span<const StatisticRow> statistic_rows();
const StatisticRow* find_statistic(std::string_view name);

// Runs one statistic on the published model of `report` (which must hold one) with `seed`,
// `progress` telling (done, total) and able to stop it.
void run_statistic(const StatisticRow& row, const Options& options, std::uint64_t seed, const Progress& progress,
                   RunReport& report, std::vector<std::string>& messages);

// The renderings of the options: gorva-batch's usage line and --help, the manual page's
// paragraphs, the guide's table, the Python docstring's parameters, the Rd page's items.
std::string options_synopsis();
std::string options_help_text();
std::string options_roff();
std::string options_markdown();
std::string options_docstring();
std::string options_rd();

}  // namespace gorva
