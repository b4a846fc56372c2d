#pragma once

// The variable whose value places an observation in a regime. By default it is the series' own
// lagged value z_t = x[t - d]; it can also be the lagged change of the series,
// z_t = x[t - d] - x[t - d - 1], or the lagged value of another column of the course table,
// z_t = w[t - d]. The setting `threshold_variable` names it as "lag", "difference" or
// "column:NAME" (a header name or a 1-based column number); an empty text is "lag".

#include <optional>
#include <string>
#include <string_view>

namespace gorva {

enum class ThresholdKind { Lag, Difference, Column };

struct ThresholdVariable {
    ThresholdKind kind = ThresholdKind::Lag;
    std::string column;  // the column of w, for ThresholdKind::Column

    bool operator==(const ThresholdVariable&) const = default;
    // The first value of the series that has a threshold value: the change needs the value before.
    int first_source() const { return kind == ThresholdKind::Difference ? 1 : 0; }
};

// The variable a setting names, or nothing when the text is none of the three forms.
std::optional<ThresholdVariable> parse_threshold_variable(std::string_view text);

// The setting's text of a variable: "lag", "difference" or "column:NAME".
std::string threshold_variable_text(const ThresholdVariable& v);

// How charts and reports name z at delay d: "x[t-2]", "x[t-2] - x[t-3]", "price[t-2]".
std::string threshold_variable_label(const ThresholdVariable& v, int delay);

// The short phrase a report uses: "the lagged series", "the lagged change", "column price".
std::string threshold_variable_description(const ThresholdVariable& v);

}  // namespace gorva
