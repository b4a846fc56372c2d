#pragma once

// The reference of the settings given by name, made from the settings table alone: each
// setting's meaning, default (the first-run value, what gorva-batch and Python start from), the
// values it takes (its range, or the names of its codes) in one list, and the renderings of that
// list for gorva-batch --help, the manual page, the guide and the Python docstrings. Nothing of
// it is written twice: a range changed in the table changes every rendering.

#include <string>
#include <vector>

namespace gorva {

struct SettingReference {
    std::string name;     // as --set and the Python keywords take it
    std::string meaning;
    std::string default_text;
    std::string values;   // "50 to 1000", "0 Yes, 1 No", "any text"
};

// The model's settings, then the table's, then the genetic search's; user_thresholds as one.
std::vector<SettingReference> settings_reference();

// For gorva-batch --help: one entry per setting, its text wrapped beside the name.
std::string settings_help_text();
// The rows of a Markdown table: setting, meaning, default, values.
std::string settings_markdown();
// Tagged paragraphs of a manual page (roff).
std::string settings_roff();
// The "Settings" part of a numpy-style docstring, indented by four spaces.
std::string settings_docstring();

// The helpers of these renderings, shared with those of the options: `text` broken into lines of
// at most `width` characters at spaces, the first starting with `first`, the others with `indent`;
// the first letter upper case; text as roff reads it (a hyphen as a minus sign, a backslash escaped).
std::string wrap_text(const std::string& text, std::size_t width, const std::string& indent, std::string first);
std::string capitalise(std::string text);
std::string roff_text(const std::string& text);

}  // namespace gorva
