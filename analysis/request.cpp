// The request builder: settings and options by name, as every face hands them over, checked once.

#include <string>

#include "analysis/analysis.hpp"
#include "base/error.hpp"
#include "base/setting_values.hpp"

namespace gorva {

namespace {

// Never returns, so code after a check may rely on it: build_request dereferences `row` right
// after refusing a null one.
[[noreturn]] void refuse(const std::string& text) { throw Error(ErrorKind::BadSetting, text); }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The name comes apart from the row because checked_count may show the caller's own argument name,
// while the bounds are still the row's.
void refuse_range(std::string_view name, const std::string& text, const OptionRow& row) {
    refuse(std::string(name) + ": " + text + " is outside the allowed range " + std::to_string(row.lo) + " to " +
           std::to_string(row.hi));
}

// A count's text within its row's range.
long long count_of(const OptionRow& row, const std::string& text) {
    long long v = 0;
    const ParsedNumber parsed = parse_int(text, v);
    if (parsed == ParsedNumber::NotANumber) refuse(std::string(row.name) + ": " + quoted(text) + " is not an integer");
    // Both bounds are inclusive: for a row of 1 to 100, "0" and "101" are refused and "100"
    // passes. Digits too long for the type get the same range message, which quotes the text as
    // given because `v` may not hold it.
    if (parsed == ParsedNumber::OutOfRange || v < row.lo || v > row.hi) refuse_range(row.name, text, row);
    return v;
}

// One option's value checked against its row, recorded in `options`.
void give(Options& options, const OptionRow& row, const std::string& text) {
    const std::string name(row.name);
    switch (row.kind) {
        case OptionKind::Flag:
            if (!text.empty()) refuse(name + " takes no value, not " + quoted(text));
            // A flag has no value of its own, so 1 is recorded to stand for "on".
            options.set(row.name, 1);
            return;
        case OptionKind::OptionalCount:
            // Empty text means the option was given bare. The row's default is then taken as it
            // stands, without the range check that count_of makes on a typed value.
            options.set(row.name, text.empty() ? row.default_value : count_of(row, text));
            return;
        case OptionKind::Count:
            if (text.empty()) refuse(name + " needs a value");
            options.set(row.name, count_of(row, text));
            return;
        case OptionKind::Integer: {
            if (text.empty()) refuse(name + " needs a value");
            long long v = 0;
            const ParsedNumber parsed = parse_integer(text, v);
            // No row range applies to this kind, so `lo` and `hi` are not consulted; only what
            // parse_integer cannot read or hold is refused.
            if (parsed != ParsedNumber::Ok)
                refuse(name + ": " + quoted(text) +
                       (parsed == ParsedNumber::OutOfRange ? " is out of range" : " is not an integer"));
            options.set(row.name, v);
            return;
        }
        case OptionKind::Path:
            if (text.empty()) refuse(name + (row.argument == "DIR" ? " needs a folder" : " needs a file name"));
            // The value of a path is its text, and the number is a mere filler. Whether the file
            // or folder exists is not looked at here.
            options.set(row.name, 0, text);
            return;
    }
}

}  // namespace

long long checked_count(std::string_view name, long long value, std::string_view shown) {
    const OptionRow* row = find_option(name);
    // The name is fixed by the calling code rather than typed by a user, so an unknown one is an
    // Internal error, where build_request reports BadSetting.
    if (!row) throw Error(ErrorKind::Internal, "no option \"" + std::string(name) + "\"");
    if (value < row->lo || value > row->hi) refuse_range(shown.empty() ? row->name : shown, std::to_string(value), *row);
    return value;
}

Request build_request(const NamedValues& settings, const NamedValues& options) {
    Request request;
    for (const auto& [name, text] : options) {
        const OptionRow* row = find_option(name);
        if (!row) refuse("unknown option " + quoted(name));
        give(request.options, *row, text);
    }
    // Combinations are checked only once every option is recorded, so the order in which a caller
    // lists them does not matter.
    const Options& o = request.options;
    if (o.has("select_regimes") && o.has("select_delay")) refuse("select_regimes and select_delay cannot be combined");
    if (o.has("forecast_paths") && !o.has("forecast")) refuse("forecast_paths needs forecast");
    for (const char* name : {"girf_histories", "girf_shocks", "girf_draws"})
        if (o.has(name) && !o.has("girf")) refuse(std::string(name) + " needs girf");
    NamedValues given = settings;
    // The option is turned into the setting select_model on a copy of the settings. A caller who
    // also gives select_model is refused, even with the same value, so the setting never arrives
    // twice from here.
    if (o.has("exhaustive")) {
        for (const auto& [name, text] : settings)
            if (name == "select_model") refuse("select_model: given by exhaustive");
        given.emplace_back("select_model", std::to_string(static_cast<int>(ModelSelection::Exhaustive)));
    }
    request.settings = settings_from_pairs(given);
    return request;
}

}  // namespace gorva
