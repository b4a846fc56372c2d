#include "run/series.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace gorva {

namespace {

constexpr std::size_t kChunk = 65536;
// No number is longer: a longer token (a file of NUL bytes, a line of letters) is refused as
// soon as it is this long, so that reading it takes no more memory.
constexpr std::size_t kLongestNumber = 4096;

RunError unreadable(std::string_view name_as_typed) {
    return RunError("File " + std::string(name_as_typed) + " could not be opened", ErrorKind::Input);
}

RunError stopped() { return RunError("The course file was not read: stopped", ErrorKind::Cancelled); }

// A read cut by a stop signal (a course file that is a pipe with nothing in it) is a stop, not
// an unreadable file.
RunError unreadable_or_stopped(std::string_view name_as_typed, int error) {
    if (error == EINTR) return stopped();
    return unreadable(name_as_typed);
}

bool is_blank(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A stream of the C library as the reader's source of bytes.
class FileSource {
public:
    FileSource(std::FILE* in, std::string_view name) : in_(in), name_(name) {}
    int get() {
        last_ = std::getc(in_);
        // A read error ends the input early too; it must not pass for the end of the file.
        if (last_ == EOF && std::ferror(in_)) throw unreadable_or_stopped(name_, errno);
        return last_;
    }
    void unget() { std::ungetc(last_, in_); }
    std::string_view name() const { return name_; }

private:
    std::FILE* in_;
    std::string_view name_;
    int last_ = EOF;
};

// Skips the byte order mark that spreadsheet programs put at the start of a UTF-8 text. Returns
// false when the file starts with its first byte but not the whole mark: no number starts there.
template <class Source>
bool skip_byte_order_mark(Source& in) {
    const int first = in.get();
    if (first != 0xEF) {
        if (first != EOF) in.unget();
        return true;
    }
    return in.get() == 0xBB && in.get() == 0xBF;
}

// Reads the numbers of `in` one by one: the first `skip` are checked only, then `keep` takes up
// to `wanted` of them (all to the end of the file when `wanted` is none). Returns how many were
// kept.
template <class Source, class Keep>
std::size_t read_numbers(Source& in, std::size_t skip, std::optional<std::size_t> wanted, Keep keep) {
    const bool mark_ok = skip_byte_order_mark(in);
    if (!mark_ok && (!wanted || skip + *wanted > 0)) throw RunError("Element 1 could not be read", ErrorKind::Input);

    std::size_t count = 0, kept = 0;
    int line = 1;
    std::string token;
    while (!wanted || kept < *wanted) {
        // The next white-space separated token, whole.
        token.clear();
        int token_line = line;
        int c = 0;
        const std::string element = "Element " + std::to_string(count + 1) + " could not be read";
        while ((c = in.get()) != EOF) {
            if (!is_blank(c)) {
                if (token.empty()) token_line = line;
                // A NUL byte ends no number (the conversion would stop there and take what came
                // before); nor is any number this long.
                if (c == '\0' || token.size() == kLongestNumber) throw RunError(element, ErrorKind::Input);
                token += static_cast<char>(c);
            } else if (!token.empty()) {
                in.unget();  // its line end is counted with the next token
                break;
            }
            if (c == '\n') ++line;
        }
        if (token.empty()) break;

        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(token.c_str(), &end);
        if (end == token.c_str()) throw RunError(element, ErrorKind::Input);
        // "1.2.3", "1e", "2020-01-01": a number followed by more is no number at all.
        if (*end != '\0')
            throw RunError("File " + std::string(in.name()) + ": line " + std::to_string(token_line) + ": '" + token +
                               "' is not a number",
                           ErrorKind::Input);
        // A value that is not finite would poison the sort and every fit.
        if (!std::isfinite(value)) throw RunError(element, ErrorKind::Input);
        if (count++ >= skip) keep(kept++, value);
    }
    return kept;
}

template <class Source>
void read_into(Source& in, std::size_t skip, std::span<double> series) {
    const std::size_t total = series.size();
    const std::size_t kept = read_numbers(in, skip, total, [&](std::size_t i, double v) { series[i] = v; });
    if (kept != total) throw RunError("Element of time series less of " + std::to_string(skip + total), ErrorKind::Input);
}

}  // namespace

CourseInput::CourseInput(const std::filesystem::path& file, std::string_view name_as_typed, StopCheck stop)
    : name_(name_as_typed), stop_(std::move(stop)) {
    // Opening a pipe waits for its writer; a signal that cuts the wait may be a stop.
    while ((fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        if (errno != EINTR) throw unreadable(name_);
        if (!stop_ || stop_()) throw stopped();
    }
    // A folder opens for reading but holds no text.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd_);
        throw unreadable(name_);
    }
    endless_ = !S_ISREG(st.st_mode);
}

CourseInput::~CourseInput() { ::close(fd_); }

bool CourseInput::fill() {
    if (end_) return false;
    char chunk[kChunk];
    ssize_t n = 0;
    while ((n = ::read(fd_, chunk, sizeof chunk)) < 0) {
        if (errno != EINTR) throw unreadable(name_);
        if (!stop_ || stop_()) throw stopped();
    }
    if (n == 0) {
        end_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    // A source that may never end (a device, a pipe) gives way to a stop at once; a file ends.
    if (endless_ && stop_ && stop_()) throw stopped();
    return true;
}

std::string_view CourseInput::head(std::size_t limit) {
    while (buffer_.size() - pos_ < 3 && fill()) {
    }
    std::size_t at = pos_;
    if (pos_ == 0 && std::string_view(buffer_).starts_with("\xEF\xBB\xBF")) at = 3;
    bool content = false;
    while (true) {
        for (; at < buffer_.size() && at - pos_ < limit; ++at) {
            const char c = buffer_[at];
            if (c == '\n' && content) return std::string_view(buffer_).substr(pos_, at + 1 - pos_);
            if (!is_blank(c)) content = true;
        }
        if (at - pos_ >= limit || !fill()) return std::string_view(buffer_).substr(pos_, at - pos_);
    }
}

std::string CourseInput::rest(std::size_t limit) {
    // A NUL byte is in no text (a device of zeros, a binary file): refused as soon as it is read.
    const auto no_nul = [&](std::size_t from) {
        if (buffer_.find('\0', from) != std::string::npos)
            throw RunError("File " + name_ + " holds a NUL byte: it is no text", ErrorKind::Input);
    };
    no_nul(pos_);
    for (std::size_t read = buffer_.size(); buffer_.size() - pos_ <= limit && fill(); read = buffer_.size()) no_nul(read);
    if (buffer_.size() - pos_ > limit)
        throw RunError("File " + name_ + " is too large to be read as a table (more than " +
                           std::to_string(limit >> 20) + " MiB)",
                       ErrorKind::Input);
    std::string out = buffer_.substr(pos_);
    buffer_.clear();
    pos_ = 0;
    return out;
}

int CourseInput::get() {
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
        if (!fill()) return EOF;
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
}

void read_series(std::FILE* in, std::string_view name_as_typed, std::span<double> series) {
    FileSource source(in, name_as_typed);
    read_into(source, 0, series);
}

void read_series(CourseInput& in, std::size_t skip, std::span<double> series) { read_into(in, skip, series); }

void read_series(const std::filesystem::path& file, std::string_view name_as_typed, std::span<double> series) {
    CourseInput in(file, name_as_typed);
    read_into(in, 0, series);
}

std::vector<double> read_all_series(CourseInput& in) {
    std::vector<double> values;
    read_numbers(in, 0, std::nullopt, [&](std::size_t, double v) { values.push_back(v); });
    return values;
}

}  // namespace gorva
