/*
 * Builds JSON text from values. The number and string functions return finished fragments, and
 * Object joins such fragments under their keys in the order they were added; one object nests in
 * another by passing its str() to add.
 */
#include "cli/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace gorva::json {

std::string number(double v) {
    // JSON has no literal for NaN or the infinities, so they are written as quoted texts.
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    // The shortest text that reads back to the same double.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the end has to come from result.ptr.
    return std::string(buf, result.ptr);
}

std::string number(int v) { return std::to_string(v); }

std::string string(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// `encoded` is put out as it stands, so plain text must go through string() first. A key added
// twice appears twice.
Object& Object::add(std::string_view key, std::string encoded) {
    members_.emplace_back(std::string(key), std::move(encoded));
    return *this;
}

// `indent` is the column of the closing brace, with members two further in; a nested object lines
// up when made with indent + 2.
std::string Object::str(int indent) const {
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    std::string out = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += pad + string(members_[i].first) + ": " + members_[i].second;
    }
    out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
    return out;
}

}  // namespace gorva::json
