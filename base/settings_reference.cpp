/*
 * Builds one list of setting descriptions from the model, input and search field tables and
 * renders it as help text, a Markdown table, roff and a docstring. `add` turns table rows into
 * entries, deriving the default and the values from each field and overriding them where one row
 * cannot describe the whole setting. Each renderer asks `settings_reference()` for a new list, so
 * nothing is kept between calls.
 */
#include "base/settings_reference.hpp"

#include <type_traits>

#include "base/settings.hpp"
#include "base/threshold_variable.hpp"
#include "numeric/format.hpp"

namespace gorva {

namespace {

// The first-run value wins; `starting` fills in when there is none. Kinds other than Text and Real
// are cut to an int, followed by the code's name if it has one: 1 with a code named No gives "1
// (No)", otherwise "1".
template <class Record>
std::string default_of(const Field<Record>& f) {
    if (f.kind == FieldKind::Text) return f.text_first_run.empty() ? "empty" : std::string(f.text_first_run);
    const double v = f.first_run.value_or(f.starting);
    if (f.kind == FieldKind::Real) return shortest(v);
    const auto i = static_cast<int>(v);
    const std::string_view name = code_name(f, i);
    return name.empty() ? std::to_string(i) : std::to_string(i) + " (" + std::string(name) + ")";
}

template <class Record>
std::string values_of(const Field<Record>& f) {
    // Codes come before the range, so a field that has both lists its named codes.
    if (!f.codes.empty()) {
        std::string out;
        for (const CodeName& c : f.codes) out += (out.empty() ? "" : ", ") + std::to_string(c.value) + " " + std::string(c.name);
        return out;
    }
    if (f.valid) return describe_range(*f.valid, f.kind == FieldKind::Real ? FieldKind::Real : FieldKind::Int);
    switch (f.kind) {
        case FieldKind::Int: return "any integer";
        case FieldKind::Real: return "any real";
        default: return "any text";
    }
}

// The threshold variable's values are the kinds of its own table.
std::string threshold_variable_values() {
    std::string out;
    for (const ThresholdKindRow& k : threshold_kinds()) {
        std::string choice(k.choice);
        // The placeholder becomes NAME, so the column row reads "column:NAME: Column NAME".
        if (const auto at = choice.find("%1"); at != std::string::npos) choice.replace(at, 2, "NAME");
        out += (out.empty() ? "" : "; ") + std::string(k.setting) + (k.takes_column ? "NAME" : "") + ": " + choice;
    }
    return out;
}

template <class Record>
void add(std::vector<SettingReference>& out, std::span<const Field<Record>> fields) {
    for (const auto& f : fields) {
        std::string name(f.name);
        // Each threshold is a field of its own. The one ending in "[0]" goes on under the bare
        // name and the others are skipped, which leaves a single entry at that element's place.
        if (name.starts_with("user_thresholds[")) {
            if (!name.ends_with("[0]")) continue;
            name = "user_thresholds";
        }
        SettingReference r{name, std::string(f.meaning), default_of(f), values_of(f)};
        // The texts derived from element 0 describe one number, so those of the whole setting
        // replace them.
        if (name == "user_thresholds") {
            r.default_text = "0,0,0";
            r.values = "up to three reals";
        }
        if (name == "threshold_variable") r.values = threshold_variable_values();
        out.push_back(std::move(r));
    }
}

}  // namespace

std::string wrap_text(const std::string& text, std::size_t width, const std::string& indent, std::string first) {
    std::string out, line = std::move(first);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        // A line no longer than the indent holds no word yet. Its first word is placed whatever
        // its length, so a word wider than `width` overruns instead of leaving a blank line before
        // it.
        const bool fresh = line.size() <= indent.size();
        if (!fresh && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = indent;
        }
        // `first` may already end in a space after a long name, and then no second one is added.
        if (line.size() > indent.size() && line.back() != ' ') line += ' ';
        line += word;
    }
    return out + line + "\n";
}

std::string capitalise(std::string text) {
    // Changes ASCII a to z only, independent of the locale; other bytes and an empty text pass
    // through.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

namespace {

std::string sentence(const SettingReference& r) {
    return r.meaning + ". Default: " + r.default_text + ". Values: " + r.values + ".";
}

}  // namespace

std::string roff_text(const std::string& text) {
    std::string out;
    // A single pass keeps the added backslashes from being escaped again.
    for (const char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

std::vector<SettingReference> settings_reference() {
    std::vector<SettingReference> out;
    add(out, model_fields());
    add(out, input_fields());
    add(out, ga_fields());
    return out;
}

std::string settings_help_text() {
    std::string out = "Settings (--set NAME=VALUE; a run starts from the defaults):\n";
    const std::string indent(22, ' ');
    for (const auto& r : settings_reference()) {
        std::string first = "  " + r.name;
        // Pads to the indent but keeps at least one space after the name: "  delay" grows from 7
        // to 22 characters, while a 25-character name gives 28.
        first.resize(std::max(first.size() + 1, indent.size()), ' ');
        out += wrap_text(sentence(r), 100, indent, first);
    }
    return out;
}

std::string settings_markdown() {
    std::string out = "| setting | meaning | default | values |\n|---|---|---|---|\n";
    for (const auto& r : settings_reference())
        out += "| `" + r.name + "` | " + r.meaning + " | " + r.default_text + " | " + r.values + " |\n";
    return out;
}

std::string settings_roff() {
    std::string out;
    // `.TP` takes the next line as the tag and what follows as its body, so the name must stay on
    // a line of its own.
    for (const auto& r : settings_reference())
        out += ".TP\n.B " + roff_text(r.name) + "\n" + roff_text(capitalise(sentence(r))) + "\n";
    return out;
}

std::string settings_docstring() {
    std::string out = "    Settings\n    --------\n";
    for (const auto& r : settings_reference()) {
        out += "    " + r.name + " : default " + r.default_text + "\n";
        // The default already stands on the name's line, so `sentence` is not used here.
        out += wrap_text(capitalise(r.meaning) + ". Values: " + r.values + ".", 79, std::string(8, ' '), std::string(8, ' '));
    }
    return out;
}

}  // namespace gorva
