/*
 * Translates a threshold variable between its setting text, its labels and its numeric values,
 * with one constant table holding what differs between the kinds. The parser scans the rows; the
 * other functions look up the row of a kind and use its texts or function pointers. A new kind
 * therefore needs a row here before its text can be parsed.
 */
#include "base/threshold_variable.hpp"

#include <algorithm>

namespace gorva {

namespace {

std::string at(int delay) { return "[t-" + std::to_string(delay) + "]"; }
// The column argument goes unused here but keeps the signature that the table's `label` pointer
// requires.
std::string lag_label(std::string_view, int d) { return "x" + at(d); }
std::string change_label(std::string_view, int d) { return "x" + at(d) + " - x" + at(d + 1); }
std::string column_label(std::string_view column, int d) { return std::string(column) + at(d); }

double lagged_value(std::span<const double> x, std::size_t s) { return x[s]; }
// Needs s >= 1, since s - 1 would wrap around at 0; the row's look_back of 1 makes the loop below
// start there.
double lagged_change(std::span<const double> x, std::size_t s) { return x[s] - x[s - 1]; }

// The first row is also the fallback of `threshold_kind_row`, so reordering the rows changes more
// than the menus.
constexpr ThresholdKindRow kKinds[] = {
    {ThresholdKind::Lag, "lag", false, "Lagged series x[t-d]", "the lagged series", lag_label, 0, lagged_value, true},
    {ThresholdKind::Difference, "difference", false, "Change of the series x[t-d] - x[t-d-1]",
     "the lagged change of the series", change_label, 1, lagged_change, false},
    {ThresholdKind::Column, "column:", true, "Column %1", "column ", column_label, 0, nullptr, false},
};

}  // namespace

std::span<const ThresholdKindRow> threshold_kinds() { return kKinds; }

const ThresholdKindRow& threshold_kind_row(ThresholdKind kind) {
    for (const auto& row : kKinds)
        if (row.kind == kind) return row;
    return kKinds[0];
}

std::optional<ThresholdVariable> parse_threshold_variable(std::string_view text) {
    if (text.empty()) return ThresholdVariable{};
    for (const auto& row : kKinds) {
        if (!row.takes_column && text == row.setting) return ThresholdVariable{row.kind, {}};
        // A bare "column:" is rejected because no name follows it; "column:price" gives the column
        // "price". Whether such a column exists is not checked here.
        if (row.takes_column && text.starts_with(row.setting) && text.size() > row.setting.size())
            return ThresholdVariable{row.kind, std::string(text.substr(row.setting.size()))};
    }
    return std::nullopt;
}

// Reverses the parser, except that a variable parsed from an empty text comes back as "lag".
std::string threshold_variable_text(const ThresholdVariable& v) {
    const ThresholdKindRow& row = v.row();
    return std::string(row.setting) + (row.takes_column ? v.column : std::string());
}

std::string threshold_variable_label(const ThresholdVariable& v, int delay) {
    return v.row().label(v.column, delay);
}

std::string threshold_variable_description(const ThresholdVariable& v) {
    const ThresholdKindRow& row = v.row();
    return std::string(row.description) + (row.takes_column ? v.column : std::string());
}

std::vector<double> threshold_source_values(ThresholdKind kind, std::span<const double> series,
                                            std::span<const double> external) {
    const ThresholdKindRow& row = threshold_kind_row(kind);
    // Without a rule the external values are copied whole and `series` is ignored, its length
    // included.
    if (!row.from_series) return {external.begin(), external.end()};
    // For the change of 3, 5, 4 the loop gives 0, 2, -1 and the fill below makes it 2, 2, -1. A
    // series no longer than look_back has no value to repeat and keeps its zeros.
    std::vector<double> out(series.size(), 0.0);
    const auto first = static_cast<std::size_t>(row.look_back);
    for (std::size_t s = first; s < series.size(); ++s) out[s] = row.from_series(series, s);
    // Values before the first that can be made are never read by a fit; they repeat the first so
    // that every value of the source is a value z takes (the candidates are its values).
    if (out.size() > first) std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first), out[first]);
    return out;
}

}  // namespace gorva
