#include "run/table.hpp"

#include <csv.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/dates.hpp"
#include "base/error.hpp"
#include "run/series.hpp"

namespace gorva {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The whole text of a number (a leading + allowed), its value when finite. `number_like` also
// takes a value too large for a double: it still reads as a number, not as a name.
struct NumberText {
    bool number_like = false;
    std::optional<double> value;
};

NumberText read_number(std::string_view s) {
    s = trim(s);
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return {};
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size()) return {};
    if (ec == std::errc::result_out_of_range) return {true, std::nullopt};
    if (ec != std::errc{}) return {};
    return {true, std::isfinite(v) ? std::optional<double>(v) : std::nullopt};
}

struct Layout {
    bool table = false;
    bool has_header = false;
    char delimiter = ' ';
};

std::string_view without_mark(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

// The layout of a file, judged on its first non-empty line.
Layout layout_of(std::string_view text) {
    text = without_mark(text);
    std::string_view line;
    while (!text.empty()) {
        const auto end = text.find('\n');
        line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!trim(line).empty()) break;
        line = {};
    }
    if (trim(line).empty()) return {};
    Layout l;
    l.delimiter = line.find('\t') != std::string_view::npos   ? '\t'
                  : line.find(',') != std::string_view::npos  ? ','
                  : line.find(';') != std::string_view::npos  ? ';'
                                                              : ' ';
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = l.delimiter == ' ' ? line.find_first_of(" \t\r\v\f", start) : line.find(l.delimiter, start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view token = trim(line.substr(start, end - start));
        // A name makes a header; a date is a cell (a plain file holding dates is refused by its reader).
        if (!token.empty() && !read_number(token).number_like && !date_kind(token)) l.has_header = true;
        start = end + 1;
    }
    l.table = l.has_header || l.delimiter != ' ';
    return l;
}

RunError input_error(std::string text) { return RunError(std::move(text), ErrorKind::Input); }

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// What libcsv hands back, row by row, with the file line each row ends on.
struct Collector {
    bool any_blank_separates = false;  // white space table: runs of blanks are one delimiter
    std::size_t line = 0;
    std::vector<std::string> row;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> lines;
    std::exception_ptr failure;  // nothing may be thrown through the C parser
};

extern "C" void on_field(void* text, std::size_t size, void* data) {
    auto* c = static_cast<Collector*>(data);
    if (c->failure) return;
    try {
        std::string field = text ? std::string(static_cast<const char*>(text), size) : std::string();
        if (c->any_blank_separates && field.empty()) return;
        c->row.push_back(std::move(field));
    } catch (...) {
        c->failure = std::current_exception();
    }
}

extern "C" void on_row(int, void* data) {
    auto* c = static_cast<Collector*>(data);
    if (c->failure) return;
    try {
        if (!c->row.empty()) {
            c->rows.push_back(std::move(c->row));
            c->lines.push_back(c->line);
        }
        c->row.clear();
    } catch (...) {
        c->failure = std::current_exception();
    }
}

struct ParserDeleter {
    void operator()(csv_parser* p) const {
        csv_free(p);
        delete p;
    }
};

std::string column_list(const Table& t) {
    if (!t.has_header) return "columns 1 to " + std::to_string(t.columns.size());
    std::string out;
    for (const auto& c : t.columns) out += (out.empty() ? "" : ", ") + c;
    return out;
}

std::size_t column_index(const Table& t, std::string_view file, const std::string& column) {
    if (column.empty())
        throw input_error(std::string(file) + " is a table: choose its column (" + column_list(t) + ")");
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i] == column) return i;
    std::size_t k = 0;
    const auto [end, ec] = std::from_chars(column.data(), column.data() + column.size(), k);
    if (ec == std::errc{} && end == column.data() + column.size() && k >= 1 && k <= t.columns.size()) return k - 1;
    throw input_error(std::string(file) + " has no column " + in_quotes(column) + " (" + column_list(t) + ")");
}

std::string read_whole(const std::filesystem::path& file, bool& ok) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = in.good() || in.eof();
    ok = ok && !in.bad();
    return text;
}

}  // namespace

bool is_table(std::string_view text) { return layout_of(text).table; }

Table parse_table(std::string_view text, std::string_view file) {
    Layout layout = layout_of(text);
    if (!layout.table) layout = {true, false, ' '};  // a plain file read by column number
    text = without_mark(text);

    std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser{});
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    csv_set_delim(parser.get(), static_cast<unsigned char>(layout.delimiter));
    Collector c;
    c.any_blank_separates = layout.delimiter == ' ';
    // Line by line, so that each row is known by the line it ends on.
    const auto fail = [&] {
        if (c.failure) std::rethrow_exception(c.failure);
        if (csv_error(parser.get()) == CSV_ENOMEM || csv_error(parser.get()) == CSV_ETOOBIG) throw std::bad_alloc();
        throw input_error(std::string(file) + " line " + std::to_string(c.line) + ": a quote is out of place");
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = end == std::string_view::npos ? text : text.substr(0, end + 1);
        text.remove_prefix(line.size());
        ++c.line;
        if (csv_parse(parser.get(), line.data(), line.size(), on_field, on_row, &c) != line.size() || c.failure) fail();
    }
    if (csv_fini(parser.get(), on_field, on_row, &c) != 0 || c.failure) fail();

    Table t;
    t.delimiter = layout.delimiter;
    t.has_header = layout.has_header;
    t.rows = std::move(c.rows);
    t.lines = std::move(c.lines);
    if (t.has_header && !t.rows.empty()) {
        for (auto& name : t.rows.front()) t.columns.emplace_back(trim(name));
        t.rows.erase(t.rows.begin());
        t.lines.erase(t.lines.begin());
    } else {
        std::size_t width = 0;
        for (const auto& r : t.rows) width = std::max(width, r.size());
        for (std::size_t i = 1; i <= width; ++i) t.columns.push_back(std::to_string(i));
    }
    for (std::size_t k = 0; k < t.columns.size() && !t.rows.empty(); ++k) {
        std::vector<std::string> cells;
        for (const auto& r : t.rows) {
            if (k >= r.size()) break;
            cells.emplace_back(trim(r[k]));
        }
        if (cells.size() == t.rows.size() && date_column_kind(cells)) {
            t.date_column = k;
            break;
        }
    }
    return t;
}

std::size_t start_index(const std::string& start, std::size_t count, const std::vector<std::string>& dates) {
    if (start.empty()) return 0;
    for (std::size_t i = 0; i < dates.size(); ++i)
        if (dates[i] == start) return i;
    std::size_t k = 0;
    const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), k);
    if (ec == std::errc{} && end == start.data() + start.size() && k >= 1 && k <= count) return k - 1;
    std::string text = "start: " + in_quotes(start) + " is not a value number (1 to " + std::to_string(count) + ")";
    if (!dates.empty()) text += " nor a date of the file";
    throw input_error(std::move(text));
}

namespace {

// Every value of column k, each cell a finite number.
std::vector<double> column_values(const Table& table, std::string_view file, std::size_t k) {
    const std::string& name = table.columns[k];
    std::vector<double> values;
    values.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::string where =
            std::string(file) + " line " + std::to_string(table.lines[r]) + ", column " + name + ": ";
        if (k >= table.rows[r].size()) throw input_error(where + "no cell");
        const std::string_view cell = trim(table.rows[r][k]);
        if (cell.empty()) throw input_error(where + "empty cell");
        const NumberText n = read_number(cell);
        if (!n.value) throw input_error(where + in_quotes(cell) + " is not a finite number");
        values.push_back(*n.value);
    }
    return values;
}

}  // namespace

CourseValues table_values(const Table& table, std::string_view file, const std::string& column,
                          const std::string& start, std::size_t total, const std::string& threshold_column) {
    const std::size_t k = column_index(table, file, column);
    const std::string& name = table.columns[k];
    CourseValues all;
    all.values = column_values(table, file, k);
    if (!threshold_column.empty())
        all.threshold_values = column_values(table, file, column_index(table, file, threshold_column));
    if (table.date_column && *table.date_column != k)
        for (const auto& row : table.rows) all.dates.emplace_back(trim(row[*table.date_column]));

    const std::size_t first = start_index(start, all.values.size(), all.dates);
    if (all.values.size() - first < total)
        throw input_error(std::string(file) + ": column " + name + " has " + std::to_string(all.values.size() - first) +
                          " values from value " + std::to_string(first + 1) + ", the run needs " +
                          std::to_string(total));
    CourseValues out;
    const auto from = static_cast<std::ptrdiff_t>(first), to = static_cast<std::ptrdiff_t>(first + total);
    out.values.assign(all.values.begin() + from, all.values.begin() + to);
    if (!all.dates.empty()) out.dates.assign(all.dates.begin() + from, all.dates.begin() + to);
    if (!all.threshold_values.empty())
        out.threshold_values.assign(all.threshold_values.begin() + from, all.threshold_values.begin() + to);
    return out;
}

CourseValues read_course(const std::filesystem::path& file, std::string_view name_as_typed, const std::string& column,
                         const std::string& start, std::size_t total, const std::string& threshold_column) {
    bool read_ok = false;
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(file, ec);
    const std::string text = regular ? read_whole(file, read_ok) : std::string();
    // A file that is not read here gets the plain reader's own message.
    if (read_ok && (is_table(text) || !column.empty()))
        return table_values(parse_table(text, name_as_typed), name_as_typed, column, start, total, threshold_column);
    if (read_ok && !threshold_column.empty())
        throw input_error("threshold_variable column:" + threshold_column + ": " + std::string(name_as_typed) +
                          " is not a table");

    CourseValues out;
    std::size_t first = 0;
    if (!start.empty()) {
        const auto [end, err] = std::from_chars(start.data(), start.data() + start.size(), first);
        if (err != std::errc{} || end != start.data() + start.size() || first == 0)
            throw input_error("start: " + in_quotes(start) + " is not a value number");
        --first;
        // Every value takes at least two bytes but the last: a file this short cannot hold them.
        const auto size = regular ? std::filesystem::file_size(file, ec) : 0;
        if (regular && !ec && first > size)
            throw input_error("Element of time series less of " + std::to_string(first + total));
    }
    out.values.assign(first + total, 0.0);
    read_series(file, name_as_typed, out.values);
    out.values.erase(out.values.begin(), out.values.begin() + static_cast<std::ptrdiff_t>(first));
    return out;
}

std::optional<Table> preview_table(const std::filesystem::path& file, std::size_t max_rows) {
    bool read_ok = false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const std::string text = read_whole(file, read_ok);
    if (!read_ok || !is_table(text)) return std::nullopt;
    Table t = parse_table(text, file.filename().string());
    t.rows.resize(std::min(t.rows.size(), max_rows));
    t.lines.resize(t.rows.size());
    return t;
}

std::vector<std::size_t> numeric_columns(const Table& table) {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
        if (table.date_column == k) continue;
        bool numeric = !table.rows.empty();
        for (const auto& row : table.rows) numeric = numeric && k < row.size() && read_number(row[k]).value.has_value();
        if (numeric) out.push_back(k);
    }
    return out;
}

}  // namespace gorva
