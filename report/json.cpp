#include "report/json.hpp"

#include <cmath>
#include <cstdio>

#include "numeric/format.hpp"

namespace gorva::json {

std::string number(double v) {
    // JSON has no number for them: a value that is not finite is absent.
    if (!std::isfinite(v)) return "null";
    return shortest(v);
}

std::string number(int v) { return std::to_string(v); }

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, a value above
// U+10FFFF).
std::size_t utf8_sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < n || byte(1) < lo || byte(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return n;
}

std::string string(std::string_view s) {
    std::string out = "\"";
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s);
        if (n == 0) {
            // A byte that is not part of well-formed UTF-8 (a file name in another encoding): the
            // replacement character, so that the output stays valid JSON.
            out += "\xEF\xBF\xBD";
            s.remove_prefix(1);
            continue;
        }
        if (n > 1) {
            out += s.substr(0, n);
            s.remove_prefix(n);
            continue;
        }
        const char c = s.front();
        s.remove_prefix(1);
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

Object& Object::add(std::string_view key, std::string encoded) {
    members_.emplace_back(std::string(key), std::move(encoded));
    return *this;
}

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
