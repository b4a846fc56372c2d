#pragma once

// Settings given as text by name, checked and applied the same way for every front end that takes
// them so (gorva-batch's --set, the Python module's keyword arguments), so that both refuse the
// same values with the same texts.

#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.hpp"

namespace gorva {

enum class ParsedNumber { Ok, NotANumber, OutOfRange };

// A whole text as a base-10 integer of 64 bits, of 32 bits, or as a finite double.
ParsedNumber parse_integer(const std::string& text, long long& out);
ParsedNumber parse_int(const std::string& text, long long& out);
ParsedNumber parse_real(const std::string& text, double& out);

// The values given for each setting, all of them in the order given; the last one counts.
using GivenValues = std::map<std::string, std::vector<std::string>, std::less<>>;

// The names a setting is given by: those of the settings table, with the three threshold fields
// as the one name user_thresholds (up to three comma-separated values); the table's own names for
// them are internal.
bool known_setting(std::string_view name);

// The settings a run without a window starts from: the first-run values, with the counters set so
// that the run keeps the values given.
Settings first_run_settings();

// Applies the given values (names already known) to `settings`, record by record in the order
// the dialogs read their fields, checking every value given, not only the one that counts; then
// checks that the user-threshold road gets as many thresholds as it asks for. Returns an empty
// string or the reason the values were refused.
std::string apply_settings(const GivenValues& given, Settings& settings);

// The settings of a run from (name, text) pairs, as a binding hands its keyword settings over:
// the first-run values with the given ones applied; a name that is no setting or a refused value
// is thrown as an Error of kind BadSetting with gorva-batch's text.
Settings settings_from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace gorva
