#include "run/series.hpp"

#include <sys/stat.h>

#include <cmath>
#include <string>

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

}  // namespace

void read_series(std::FILE* in, std::string_view name_as_typed, std::span<double> series) {
    const std::size_t total = series.size();
    const bool mark_ok = skip_byte_order_mark(in);
    if (std::ferror(in)) throw unreadable(name_as_typed);
    if (!mark_ok && total > 0) throw RunError("Element 1 could not be read", ErrorKind::Input);

    std::size_t count = 0;
    for (std::size_t i = 0; i < total; ++i) {
        double value = 0.0;
        const int r = std::fscanf(in, "%le", &value);
        // A read error ends the input early too; it must not pass for the end of the file.
        if (r != 1 && std::ferror(in)) throw unreadable(name_as_typed);
        if (r == EOF) break;
        // A value that is no number, or not a finite one, would poison the sort and every fit.
        if (r != 1 || !std::isfinite(value)) throw RunError("Element " + std::to_string(i + 1) + " could not be read", ErrorKind::Input);
        series[i] = value;
        ++count;
    }
    if (count != total) throw RunError("Element of time series less of " + std::to_string(total), ErrorKind::Input);
}

void read_series(const std::filesystem::path& file, std::string_view name_as_typed, std::span<double> series) {
    CFile in = open_file(file, "r");
    if (!in) throw unreadable(name_as_typed);
    // A folder opens for reading but holds no text.
    struct stat st {};
    if (::fstat(::fileno(in.get()), &st) != 0 || S_ISDIR(st.st_mode)) throw unreadable(name_as_typed);
    read_series(in.get(), name_as_typed, series);
}

}  // namespace gorva
