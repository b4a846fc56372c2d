#include "run/series.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "numeric/cfile.hpp"
#include "base/error.hpp"

namespace gorva {

namespace {

RunError unreadable(std::string_view name_as_typed) {
    return RunError("File " + std::string(name_as_typed) + " could not be opened", ErrorKind::Input);
}

// Skips the byte order mark that spreadsheet programs put at the start of a UTF-8 text. Returns
// false when the file starts with its first byte but not the whole mark: no number starts there.
bool skip_byte_order_mark(std::FILE* in) {
    const int first = std::getc(in);
    if (first != 0xEF) {
        if (first != EOF) std::ungetc(first, in);
        return true;
    }
    return std::getc(in) == 0xBB && std::getc(in) == 0xBF;
}

// A read cut by a stop signal (a course file that is a pipe with nothing in it) is a stop, not
// an unreadable file.
RunError unreadable_or_stopped(std::string_view name_as_typed, int error) {
    if (error == EINTR) return RunError("The course file was not read: stopped", ErrorKind::Cancelled);
    return unreadable(name_as_typed);
}

}  // namespace

namespace {

// Reads numbers one by one into `put` until `total` are read or the file ends; returns how many
// were read.
template <class Put>
std::size_t read_numbers(std::FILE* in, std::string_view name_as_typed, std::size_t total, Put put) {
    const bool mark_ok = skip_byte_order_mark(in);
    if (std::ferror(in)) throw unreadable_or_stopped(name_as_typed, errno);
    if (!mark_ok && total > 0) throw RunError("Element 1 could not be read", ErrorKind::Input);

    std::size_t count = 0;
    int line = 1;
    std::string token;
    while (count < total) {
        // The next white-space separated token, whole.
        token.clear();
        int token_line = line;
        int c = 0;
        while ((c = std::getc(in)) != EOF) {
            const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
            if (!blank) {
                if (token.empty()) token_line = line;
                token += static_cast<char>(c);
            } else if (!token.empty()) {
                std::ungetc(c, in);  // its line end is counted with the next token
                break;
            }
            if (c == '\n') ++line;
        }
        // A read error ends the input early too; it must not pass for the end of the file.
        if (c == EOF && std::ferror(in)) throw unreadable_or_stopped(name_as_typed, errno);
        if (token.empty()) break;

        const std::string element = "Element " + std::to_string(count + 1) + " could not be read";
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(token.c_str(), &end);
        if (end == token.c_str()) throw RunError(element, ErrorKind::Input);
        // "1.2.3", "1e", "2020-01-01": a number followed by more is no number at all.
        if (*end != '\0')
            throw RunError("File " + std::string(name_as_typed) + ": line " + std::to_string(token_line) + ": '" +
                               token + "' is not a number",
                           ErrorKind::Input);
        // A value that is not finite would poison the sort and every fit.
        if (!std::isfinite(value)) throw RunError(element, ErrorKind::Input);
        put(count++, value);
    }
    return count;
}

}  // namespace

void read_series(std::FILE* in, std::string_view name_as_typed, std::span<double> series) {
    const std::size_t total = series.size();
    const std::size_t count =
        read_numbers(in, name_as_typed, total, [series](std::size_t i, double v) { series[i] = v; });
    if (count != total) throw RunError("Element of time series less of " + std::to_string(total), ErrorKind::Input);
}

std::vector<double> read_all_series(std::FILE* in, std::string_view name_as_typed) {
    std::vector<double> values;
    read_numbers(in, name_as_typed, std::numeric_limits<std::size_t>::max(),
                 [&values](std::size_t, double v) { values.push_back(v); });
    return values;
}

void read_series(const std::filesystem::path& file, std::string_view name_as_typed, std::span<double> series) {
    CFile in = open_file(file, "r");
    if (!in) throw unreadable_or_stopped(name_as_typed, errno);
    // A folder opens for reading but holds no text.
    struct stat st {};
    if (::fstat(::fileno(in.get()), &st) != 0 || S_ISDIR(st.st_mode)) throw unreadable(name_as_typed);
    read_series(in.get(), name_as_typed, series);
}

}  // namespace gorva
