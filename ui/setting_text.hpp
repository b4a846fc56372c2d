#pragma once

// A setting's value as the text gorva-batch --set takes for it.

#include <string>
#include <string_view>
#include <type_traits>

#include "base/settings.hpp"
#include "numeric/format.hpp"

namespace gorva::ui {

// The settings table's own names for the three thresholds are internal ("user_thresholds[0]"):
// they are given together as user_thresholds.
inline bool is_threshold_field(std::string_view name) { return name.find('[') != std::string_view::npos; }

template <class Record>
std::string setting_text(const Field<Record>& f, const Record& r) {
    if (f.kind == FieldKind::Text) {
        if constexpr (std::is_same_v<Record, ModelParameters>)
            if (const std::string* s = model_text(r, f.name)) return *s;
        return {};
    }
    if (f.kind == FieldKind::Real) return shortest(f.get(r));
    return std::to_string(static_cast<long long>(f.get(r)));
}

inline std::string user_thresholds_text(const ModelParameters& m) {
    const auto& t = m.user_thresholds;
    return shortest(t[0]) + "," + shortest(t[1]) + "," + shortest(t[2]);
}

}  // namespace gorva::ui
