#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>
#include <filesystem>
#include <vector>

#include "base/error.hpp"
#include "run/series.hpp"
#include "run/table.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// The outcome of reading T values from a file holding `text`: the values, or the error text.
std::string read(const test::TempDir& dir, const std::string& text, int T, std::vector<double>* out = nullptr) {
    const auto file = dir.write("course.txt", text);
    std::vector<double> series(static_cast<std::size_t>(T), -1.0);
    try {
        read_series(file, "course.txt", series);
    } catch (const RunError& e) {
        return e.what();
    }
    if (out) *out = series;
    return "ok";
}

}  // namespace

TEST(ReadSeries, TableOfFiles) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        int T;
        std::string outcome;
    };
    const Case cases[] = {
        {"empty", "", 3, "Element of time series less of 3"},
        {"white space only", " \n\t \n", 3, "Element of time series less of 3"},
        {"exact T, mixed white space", "1.5\t-2e1\n\n  3.25 ", 3, "ok"},
        {"longer than T", "1 2 3 4 5 word", 3, "ok"},
        {"too short", "1 2", 3, "Element of time series less of 3"},
        // A token that is not entirely one number is refused whole, with its line.
        {"commas", "1,2,3", 3, "File course.txt: line 1: '1,2,3' is not a number"},
        {"two dots", "1\n2\n1.2.3 4", 3, "File course.txt: line 3: '1.2.3' is not a number"},
        {"exponent without digits", "1 1e 2", 3, "File course.txt: line 1: '1e' is not a number"},
        {"range", "\n\n 5 1-2 3", 3, "File course.txt: line 3: '1-2' is not a number"},
        {"date", "\xEF\xBB\xBF" "2020-01-01\n1 2", 3, "File course.txt: line 1: '2020-01-01' is not a number"},
        {"trailing unit", "1 2\r\n3kg", 3, "File course.txt: line 2: '3kg' is not a number"},
        {"carriage returns", "1\r\n2\r\n3\r\n", 3, "ok"},
        {"bad token behind T is not read", "1 2 3 1.2.3", 3, "ok"},
        {"word after k values", "1 2 abc 4", 10, "Element 3 could not be read"},
        {"nan", "1 nan 3", 3, "Element 2 could not be read"},
        {"infinity", "1 2 -inf", 3, "Element 3 could not be read"},
        {"overflowing to infinity", "1e999 2 3", 3, "Element 1 could not be read"},
        {"byte order mark", "\xEF\xBB\xBF" "1 2 3", 3, "ok"},
        {"byte order mark only", "\xEF\xBB\xBF", 3, "Element of time series less of 3"},
        {"byte order mark after a blank", " \xEF\xBB\xBF" "1 2 3", 3, "Element 1 could not be read"},
        {"cut byte order mark", "\xEF\xBB" "1 2 3", 3, "Element 1 could not be read"},
        {"byte order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" "1 2 3", 3, "Element 1 could not be read"},
        // A NUL byte ends no number: the conversion would stop there and take what came before.
        {"NUL byte in a number", std::string("1 2.5\0" "9 3", 9), 3, "Element 2 could not be read"},
        {"NUL bytes only", std::string(100, '\0'), 3, "Element 1 could not be read"},
        // No number is this long: refused once read so far, whatever follows.
        {"endless token", "1 " + std::string(5000, '7') + " 3", 3, "Element 2 could not be read"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(dir, c.text, c.T), c.outcome) << c.what;
}

TEST(ReadSeries, ValuesInFileOrderAndTailIgnored) {
    test::TempDir dir;
    std::vector<double> values;
    ASSERT_EQ(read(dir, "1.5\t-2e1\n\n  3.25 7 8", 3, &values), "ok");
    EXPECT_EQ(values, (std::vector<double>{1.5, -20.0, 3.25}));
}

TEST(ReadSeries, ByteOrderMarkGivesTheSameValues) {
    test::TempDir dir;
    std::vector<double> plain, marked;
    ASSERT_EQ(read(dir, "0.5 -1.25e-3\n7", 3, &plain), "ok");
    ASSERT_EQ(read(dir, "\xEF\xBB\xBF" "0.5 -1.25e-3\n7", 3, &marked), "ok");
    EXPECT_EQ(marked, plain);
}

// A folder opens for reading, and a stream that cannot be read looks like an empty one to the
// number reader: both must say that the file could not be opened, not that it is short.
TEST(ReadSeries, FolderAndReadErrorAreNotTakenForAShortFile) {
    test::TempDir dir;
    std::vector<double> series(3);
    const auto error_of = [&](auto&& read) -> std::string {
        try {
            read();
        } catch (const RunError& e) {
            return e.what();
        }
        return "ok";
    };
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_EQ(error_of([&] { read_series(dir.path() / "folder", "folder", series); }), "File folder could not be opened");

    const auto file = dir.write("course.txt", "1 2 3");
    std::FILE* write_only = std::fopen(file.c_str(), "a");
    ASSERT_NE(write_only, nullptr);
    EXPECT_EQ(error_of([&] { read_series(write_only, "course.txt", series); }), "File course.txt could not be opened");
    std::fclose(write_only);
}

TEST(ReadSeries, MissingFileNamesTheFileAsTyped) {
    test::TempDir dir;
    std::vector<double> series(3);
    try {
        read_series(dir.path() / "nope.txt", "my data/nope.txt", series);
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_STREQ(e.what(), "File my data/nope.txt could not be opened");
    }
}

TEST(ReadSeries, ReadsTheShippedExample) {
    std::vector<double> series(500);
    read_series(GORVA_EXAMPLES "/ExchangeRate.txt", "ExchangeRate.txt", series);
    EXPECT_EQ(series[0], 0.12533286);
    EXPECT_EQ(series[4], -0.21426695);
}

// A course file that is a device or a pipe is read as a file is, once and in chunks: a device of
// zeros is refused at once, a pipe that never ends gives way to a stop, a start far beyond its
// values is skipped without keeping them, and a table on a pipe is read by its column.
TEST(ReadSeries, DevicesAndPipesAreReadOnceAndGiveWayToAStop) {
    const auto error_of = [](auto&& read) -> std::string {
        try {
            read();
        } catch (const RunError& e) {
            return e.what();
        }
        return "ok";
    };
    std::signal(SIGPIPE, SIG_IGN);  // a writer whose reader has gone fails its write and ends
    std::vector<double> series(3);
    EXPECT_EQ(error_of([&] { read_series("/dev/zero", "/dev/zero", series); }), "Element 1 could not be read");
    EXPECT_EQ(error_of([&] { read_course("/dev/zero", "/dev/zero", "1", "", 3); }),
              "File /dev/zero holds a NUL byte: it is no text");

    test::TempDir dir;
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Feeds `text` into the pipe `times` times (0: until the reader goes), then closes it.
    const auto feed = [&](std::string text, int times) {
        return std::thread([&fifo, text, times] {
            std::ofstream out(fifo, std::ios::binary);
            for (int k = 0; times == 0 || k < times; ++k)
                if (!(out << text << std::flush)) break;
        });
    };
    {
        int asked = 0;
        std::thread writer = feed(std::string(65536, ' '), 0);
        std::string error;
        try {
            read_course(fifo, "pipe", "", "", 3, {}, [&] { return ++asked == 5; });
        } catch (const RunError& e) {
            error = e.what();
            EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
        }
        EXPECT_EQ(error, "The course file was not read: stopped");
        EXPECT_EQ(asked, 5);
        writer.join();
    }
    struct Case {
        std::string text, column, start;
        std::string outcome;
    };
    const Case cases[] = {
        {"1 2 3 4 5\n", "", "18446744073709551615", "start: \"18446744073709551615\" is not a value number"},
        {"1 2 3 4 5\n", "", "18446744073709551000", "Element of time series less of 18446744073709551002"},
        {"1 2 3 4 5\n", "", "2", "2 3 4"},
        {"a,b\n1,10\n2,20\n3,30\n", "b", "", "10 20 30"},
        {"1\t10\n2\t20\n3\t30\n", "2", "", "10 20 30"},
    };
    for (const Case& c : cases) {
        std::thread writer = feed(c.text, 1);
        std::string outcome;
        try {
            for (const double v : read_course(fifo, "pipe", c.column, c.start, 3).values)
                outcome += (outcome.empty() ? "" : " ") + std::to_string(static_cast<int>(v));
        } catch (const RunError& e) {
            outcome = e.what();
        }
        writer.join();
        EXPECT_EQ(outcome, c.outcome) << c.text << c.start;
    }
}
