#include "run/table.hpp"

#include <csv.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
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

// The delimiter of a line: a tab, else a comma, else a semicolon, else white space; those inside
// quotes are cells' text, not delimiters.
char delimiter_of(std::string_view line) {
    bool quoted = false, comma = false, semicolon = false;
    for (const char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\t') return '\t';
        comma = comma || c == ',';
        semicolon = semicolon || c == ';';
    }
    return comma ? ',' : semicolon ? ';' : ' ';
}

// The layout of a file, judged on its first non-empty line. That line is a header when it names
// columns and holds no number; a header, commas or semicolons make a table. Numbers split by
// blanks or tabs alone are a stream of values; so is a text holding a NUL byte (no text file),
// whose reader refuses it.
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
    if (trim(line).empty() || line.find('\0') != std::string_view::npos) return {};
    Layout l;
    l.delimiter = delimiter_of(line);
    bool names = false, numbers = false, cells = false;
    std::size_t start = 0;
    while (start <= line.size()) {
        // Tabs and blanks alike split what is judged: numbers split by both are still numbers.
        const bool blanks = l.delimiter == ' ' || l.delimiter == '\t';
        std::size_t end = blanks ? line.find_first_of(" \t\r\v\f", start) : line.find(l.delimiter, start);
        if (end == std::string_view::npos) end = line.size();
        std::string_view token = trim(line.substr(start, end - start));
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"') token = token.substr(1, token.size() - 2);
        if (!token.empty()) {
            // A date is a cell (a plain file holding dates is refused by its reader).
            if (read_number(token).number_like)
                numbers = true;
            else if (date_kind(token))
                cells = true;
            else
                names = true;
        }
        start = end + 1;
    }
    l.has_header = names && !numbers;
    // A tab-separated line holding a date or a word is a row of a table, not a stream of values.
    l.table = l.has_header || l.delimiter == ',' || l.delimiter == ';' || (l.delimiter == '\t' && (names || cells));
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

// True when `text` is written as a day (2020-01-31), a month (2020-01) or a quarter (2020-Q1),
// valid or not: a column of such texts is meant as dates. Years are plain numbers.
bool date_shaped(std::string_view text) {
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 7 && text.size() != 10) return false;
    if (!(digit(0) && digit(1) && digit(2) && digit(3)) || text[4] != '-') return false;
    if (text.size() == 7) return (text[5] == 'Q' && digit(6)) || (digit(5) && digit(6));
    return digit(5) && digit(6) && text[7] == '-' && digit(8) && digit(9);
}

// Why column k, written as dates, cannot label the values (a date that does not exist, one that
// does not come after the one before), or nothing.
std::optional<std::string> date_fault(const Table& t, std::string_view file, std::size_t k,
                                      const std::vector<std::string>& cells) {
    for (std::size_t r = 0; r < cells.size(); ++r) {
        const std::string where = std::string(file) + " line " + std::to_string(t.lines[r]) + ", column " + t.columns[k] + ": ";
        if (!date_kind(cells[r])) return where + in_quotes(cells[r]) + " is not a date";
        if (r > 0 && !date_column_kind(std::span<const std::string>(cells).subspan(r - 1, 2)))
            return where + in_quotes(cells[r]) + " does not come after " + in_quotes(cells[r - 1]) +
                   " (line " + std::to_string(t.lines[r - 1]) + "): the dates must increase";
    }
    return std::nullopt;
}

// The date column: the first column of valid dates of one kind, strictly increasing, days,
// months and quarters before years (a column of increasing four-digit numbers, a count say, is
// taken for years only when no column holds dates of another kind). A column written as days,
// months or quarters that fails is a fault of the file when no other column labels the values.
void find_date_column(Table& t, std::string_view file) {
    std::optional<std::size_t> years;
    std::optional<std::string> fault;
    for (std::size_t k = 0; k < t.columns.size() && !t.rows.empty(); ++k) {
        std::vector<std::string> cells;
        bool shaped = true;
        for (const auto& r : t.rows) {
            if (k >= r.size()) break;
            cells.emplace_back(trim(r[k]));
            shaped = shaped && date_shaped(cells.back());
        }
        if (cells.size() != t.rows.size()) continue;
        const auto kind = date_column_kind(cells);
        if (kind && *kind != DateKind::Year) {
            t.date_column = k;
            return;
        }
        if (kind && !years) years = k;
        if (!kind && shaped && !fault) fault = date_fault(t, file, k, cells);
    }
    if (fault)
        t.date_fault = fault;
    else
        t.date_column = years;
}

}  // namespace

bool is_table(std::string_view text) { return layout_of(text).table; }

Table parse_table(std::string_view text, std::string_view file) {
    Layout layout = layout_of(text);
    text = without_mark(text);
    // A plain file read by column number: its columns are split by any run of blanks and tabs.
    std::string blanks;
    if (!layout.table) {
        layout = {true, false, ' '};
        blanks.assign(text);
        std::replace(blanks.begin(), blanks.end(), '\t', ' ');
        text = blanks;
    }

    std::unique_ptr<csv_parser, ParserDeleter> parser(new csv_parser{});
    if (csv_init(parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    csv_set_delim(parser.get(), static_cast<unsigned char>(layout.delimiter));
    Collector c;
    c.any_blank_separates = layout.delimiter == ' ';
    // Line by line, so that each row is known by the line it ends on; a quote left open is
    // named by the line its row began on.
    std::size_t row_line = 1;
    const auto fail = [&] {
        if (c.failure) std::rethrow_exception(c.failure);
        if (csv_error(parser.get()) == CSV_ENOMEM || csv_error(parser.get()) == CSV_ETOOBIG) throw std::bad_alloc();
        throw input_error(std::string(file) + " line " + std::to_string(row_line) + ": a quote is out of place");
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = end == std::string_view::npos ? text : text.substr(0, end + 1);
        text.remove_prefix(line.size());
        ++c.line;
        if (parser->pstate == 0 && c.row.empty()) row_line = c.line;  // no row begun before this line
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
        // A row with more cells than the header names (a decimal comma, a cell too many) would
        // shift what is read: it is refused, unless what is beyond is empty.
        for (std::size_t r = 0; r < t.rows.size(); ++r)
            for (std::size_t k = t.columns.size(); k < t.rows[r].size(); ++k)
                if (!trim(t.rows[r][k]).empty())
                    throw input_error(std::string(file) + " line " + std::to_string(t.lines[r]) + ": " +
                                      std::to_string(t.rows[r].size()) + " cells, the header names " +
                                      std::to_string(t.columns.size()));
    } else {
        std::size_t width = 0;
        for (const auto& r : t.rows) width = std::max(width, r.size());
        for (std::size_t i = 1; i <= width; ++i) t.columns.push_back(std::to_string(i));
    }
    find_date_column(t, file);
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
                          const std::string& start, std::optional<std::size_t> total,
                          const std::string& threshold_column) {
    const std::size_t k = column_index(table, file, column);
    const std::string& name = table.columns[k];
    CourseValues all;
    all.values = column_values(table, file, k);
    if (!threshold_column.empty())
        all.threshold_values = column_values(table, file, column_index(table, file, threshold_column));
    if (table.date_fault) throw input_error(*table.date_fault);
    if (table.date_column && *table.date_column != k)
        for (const auto& row : table.rows) all.dates.emplace_back(trim(row[*table.date_column]));

    const std::size_t first = start_index(start, all.values.size(), all.dates);
    const std::size_t count = total.value_or(all.values.size() - first);
    if (all.values.size() - first < count)
        throw input_error(std::string(file) + ": column " + name + " has " + std::to_string(all.values.size() - first) +
                          " values from value " + std::to_string(first + 1) + ", the run needs " +
                          std::to_string(count));
    CourseValues out;
    const auto from = static_cast<std::ptrdiff_t>(first), to = static_cast<std::ptrdiff_t>(first + count);
    out.values.assign(all.values.begin() + from, all.values.begin() + to);
    if (!all.dates.empty()) out.dates.assign(all.dates.begin() + from, all.dates.begin() + to);
    if (!all.threshold_values.empty())
        out.threshold_values.assign(all.threshold_values.begin() + from, all.threshold_values.begin() + to);
    return out;
}

namespace {

// The first line of a file is judged on at most this much; a table is read whole up to the
// second limit (a device or an endless pipe gets no further).
constexpr std::size_t kHeadLimit = std::size_t{1} << 20;
constexpr std::size_t kTableLimit = std::size_t{1} << 30;

// The 0-based value `start` names in a plain file (empty: 0), refused when it names none that
// T values could follow.
std::size_t plain_start(const std::string& start, std::size_t total) {
    std::size_t first = 0;
    if (start.empty()) return 0;
    const auto [end, err] = std::from_chars(start.data(), start.data() + start.size(), first);
    if (err != std::errc{} || end != start.data() + start.size() || first == 0 ||
        first - 1 > std::numeric_limits<std::size_t>::max() - total)
        throw input_error("start: " + in_quotes(start) + " is not a value number");
    return first - 1;
}

}  // namespace

CourseValues read_course(const std::filesystem::path& file, std::string_view name_as_typed, const std::string& column,
                         const std::string& start, std::optional<std::size_t> total,
                         const std::string& threshold_column, const StopCheck& stop) {
    // Opened and read once: a pipe or a device reads the same as a file.
    CourseInput in(file, name_as_typed, stop);
    if (is_table(in.head(kHeadLimit)) || !column.empty())
        return table_values(parse_table(in.rest(kTableLimit), name_as_typed), name_as_typed, column, start, total,
                            threshold_column);
    if (!threshold_column.empty())
        throw input_error("threshold_variable column:" + threshold_column + ": " + std::string(name_as_typed) +
                          " is not a table");

    CourseValues out;
    if (!total) {
        out.values = read_all_series(in);
        const auto first = static_cast<std::ptrdiff_t>(start_index(start, out.values.size(), {}));
        out.values.erase(out.values.begin(), out.values.begin() + first);
        return out;
    }
    const std::size_t first = plain_start(start, *total);
    // Every value takes at least two bytes but the last: a file this short cannot hold them.
    std::error_code ec;
    if (first > 0 && std::filesystem::is_regular_file(file, ec)) {
        const auto size = std::filesystem::file_size(file, ec);
        if (!ec && first > size) throw input_error("Element of time series less of " + std::to_string(first + *total));
    }
    out.values.assign(*total, 0.0);
    read_series(in, first, out.values);
    return out;
}

std::optional<Table> preview_table(const std::filesystem::path& file, std::size_t max_rows) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::optional<std::string> text;
    try {
        CourseInput in(file, file.filename().string());
        if (is_table(in.head(kHeadLimit))) text = in.rest(kTableLimit);
    } catch (const RunError&) {
        return std::nullopt;  // unreadable: the run says so
    }
    if (!text) return std::nullopt;
    Table t = parse_table(*text, file.filename().string());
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
