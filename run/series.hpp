#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gorva {

// Asked while a course file is read (after each chunk, and when a wait is cut by a signal): true
// ends the read with RunError of kind Cancelled ("The course file was not read: stopped").
using StopCheck = std::function<bool()>;

// A course file opened once and read in chunks, whatever it is (a file, a pipe, a device): what
// the layout of the file is judged on is read ahead and kept, so that the readers then see the
// file from its start. A wait cut by a signal without a StopCheck is a stop, as is a StopCheck
// that answers true there or, for a pipe or a device, after any chunk.
class CourseInput {
public:
    // "File %s could not be opened" (the name as typed) when it cannot be opened or is a folder.
    CourseInput(const std::filesystem::path& file, std::string_view name_as_typed, StopCheck stop = {});
    ~CourseInput();
    CourseInput(const CourseInput&) = delete;
    CourseInput& operator=(const CourseInput&) = delete;

    // The first bytes of the file up to the end of its first line that holds more than blanks,
    // at most `limit` bytes; nothing is consumed.
    std::string_view head(std::size_t limit);
    // The rest of the file whole. More than `limit` bytes: RunError of kind Input.
    std::string rest(std::size_t limit);
    // The next byte, or EOF at the end of the file.
    int get();
    // Gives back the byte the last get returned.
    void unget() { --pos_; }
    std::string_view name() const { return name_; }

private:
    bool fill();  // reads one more chunk behind what is kept; false at the end of the file

    int fd_ = -1;
    std::string name_;
    StopCheck stop_;
    std::string buffer_;  // read, not yet consumed from pos_ on
    std::size_t pos_ = 0;
    bool end_ = false;
    bool endless_ = false;  // not a regular file: a pipe or a device may never end
};

// Reads the first T = series.size() numbers of the course file into `series`. Any failure throws
// RunError with one of: "File %s could not be opened" (the name as typed; also for a folder and
// for a read error, which is never taken for the end of the file), "Element %d could not be read"
// (1-based position; also for values that are not finite, a token holding a NUL byte or one
// longer than any number), "Element of time series less of %d" (T). A UTF-8 byte order mark at
// the start of the file is skipped. Numbers behind the T-th are not read.
void read_series(const std::filesystem::path& file, std::string_view name_as_typed, std::span<double> series);

// The same from a stream opened for reading, positioned at the start of the file; the stream
// stays open.
void read_series(std::FILE* in, std::string_view name_as_typed, std::span<double> series);

// The same from a course file opened once: the first `skip` numbers are read and checked but not
// kept ("Element of time series less of %d" then counts skip + T).
void read_series(CourseInput& in, std::size_t skip, std::span<double> series);

// Every number of the course file to its end, checked as read_series checks them.
std::vector<double> read_all_series(CourseInput& in);

}  // namespace gorva
