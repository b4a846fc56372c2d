/*
 * Turns a text file of cases into records, one per line, with three fields split by bars:
 * settings, options and the expected text. The first two are lists split by semicolons. Blank
 * lines and lines starting with '#' are skipped, and a file that cannot be opened gives an empty
 * list.
 */
#pragma once

// The refusals every face shows alike (tests/data/request_refusals.txt), read for the command
// line's tests.

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace gorva::test {

struct RequestRefusal {
    std::vector<std::pair<std::string, std::string>> settings, options;  // a flag's value empty
    std::string text;
};

inline std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Splits each item at its first '=': "a=1;b" gives {a, 1} and {b, ""}. Blanks beside an inner ';'
// are kept.
inline std::vector<std::pair<std::string, std::string>> named_values(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    const std::string t = trimmed(text);
    while (start < t.size()) {
        auto end = t.find(';', start);
        if (end == std::string::npos) end = t.size();
        const std::string item = t.substr(start, end - start);
        const auto eq = item.find('=');
        out.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

inline std::vector<RequestRefusal> request_refusals(const std::string& path) {
    std::vector<RequestRefusal> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Only the first two bars separate fields, so the text may itself contain bars.
        const auto a = line.find('|'), b = line.find('|', a + 1);
        out.push_back({named_values(line.substr(0, a)), named_values(line.substr(a + 1, b - a - 1)),
                       trimmed(line.substr(b + 1))});
    }
    return out;
}

}  // namespace gorva::test
