#include "base/threshold_variable.hpp"

namespace gorva {

std::optional<ThresholdVariable> parse_threshold_variable(std::string_view text) {
    if (text.empty() || text == "lag") return ThresholdVariable{};
    if (text == "difference") return ThresholdVariable{ThresholdKind::Difference, {}};
    constexpr std::string_view prefix = "column:";
    if (text.starts_with(prefix) && text.size() > prefix.size())
        return ThresholdVariable{ThresholdKind::Column, std::string(text.substr(prefix.size()))};
    return std::nullopt;
}

std::string threshold_variable_text(const ThresholdVariable& v) {
    switch (v.kind) {
        case ThresholdKind::Lag: return "lag";
        case ThresholdKind::Difference: return "difference";
        case ThresholdKind::Column: return "column:" + v.column;
    }
    return "lag";
}

std::string threshold_variable_label(const ThresholdVariable& v, int delay) {
    const std::string at = "[t-" + std::to_string(delay) + "]";
    switch (v.kind) {
        case ThresholdKind::Lag: return "x" + at;
        case ThresholdKind::Difference: return "x" + at + " - x[t-" + std::to_string(delay + 1) + "]";
        case ThresholdKind::Column: return v.column + at;
    }
    return "x" + at;
}

std::string threshold_variable_description(const ThresholdVariable& v) {
    switch (v.kind) {
        case ThresholdKind::Lag: return "the lagged series";
        case ThresholdKind::Difference: return "the lagged change of the series";
        case ThresholdKind::Column: return "column " + v.column;
    }
    return "the lagged series";
}

}  // namespace gorva
