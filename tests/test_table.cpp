#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/dates.hpp"
#include "base/error.hpp"
#include "base/settings.hpp"
#include "run/table.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// The outcome of taking `total` values of `column` from `start` of a table holding `text`: the
// values (and dates) or the error text.
std::string take(const std::string& text, const std::string& column, const std::string& start, std::size_t total,
                 CourseValues* out = nullptr) {
    try {
        CourseValues v = table_values(parse_table(text, "data.csv"), "data.csv", column, start, total);
        if (out) *out = std::move(v);
    } catch (const RunError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Input) << e.what();
        return e.what();
    }
    return "ok";
}

}  // namespace

TEST(Table, WhichFilesAreTables) {
    struct Case {
        const char* text;
        bool table;
    };
    const Case cases[] = {
        {"date,sales,price\n2020-01,1,2\n", true},
        {"\xEF\xBB\xBF" "sales\n1\n2\n", true},
        {"\n\n  date;sales\n", true},
        {"date\tsales\n", true},
        {"year sales\n1990 3\n", true},
        {"1,2\n3,4\n", true},        // numbers in columns without a header
        // Numbers split by blanks or tabs alone are a stream of values; a word or a date among
        // tabs makes a row of a table.
        {"1\t2\n3\t4\n", false},
        {"1.0\t2.0 3.0\n", false},
        {"2020-01-05\t101\n", true},
        {"1.5 2.5\n3e2\n", false},   // plain numbers, many to a line
        // A first line is a header only when none of its fields is a number.
        {"2.94 abc 3.16\n", false},
        {"sales 2020\n1 2\n", false},
        {"2020-01-05,101\n", true},   // a comma makes a table
        {"-1\n+2\n", false},
        {"1e999 2\n", false},        // too large, but a number, not a name
        {"", false},
        {" \n\t\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_table(c.text), c.table) << c.text;
}

TEST(Table, QuotingDelimitersAndLines) {
    // A quoted cell may hold the delimiter, a doubled quote and a line end; CRLF line ends; a
    // blank line is no row; each row keeps the file line it ends on.
    const std::string text = "\xEF\xBB\xBF" "name;\"a;b\";\"say \"\"hi\"\"\"\r\n"
                             "x;1,5;\"two\nlines\"\r\n"
                             "\r\n"
                             "y ; 2 ;z\r\n";
    const Table t = parse_table(text, "data.csv");
    EXPECT_EQ(t.delimiter, ';');
    EXPECT_EQ(t.columns, (std::vector<std::string>{"name", "a;b", "say \"hi\""}));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0], (std::vector<std::string>{"x", "1,5", "two\nlines"}));
    EXPECT_EQ(t.lines, (std::vector<std::size_t>{3, 5}));

    const Table spaced = parse_table("date   sales\n2020  1.5\n  2021\t 2.5\n", "data.txt");
    EXPECT_EQ(spaced.columns, (std::vector<std::string>{"date", "sales"}));
    EXPECT_EQ(spaced.rows[1][0], "2021");
    ASSERT_TRUE(spaced.date_column);
    EXPECT_EQ(*spaced.date_column, 0u);

    // A quote left open is named by the line its row began on, not by the file's last line.
    for (const auto& [text, line] : {std::pair<std::string, int>{"a,b\n1,\"2\n3,4\n", 2},
                                     {"a,b\n1,2\n3,\"x\ny\"\n5,\"6\n7,8\n9,10\n", 5}}) {
        try {
            parse_table(text, "bad.csv");
            ADD_FAILURE() << "an open quote was accepted";
        } catch (const RunError& e) {
            EXPECT_EQ(std::string(e.what()), "bad.csv line " + std::to_string(line) + ": a quote is out of place");
        }
    }
    // A quoted header name may hold the other delimiter: the delimiter is judged outside quotes.
    const Table semicolons = parse_table("\"sales, net\";price\n1;2\n", "data.csv");
    EXPECT_EQ(semicolons.delimiter, ';');
    EXPECT_EQ(semicolons.columns, (std::vector<std::string>{"sales, net", "price"}));
}

TEST(Table, ValuesOfAColumnAndTheirDates) {
    const std::string text = "date,sales,price\n2020-01,1.5,10\n2020-02,2.5,11\n2020-03,-3e1,12\n2020-04,+4,13\n";
    CourseValues v;
    ASSERT_EQ(take(text, "sales", "", 3, &v), "ok");
    EXPECT_EQ(v.values, (std::vector<double>{1.5, 2.5, -30.0}));
    EXPECT_EQ(v.dates, (std::vector<std::string>{"2020-01", "2020-02", "2020-03"}));
    // By number, from a value number, from a date.
    ASSERT_EQ(take(text, "3", "2", 3, &v), "ok");
    EXPECT_EQ(v.values, (std::vector<double>{11.0, 12.0, 13.0}));
    ASSERT_EQ(take(text, "sales", "2020-03", 2, &v), "ok");
    EXPECT_EQ(v.values, (std::vector<double>{-30.0, 4.0}));
    EXPECT_EQ(v.dates, (std::vector<std::string>{"2020-03", "2020-04"}));
    // A column of dates chosen as the series has no dates of its own.
    ASSERT_EQ(take("year,x\n2001,5\n2002,6\n", "year", "", 2, &v), "ok");
    EXPECT_EQ(v.values, (std::vector<double>{2001.0, 2002.0}));
    EXPECT_TRUE(v.dates.empty());
    // Without a header the columns are numbered.
    ASSERT_EQ(take("1,10\n2,20\n3,30\n", "2", "", 3, &v), "ok");
    EXPECT_EQ(v.values, (std::vector<double>{10.0, 20.0, 30.0}));
}

// The columns a series or a threshold variable can come from: every cell a finite number, the
// dates left out.
TEST(Table, NumericColumnsLeaveOutDatesTextAndGaps) {
    const struct {
        const char* text;
        std::vector<std::size_t> numeric;
    } cases[] = {
        {"date,sales,price,region\n2020-01,1,5,north\n2020-02,2,+6e0,south\n", {1, 2}},
        {"a;b;c\n1;;3\n4;5;6\n", {0, 2}},                 // an empty cell
        {"a,b\n1,1e999\n2,3\n", {0}},                     // a value past the doubles
        {"a,b\n1,2\n3\n", {0}},                           // a short row
        {"1\t2\n3\t4\n", {0, 1}},                         // no header
        {"x,y\n", {}},                                     // no rows
    };
    for (const auto& c : cases) EXPECT_EQ(numeric_columns(parse_table(c.text, "data.csv")), c.numeric) << c.text;
}

TEST(Table, EveryBadCellAndChoiceIsNamed) {
    const std::string good = "date,sales\n2020,1\n2021,2\n2022,3\n";
    struct Case {
        const char* what;
        std::string text, column, start;
        std::size_t total;
        std::string outcome;
    };
    const Case cases[] = {
        {"no column chosen", good, "", "", 2, "data.csv is a table: choose its column (date, sales)"},
        {"unknown column", good, "price", "", 2, "data.csv has no column \"price\" (date, sales)"},
        {"column number too large", good, "3", "", 2, "data.csv has no column \"3\" (date, sales)"},
        {"numbered columns", "1,2\n3,4\n", "", "", 2, "data.csv is a table: choose its column (columns 1 to 2)"},
        {"empty cell", "date,sales\n2020,1\n2021,\n2022,3\n", "sales", "", 2, "data.csv line 3, column sales: empty cell"},
        {"short row", "date,sales\n2020,1\n2021\n", "sales", "", 2, "data.csv line 3, column sales: no cell"},
        {"word", "a,b\n1,2\n3,n/a\n", "b", "", 1, "data.csv line 3, column b: \"n/a\" is not a finite number"},
        {"decimal comma", "a;b\n1;2,5\n", "b", "", 1, "data.csv line 2, column b: \"2,5\" is not a finite number"},
        {"not finite", "a,b\n1,inf\n", "b", "", 1, "data.csv line 2, column b: \"inf\" is not a finite number"},
        {"bad cell after the values used", "a,b\n1,2\n3,x\n", "b", "", 1,
         "data.csv line 3, column b: \"x\" is not a finite number"},
        {"too few values", good, "sales", "", 4, "data.csv: column sales has 3 values from value 1, the run needs 4"},
        {"too few from start", good, "sales", "2", 3, "data.csv: column sales has 2 values from value 2, the run needs 3"},
        {"start beyond the values", good, "sales", "4", 1, "start: \"4\" is not a value number (1 to 3) nor a date of the file"},
        {"start not a date of the file", good, "sales", "2019", 1,
         "start: \"2019\" is not a value number (1 to 3) nor a date of the file"},
        {"start zero", "a,b\n1,2\n", "b", "0", 1, "start: \"0\" is not a value number (1 to 1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(take(c.text, c.column, c.start, c.total), c.outcome) << c.what;
}

TEST(Table, PlainFilesKeepThePlainReaderAndTakeStart) {
    test::TempDir dir;
    const auto plain = dir.write("values.txt", "1 2 3\n4 5\n");
    EXPECT_EQ(read_course(plain, "values.txt", "", "", 4).values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(read_course(plain, "values.txt", "", "3", 3).values, (std::vector<double>{3, 4, 5}));
    EXPECT_TRUE(read_course(plain, "values.txt", "", "", 4).dates.empty());
    const auto error_of = [&](const std::filesystem::path& f, const std::string& column, const std::string& start,
                              std::size_t total) -> std::string {
        try {
            read_course(f, f.filename().string(), column, start, total);
        } catch (const RunError& e) {
            return e.what();
        }
        return "ok";
    };
    // The plain reader's own texts.
    EXPECT_EQ(error_of(plain, "", "", 6), "Element of time series less of 6");
    EXPECT_EQ(error_of(plain, "", "3", 4), "Element of time series less of 6");
    EXPECT_EQ(error_of(plain, "", "1000000000000", 4), "Element of time series less of 1000000000003");
    EXPECT_EQ(error_of(dir.path() / "missing.txt", "", "", 2), "File missing.txt could not be opened");
    EXPECT_EQ(error_of(plain, "", "x", 2), "start: \"x\" is not a value number");
    // A column number on a plain file reads its white-space columns.
    const auto columns = dir.write("columns.txt", "1 10\n2 20\n");
    EXPECT_EQ(read_course(columns, "columns.txt", "2", "", 2).values, (std::vector<double>{10, 20}));
}

TEST(Dates, KindsAndSteps) {
    struct Case {
        const char* text;
        std::optional<DateKind> kind;
    };
    const Case cases[] = {
        {"2020-01-31", DateKind::Day}, {"2020-02-29", DateKind::Day}, {"2021-02-29", std::nullopt},
        {"2020-13", std::nullopt},     {"2020-01", DateKind::Month},  {"2020-Q4", DateKind::Quarter},
        {"2020-Q5", std::nullopt},     {"2020", DateKind::Year},      {"20201", std::nullopt},
        {"2020-1-5", std::nullopt},    {"", std::nullopt},            {"2020-01-31T00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(date_kind(c.text), c.kind) << c.text;

    using V = std::vector<std::string>;
    EXPECT_EQ(following_dates(V{"2019-11", "2019-12"}, 2), (V{"2020-01", "2020-02"}));
    EXPECT_EQ(following_dates(V{"2019-Q3", "2019-Q4"}, 2), (V{"2020-Q1", "2020-Q2"}));
    EXPECT_EQ(following_dates(V{"2024-02-27", "2024-02-28"}, 2), (V{"2024-02-29", "2024-03-01"}));
    EXPECT_EQ(following_dates(V{"2020-01-06", "2020-01-13"}, 1), (V{"2020-01-20"}));  // weekly
    EXPECT_EQ(following_dates(V{"1990", "1995", "2000"}, 1), (V{"2005"}));
    // Days stamped once a month, a quarter or a year: at the month's end, or on one day of it
    // (the month's end when the month is shorter).
    EXPECT_EQ(following_dates(V{"2019-12-31", "2020-01-31", "2020-02-29"}, 3),
              (V{"2020-03-31", "2020-04-30", "2020-05-31"}));
    EXPECT_EQ(following_dates(V{"2020-12-30", "2021-01-30", "2021-02-28"}, 2), (V{"2021-03-30", "2021-04-30"}));
    EXPECT_EQ(following_dates(V{"2020-01-15", "2020-02-15", "2020-03-15"}, 1), (V{"2020-04-15"}));
    EXPECT_EQ(following_dates(V{"2019-09-30", "2019-12-31", "2020-03-31"}, 2), (V{"2020-06-30", "2020-09-30"}));
    EXPECT_EQ(following_dates(V{"2019-02-28", "2020-02-29", "2021-02-28"}, 1), (V{"2022-02-28"}));
    EXPECT_TRUE(following_dates(V{"2020-01-31", "2020-02-29", "2020-03-30"}, 1).empty());  // not the month's end
    EXPECT_TRUE(following_dates(V{"2020-01-31", "2020-02-29", "2020-04-30"}, 1).empty());  // a month missing
    EXPECT_TRUE(following_dates(V{"2020-01-01", "2020-01-02", "2020-01-04"}, 1).empty());  // uneven days
    EXPECT_TRUE(following_dates(V{"2020-01", "2020-02", "2020-04"}, 1).empty());  // uneven
    EXPECT_TRUE(following_dates(V{"2020-01", "2020"}, 1).empty());                // mixed kinds
    EXPECT_TRUE(following_dates(V{"2020-02", "2020-01"}, 1).empty());             // decreasing
    EXPECT_TRUE(following_dates(V{"2020"}, 1).empty());                           // no step
    EXPECT_TRUE(following_dates(V{"9998", "9999"}, 1).empty());                   // no four-digit year
    // A column is a date column only when its dates increase.
    EXPECT_FALSE(date_column_kind(V{"2020", "2020"}));
    EXPECT_EQ(date_column_kind(V{"2020-01-01", "2020-03-01"}), DateKind::Day);
}

TEST(Settings, ColumnAndStartAreTextSettingsOutsideTheDialog) {
    for (const char* name : {"column", "start"}) {
        const auto* f = find_model_field(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->kind, FieldKind::Text);
        ModelParameters m = model_starting_values();
        EXPECT_EQ(*model_text(m, name), "");
        *model_text(m, name) = "x";
        apply_model_first_run(m);
        EXPECT_EQ(*model_text(m, name), "x") << "the first-run rule leaves " << name;
    }
    for (const auto& f : model_fields()) EXPECT_NE(f.control, 0) << f.name << " has no dialog control";
}

// A row with more cells than the header names would shift what is read (a decimal comma, a cell
// too many): it is refused with its line. Empty cells beyond the header do no harm.
TEST(Table, RowsWiderThanTheHeaderAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        std::string outcome;
    };
    const Case cases[] = {
        {"a cell too many", "date,value\n2020-01-04,100\n2020-01-05,101,93\n",
         "data.csv line 3: 3 cells, the header names 2"},
        {"a decimal comma", "date,value\n2020-01-04,1,234.5\n2020-01-05,2\n",
         "data.csv line 2: 3 cells, the header names 2"},
        {"semicolons", "date;value\n2020-01-04;1;2\n", "data.csv line 2: 3 cells, the header names 2"},
        {"empty cells beyond", "date,value\n2020-01-04,100,\n2020-01-05,101, \n", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(take(c.text, "value", "", 2), c.outcome) << c.what;
    }
}

// Which column dates the values: written dates (days, months, quarters) before a column of
// increasing four-digit numbers; a column written as dates that cannot label the values is
// named with its line, where it used to leave the values without dates unsaid.
TEST(Table, TheDateColumnAndItsFaults) {
    struct Case {
        const char* what;
        std::string text;
        std::string outcome;  // the dates of `value`, or the error
    };
    const Case cases[] = {
        {"a count before the dates", "count,date,value\n2001,2020-01-01,1\n2002,2020-01-02,2\n2003,2020-01-03,3\n",
         "2020-01-01 2020-01-02 2020-01-03"},
        {"years alone", "year,value\n2001,1\n2002,2\n2003,3\n", "2001 2002 2003"},
        {"years that repeat date nothing", "year,month,value\n2020,1,1\n2020,2,2\n2020,3,3\n", ""},
        {"a date that does not exist", "date,value\n2021-02-27,1\n2021-02-28,2\n2021-02-29,3\n",
         "data.csv line 4, column date: \"2021-02-29\" is not a date"},
        {"a date twice", "date,value\n2021-01,1\n2021-02,2\n2021-02,3\n",
         "data.csv line 4, column date: \"2021-02\" does not come after \"2021-02\" (line 3): the dates must increase"},
        {"a step back", "date,value\n2021-Q1,1\n2021-Q3,2\n2021-Q2,3\n",
         "data.csv line 4, column date: \"2021-Q2\" does not come after \"2021-Q3\" (line 3): the dates must increase"},
        {"a good column besides a bad one", "when,date,value\n2021-01,2020-01-01,1\n2021-01,2020-01-02,2\n2021-02,2020-01-03,3\n",
         "2020-01-01 2020-01-02 2020-01-03"},
    };
    for (const auto& c : cases) {
        CourseValues v;
        std::string outcome = take(c.text, "value", "", 3, &v);
        if (outcome == "ok") {
            outcome.clear();
            for (const auto& d : v.dates) outcome += (outcome.empty() ? "" : " ") + d;
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
    }
}
