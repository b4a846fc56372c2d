#pragma once

// A small JSON writer for the reports of a run.

#include <string>
#include <string_view>
#include <vector>

namespace gorva::json {

// A double that reads back to the same value; a value that is not finite is null.
std::string number(double v);
std::string number(int v);
// A JSON string; bytes that are not well-formed UTF-8 become U+FFFD, each on its own.
std::string string(std::string_view s);

// The length of the well-formed UTF-8 sequence at the start of `s` (not empty), or 0 when it is
// not one (a stray continuation byte, a cut sequence, an overlong form, a surrogate, a value
// above U+10FFFF).
std::size_t utf8_sequence(std::string_view s);

template <class T>
std::string array(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        if constexpr (std::is_same_v<T, std::string>)
            out += values[i];
        else
            out += number(values[i]);
    }
    return out + "]";
}

// Builds {"key": value, ...} from already encoded values.
class Object {
public:
    Object& add(std::string_view key, std::string encoded);
    std::string str(int indent = 0) const;

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace gorva::json
