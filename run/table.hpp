#pragma once

// Course files that are tables: a header line naming the columns (or, without one, lines of
// numbers split by tabs, commas or semicolons), the cells split by the first line's delimiter
// with RFC 4180 quoting. One column is the series; a column of dates labels its values.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/series.hpp"

namespace gorva {

struct Table {
    char delimiter = ',';              // '\t', ',', ';' or ' ' (any white space)
    bool has_header = true;            // without one the columns are named 1, 2, ...
    std::vector<std::string> columns;  // the names
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> lines;    // the 1-based file line of each row
    std::optional<std::size_t> date_column;  // the first column of strictly increasing dates
    // A column written as dates that cannot label the values (a date that does not exist, one
    // that does not come after the one before), when no other column does: the file, line,
    // column and cell. Reading values from the table refuses it.
    std::optional<std::string> date_fault;
};

// True when `text` (a whole course file, or its first lines) is to be read as a table: its first
// non-empty line is a header (it names columns and holds no number), or its cells are split by
// commas or semicolons, or by tabs with a word or a date among them. Numbers split by blanks or
// tabs alone are a stream of values.
bool is_table(std::string_view text);

// Splits a table. `file` names it in errors. A UTF-8 byte order mark at the start is skipped.
Table parse_table(std::string_view text, std::string_view file);

// The values a run reads from a course file and the dates of those values.
struct CourseValues {
    std::vector<double> values;
    std::vector<std::string> dates;  // empty without a date column
    // The same rows of the threshold variable's column, when one was asked for.
    std::vector<double> threshold_values;
};

// The `total` values of `column` from the row that `start` names (empty: the first row; a
// 1-based value number, or a date of the date column); no `total`: every value from there.
// Errors throw RunError of kind Input, naming the file, the line, the column and the cell.
// `threshold_column` (empty: none) names the column of the threshold variable, read from the same rows.
CourseValues table_values(const Table& table, std::string_view file, const std::string& column,
                          const std::string& start, std::optional<std::size_t> total,
                          const std::string& threshold_column = {});

// The index of `start` among `count` values (0 for an empty text), given the dates of the
// values (empty when there are none). Throws RunError of kind Input when it names none.
std::size_t start_index(const std::string& start, std::size_t count, const std::vector<std::string>& dates);

// Reads a course file, opened and read once (a pipe or a device as a file): a table through
// table_values, a plain file of numbers through the plain reader (its values after the first
// start - 1; no `total`: all of them). `name_as_typed` names the file in errors; `stop` is asked
// while the file is read.
CourseValues read_course(const std::filesystem::path& file, std::string_view name_as_typed,
                         const std::string& column, const std::string& start, std::optional<std::size_t> total,
                         const std::string& threshold_column = {}, const StopCheck& stop = {});

// The first rows of a table for a preview, or nothing when the file is plain or unreadable.
std::optional<Table> preview_table(const std::filesystem::path& file, std::size_t max_rows);

// The columns (0-based) whose cells are all finite numbers in the rows `table` holds, the date
// column excepted: those a series or a threshold variable can be read from.
std::vector<std::size_t> numeric_columns(const Table& table);

}  // namespace gorva
