#pragma once

// The variable whose value places an observation in a regime. By default it is the series' own
// lagged value z_t = x[t - d]; it can also be the lagged change of the series,
// z_t = x[t - d] - x[t - d - 1], or the lagged value of another column of the course table,
// z_t = w[t - d]. The setting `threshold_variable` names it as "lag", "difference" or
// "column:NAME" (a header name or a 1-based column number); an empty text is "lag".
//
// Each kind is one row of a table (`threshold_kinds()`): its setting text, how texts name it,
// how far back before t - d it looks, and how its values are made. Parsers, menus, reports, the
// run, the forecast and the linearity test read the row instead of testing the kind.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gorva {

enum class ThresholdKind { Lag, Difference, Column };

struct ThresholdKindRow {
    ThresholdKind kind;
    // The setting's text; for another column the prefix that the column's name follows.
    std::string_view setting;
    bool takes_column;  // the setting is `setting` + NAME
    // How the table preview offers it ("%1": the column's name) and how a report describes it.
    std::string_view choice;
    std::string_view description;
    // How charts and reports name z at delay d ("x[t-2] - x[t-3]"); `column` for another column.
    std::string (*label)(std::string_view column, int delay);
    // The values before s that z needs beside x[s]: the change needs x[s - 1]. The first row of a
    // fit is max(t0, d + look_back), a forecast path keeps max(p, d + look_back) values.
    int look_back;
    // The value at s of the variable made from values x (s >= look_back); nullptr for another
    // column, which is observed only: a simulated path has no values of it.
    double (*from_series)(std::span<const double> x, std::size_t s);
    // z is the series as the model sees it (after Remove Mean): no values of its own are kept.
    bool is_series;
};

// The kinds, in the order menus offer them.
std::span<const ThresholdKindRow> threshold_kinds();
const ThresholdKindRow& threshold_kind_row(ThresholdKind kind);

struct ThresholdVariable {
    ThresholdKind kind = ThresholdKind::Lag;
    std::string column;  // the column of w, for ThresholdKind::Column

    bool operator==(const ThresholdVariable&) const = default;
    const ThresholdKindRow& row() const { return threshold_kind_row(kind); }
    // The first value of the series that has a threshold value: the change needs the value before.
    int look_back() const { return row().look_back; }
};

// The variable a setting names, or nothing when the text is none of the forms.
std::optional<ThresholdVariable> parse_threshold_variable(std::string_view text);

// The setting's text of a variable: "lag", "difference" or "column:NAME".
std::string threshold_variable_text(const ThresholdVariable& v);

// How charts and reports name z at delay d: "x[t-2]", "x[t-2] - x[t-3]", "price[t-2]".
std::string threshold_variable_label(const ThresholdVariable& v, int delay);

// The short phrase a report uses: "the lagged series", "the lagged change", "column price".
std::string threshold_variable_description(const ThresholdVariable& v);

// The values z is read from, z_t = source[t - d], one per value of `series`: made from the series
// by the kind's rule (the first look_back values repeat the first value made), or `external`, the
// other column, as read.
std::vector<double> threshold_source_values(ThresholdKind kind, std::span<const double> series,
                                            std::span<const double> external = {});

}  // namespace gorva
