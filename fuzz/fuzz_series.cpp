// libFuzzer target: the course file readers on any bytes: the plain reader, the judgement of a
// header and of a table on the first line, and the table reader (any text can be read by column
// number).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "run/series.hpp"
#include "run/table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how many values to read (1 to 64), so that short inputs also reach
    // a complete read; the rest is the file.
    const std::size_t total = data[0] % 64 + 1;
    std::vector<double> series(total, 0.0);
    std::vector<std::uint8_t> text(data + 1, data + size);
    text.push_back(0);  // fmemopen wants a buffer of at least one byte
    std::FILE* in = ::fmemopen(text.data(), size - 1, "r");
    if (!in) return 0;
    try {
        gorva::read_series(in, "fuzz.txt", series);
        // A read that returns must have filled every value with a finite number.
        for (const double x : series)
            if (!std::isfinite(x)) std::abort();
    } catch (const gorva::RunError&) {
    }
    std::fclose(in);

    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    // The layout is judged on the first line that holds more than blanks: the reader decides on
    // that line alone (a pipe is not read whole first), so the whole text must agree with it.
    std::size_t end = file.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    bool content = false;
    for (; end < file.size(); ++end) {
        if (file[end] == '\n' && content) break;
        if (!std::isspace(static_cast<unsigned char>(file[end]))) content = true;
    }
    if (gorva::is_table(file.substr(0, std::min(end + 1, file.size()))) != gorva::is_table(file)) std::abort();
    // Any text read by column number: a header names every cell of a row (wider rows are
    // refused), the date column is a column, and a faulty date column is no date column.
    try {
        const gorva::Table t = gorva::parse_table(file, "fuzz.csv");
        if (t.lines.size() != t.rows.size()) std::abort();
        for (std::size_t r = 1; r < t.lines.size(); ++r)
            if (t.lines[r] < t.lines[r - 1]) std::abort();
        if (t.has_header)
            for (const auto& row : t.rows)
                for (std::size_t k = t.columns.size(); k < row.size(); ++k)
                    if (row[k].find_first_not_of(" \t\r\n\v\f") != std::string::npos) std::abort();
        if (t.date_column && (*t.date_column >= t.columns.size() || t.date_fault)) std::abort();
        const gorva::CourseValues v = gorva::table_values(t, "fuzz.csv", "1", "", total);
        if (v.values.size() != total || (!v.dates.empty() && v.dates.size() != total)) std::abort();
        for (const double x : v.values)
            if (!std::isfinite(x)) std::abort();
    } catch (const gorva::RunError&) {
    }
    return 0;
}
