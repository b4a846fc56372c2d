/*
 * Turns the command line into Options. One pass over the words sets the plain switches and gathers
 * the --set pairs and the catalogue's options as texts; build_request then makes the request from
 * both lists, so a bad word is reported before a bad value. A refusal in the pass, or an Error
 * thrown by build_request, gives an empty result with the reason in `error`; other exceptions go
 * on to the caller.
 */
#include "cli/batch.hpp"

#include "base/error.hpp"
#include "base/setting_values.hpp"

namespace gorva::batch {

namespace {

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Rows with an empty flag are passed over, so an empty argument matches none of them and is
// refused as unknown.
const OptionRow* option_of_flag(const std::string& flag) {
    for (const OptionRow& r : option_rows())
        if (!r.flag.empty() && r.flag == flag) return &r;
    return nullptr;
}

}  // namespace

std::optional<Options> parse_arguments(const std::vector<std::string>& args, std::string& error) {
    Options o;
    // The settings and options by name; the request builder checks them all.
    NamedValues settings, options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_next = i + 1 < args.size();
        // Parsing goes on after this, so a faulty word later in the line still refuses the whole
        // call.
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--set") {
            if (!has_next) {
                error = a + " needs a value";
                return std::nullopt;
            }
            // The next word is taken whatever it looks like: in `--set --json` the second word is
            // the value, and is refused for want of a '='.
            const std::string& v = args[++i];
            const auto eq = v.find('=');
            // Only the first '=' splits, so `NAME=a=b` gives the value `a=b`, and `NAME=` an empty
            // one.
            if (eq == std::string::npos || eq == 0) {
                error = "--set takes NAME=VALUE, not " + in_quotes(v);
                return std::nullopt;
            }
            std::string name = v.substr(0, eq);
            if (!known_setting(name)) {
                error = "unknown setting " + in_quotes(name);
                return std::nullopt;
            }
            settings.emplace_back(std::move(name), v.substr(eq + 1));
        } else if (const OptionRow* row = option_of_flag(a)) {
            std::string value;
            switch (row->kind) {
                case OptionKind::Flag:
                    break;
                // Only a leading `--` marks the next word as an option, so `-5` is still taken as
                // the value.
                case OptionKind::OptionalCount:
                    // The count is optional: a following word that is no option is taken as it.
                    if (has_next && !args[i + 1].starts_with("--")) value = args[++i];
                    break;
                default:
                    if (has_next) value = args[++i];  // none: the builder says what is missing
                    break;
            }
            // A repeated option adds another entry, in the order given, and replaces nothing here.
            options.emplace_back(std::string(row->name), std::move(value));
        } else {
            error = "unknown argument " + in_quotes(a);
            return std::nullopt;
        }
    }
    try {
        o.request = build_request(settings, options);
    } catch (const Error& e) {
        error = e.what();
        return std::nullopt;
    }
    return o;
}

}  // namespace gorva::batch
