/*
 * Turns a fitted model, and a forecast when one is given, into the bytes of an .xlsx workbook and
 * puts them in place of the target file. Building and replacing are separate steps: the library
 * writes the workbook into a temporary file beside the target, the result is read back into
 * memory, and the target is touched after that, so a failed build leaves it as it was. Each sheet
 * has its own function, which fills a row cursor cell by cell from left to right. The cursors
 * record into one shared status, so the first write error is reported once, after the workbook is
 * closed.
 */
#include "report/xlsx.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "report/files.hpp"
#include "report/json.hpp"
#include "report/run_report.hpp"

namespace gorva {

namespace {

// `s` as text an XML document may hold: bytes that are not well-formed UTF-8 (a name in another
// encoding) become U+FFFD, control characters (C0, DEL, C1) are left out, and so are the two
// characters XML excludes (U+FFFE, U+FFFF).
std::string xml_text(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        const std::size_t n = json::utf8_sequence(s);
        // A malformed start (n == 0) consumes one byte, so the loop moves forward on every pass
        // and decoding resumes at the very next byte.
        const std::string_view c = s.substr(0, n == 0 ? 1 : n);
        const auto b0 = static_cast<unsigned char>(c[0]);
        // C1 controls are the two-byte sequences C2 80 to C2 9F, hence the test on the second
        // byte; C2 A0 and above is kept. Tab and newline are below 0x20 and are dropped too.
        const bool control = (n == 1 && (b0 < 0x20 || b0 == 0x7F)) ||
                             (n == 2 && b0 == 0xC2 && static_cast<unsigned char>(c[1]) < 0xA0);
        // For example the bytes 41 07 FF 42 come out as A, U+FFFD, B: 07 is dropped, FF is
        // replaced. The two noncharacters are also written as U+FFFD by this branch.
        if (n == 0 || c == "\xEF\xBF\xBE" || c == "\xEF\xBF\xBF")
            out += "\xEF\xBF\xBD";
        else if (!control)
            out += c;
        s.remove_prefix(c.size());
    }
    return out;
}

// One sheet written row by row; the first failure of any write is kept.
class Sheet {
public:
    Sheet(lxw_workbook* book, const char* name, lxw_format* bold, lxw_error& status)
        : sheet_(workbook_add_worksheet(book, name)), bold_(bold), status_(status) {
        // A sheet that could not be added is recorded as a memory error, unless an earlier failure
        // is already held. The cursor still works afterwards: its writes are skipped, so the sheet
        // functions need no check of their own.
        if (!sheet_ && status_ == LXW_NO_ERROR) status_ = LXW_ERROR_MEMORY_MALLOC_FAILED;
    }

    void header(std::initializer_list<const char*> names) {
        lxw_col_t col = 0;
        // Counts its own column and leaves col_ at 0, so the first row of values starts under the
        // first name. With no sheet, keep gets LXW_NO_ERROR, which changes nothing.
        for (const char* n : names) keep(sheet_ ? worksheet_write_string(sheet_, row_, col++, n, bold_) : LXW_NO_ERROR);
        if (sheet_) worksheet_freeze_panes(sheet_, 1, 0);
        ++row_;
    }
    Sheet& text(const std::string& s) {
        // The cleaned string is a temporary that lives until the end of this statement, long
        // enough for the call that takes its c_str().
        if (sheet_) keep(worksheet_write_string(sheet_, row_, col_, xml_text(s).c_str(), nullptr));
        ++col_;
        return *this;
    }
    // A number that is not finite or not there leaves the cell empty.
    Sheet& number(std::optional<double> v) {
        // The column advances below even when nothing is written, so a missing value leaves a gap
        // and the values after it stay under their own headers.
        if (sheet_ && v && std::isfinite(*v)) keep(worksheet_write_number(sheet_, row_, col_, *v, nullptr));
        ++col_;
        return *this;
    }
    void end_row() {
        ++row_;
        col_ = 0;
    }

private:
    // Later errors are ignored once one is held, because the first is the one build_spreadsheet
    // reports.
    void keep(lxw_error e) {
        if (status_ == LXW_NO_ERROR) status_ = e;
    }
    lxw_worksheet* sheet_;
    lxw_format* bold_;
    // Refers to the status in build_spreadsheet, which has to outlive the cursor; a cursor passed
    // by value still reports to the same place.
    lxw_error& status_;
    lxw_row_t row_ = 0;
    lxw_col_t col_ = 0;
};

// The first column of a row of values: its date, else its 1-based number.
void label(Sheet& s, const PublishedModel& m, std::size_t t) {
    if (t < m.dates.size())
        s.text(m.dates[t]);
    else
        s.number(static_cast<double>(t + 1));
}

const char* label_name(const PublishedModel& m) { return m.dates.empty() ? "observation" : "date"; }

void fit_sheet(Sheet s, const PublishedModel& m) {
    s.header({label_name(m), "value", "fitted", "residual", "regime"});
    for (int t = 0; t < m.n(); ++t) {
        label(s, m, static_cast<std::size_t>(t));
        // The regime may be absent for a row; it is tested before it is dereferenced, and the cell
        // stays empty then.
        const auto regime = m.regime(t);
        s.number(m.series[static_cast<std::size_t>(t)]).number(m.fitted(t)).number(m.residual(t));
        s.number(regime ? std::optional<double>(*regime) : std::nullopt).end_row();
    }
}

void held_out_sheet(Sheet s, const PublishedModel& m) {
    s.header({label_name(m), "value", "prediction", "error"});
    const auto held = m.holdout_observations();
    for (std::size_t h = 0; h < held.size(); ++h) {
        // Held-out rows go on counting where the fitted ones end: with n() = 100 the first has
        // index 100, so it takes dates[100] or, without that date, the number 101.
        label(s, m, static_cast<std::size_t>(m.n()) + h);
        s.number(held[h]);
        // Predictions and errors may be shorter than the held-out observations; rows past their
        // end get empty cells instead of a read out of range.
        s.number(h < m.holdout_predictions.size() ? std::optional<double>(m.holdout_predictions[h]) : std::nullopt);
        s.number(h < m.holdout_errors.size() ? std::optional<double>(m.holdout_errors[h]) : std::nullopt);
        s.end_row();
    }
}

// Looks up a cell of a statistics table that may be empty or smaller than the coefficient table;
// outside its bounds the result is nothing, which Sheet::number turns into an empty cell.
std::optional<double> entry(const StatisticsTable& t, std::size_t i, std::size_t c) {
    if (i >= t.size() || c >= t[i].size()) return std::nullopt;
    return t[i][c];
}

void coefficients_sheet(Sheet s, const PublishedModel& m) {
    s.header({"regime", "term", "coefficient", "standard_error", "t_value", "p_value"});
    const CoefficientInference& inf = m.inference;
    for (std::size_t i = 0; i < m.coefficients.size(); ++i)
        for (std::size_t c = 0; c < m.coefficients[i].size(); ++c) {
            // Regimes are numbered from 1 here, while the column index goes to coefficient_name as
            // it is, counted from 0.
            s.number(static_cast<double>(i + 1)).text(coefficient_name(static_cast<int>(c), m.order));
            s.number(m.coefficients[i][c]).number(entry(inf.standard_errors, i, c));
            s.number(entry(inf.t_values, i, c)).number(entry(inf.p_values, i, c)).end_row();
        }
}

// Writes a name and value row per field of a settings record. The text lookup is compiled for
// ModelParameters alone, so the same template also serves the search settings; a field with text
// is written as text and skips the numeric getter.
template <class Record>
void settings_rows(Sheet& s, std::span<const Field<Record>> fields, const Record& r) {
    for (const auto& f : fields) {
        s.text(std::string(f.name));
        if constexpr (std::is_same_v<Record, ModelParameters>) {
            if (const std::string* text = model_text(r, f.name)) {
                s.text(*text).end_row();
                continue;
            }
        }
        s.number(f.get(r)).end_row();
    }
}

void summary_sheet(Sheet s, const PublishedModel& m) {
    s.header({"name", "value"});
    const Settings& st = m.settings;
    settings_rows(s, model_fields(), st.model);
    settings_rows(s, input_fields(), st.model);
    settings_rows(s, ga_fields(), st.ga);
    // The settings rows above hold options as their stored values; these rows add the readable
    // name of each choice beside them.
    const auto named = [&](const char* name, std::string_view value) { s.text(name).text(std::string(value)).end_row(); };
    named("constant_option_name", constant_option_name(constant_option_of(st.model)));
    named("select_model_name", select_model_name(model_selection_of(st.model)));
    named("criterion_name", criterion_name(criterion_of(st.ga)));
    named("fitness_kind_name", fitness_kind_name(fitness_kind_of(st.ga)));
    named("print_flag_name", print_flag_name(st.ga.print_flag));
    const auto value = [&](const std::string& name, double v) { s.text(name).number(v).end_row(); };
    value("order", m.order);
    value("regimes", static_cast<double>(m.coefficients.size()));
    value("effective_observations", m.n_eff);
    for (std::size_t i = 0; i < m.thresholds.size(); ++i) value("threshold_" + std::to_string(i + 1), m.thresholds[i]);
    value("residual_variance", m.residual_variance);
    value("aic", m.aic);
    value("naic", m.naic);
    value("mse", m.mse);
    value("ljung_box", m.ljung_box);
    value("fitness", m.fitness);
    for (std::size_t i = 0; i < m.regime_counts.size(); ++i) {
        const std::string r = "regime_" + std::to_string(i + 1);
        value(r + "_count", m.regime_counts[i]);
        // The count decides which regimes get rows; a variance or R square vector that is shorter
        // leaves out its row for that regime.
        if (i < m.regime_variance.size()) value(r + "_variance", m.regime_variance[i]);
        if (i < m.r_square.size()) value(r + "_r_square", m.r_square[i]);
    }
}

void forecast_sheet(Sheet s, const PublishedModel& m, const Forecast& f) {
    const std::vector<std::string> dates = forecast_dates(m, f);
    s.header({"step", dates.empty() ? "observation" : "date", "mean", "median", "lower80", "upper80", "lower95", "upper95"});
    for (std::size_t k = 0; k < f.steps.size(); ++k) {
        const ForecastStep& st = f.steps[k];
        s.number(static_cast<double>(k + 1));
        if (k < dates.size())
            s.text(dates[k]);
        else
            s.number(static_cast<double>(f.origin) + static_cast<double>(k) + 1.0);
        s.number(st.mean).number(st.median).number(st.lower80).number(st.upper80).number(st.lower95).number(st.upper95);
        s.end_row();
    }
}

// Reads all of `fd` from its start into `out`; returns 0 or the errno.
int read_back(int fd, std::string& out) {
    out.clear();
    char chunk[65536];
    // pread takes the offset explicitly, so reading starts at byte 0 wherever the descriptor's own
    // position stands. A short read just moves the offset on, an interrupted one is tried again,
    // and 0 bytes mean the end of the file. After an error `out` holds what was read so far.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        out.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

// A file of this run's own beside `file`, for the library to build the workbook in: made by
// mkostemp (never an existing name, never a link) and at once without a name, so that nothing is
// left behind however the process ends. The library opens it again through /proc/self/fd, which
// leads to this file whatever is put at its former name; without /proc it keeps its name until
// the workbook is read back.
class BuildFile {
public:
    explicit BuildFile(const std::filesystem::path& file) {
        const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        // For "res/out.xlsx" the template is "res/.out.xlsx.gorva-XXXXXX"; mkostemp writes the
        // final name over the six X in place, which is why it is given name_.data().
        name_ = (folder / ("." + file.filename().string() + ".gorva-XXXXXX")).string();
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            // errno is taken before any other call can change it.
            error_ = errno;
            return;
        }
        const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd_);
        struct stat mine {}, there {};
        // Equal inode and device numbers prove that the /proc path leads to the file just made.
        // Only then may the name go, since the library must still be able to open the file by a
        // path.
        if (::fstat(fd_, &mine) == 0 && ::stat(by_descriptor.c_str(), &there) == 0 && mine.st_ino == there.st_ino &&
            mine.st_dev == there.st_dev) {
            ::unlink(name_.c_str());
            // An empty name tells the destructor that there is nothing left to unlink.
            name_.clear();
            path_ = by_descriptor;
        } else {
            path_ = name_;
        }
    }
    ~BuildFile() {
        if (!name_.empty()) ::unlink(name_.c_str());
        // For a file already without a name, closing the last descriptor is what frees its
        // storage, so the object must live until the workbook has been read back.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    BuildFile(const BuildFile&) = delete;
    BuildFile& operator=(const BuildFile&) = delete;

    int error() const { return error_; }
    const std::string& path() const { return path_; }  // the name the library opens
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string name_;  // the file's name while it has one
    std::string path_;
};

}  // namespace

// With p = 2 the columns 0 to 5 are c, b1, b2, s, g1, g2; column 4 gives 4 - 2 - 1 = 1, hence
// "g1".
std::string coefficient_name(int column, int p) {
    if (column == 0) return "c";
    if (column <= p) return "b" + std::to_string(column);
    if (column == p + 1) return "s";
    return "g" + std::to_string(column - p - 1);
}

std::optional<std::string> build_spreadsheet(const PublishedModel& m, const std::optional<Forecast>& forecast,
                                             const std::filesystem::path& file, std::string& bytes) {
    const std::string name = file.filename().string();
    const BuildFile building(file);
    if (building.error() != 0) return name + ": " + std::strerror(building.error());
    lxw_workbook* book = workbook_new(building.path().c_str());
    if (!book) return name + ": could not be created";
    lxw_error status = LXW_NO_ERROR;
    lxw_format* bold = workbook_add_format(book);
    // Without the format the headers are merely not bold; that is not treated as a failure.
    if (bold) format_set_bold(bold);
    fit_sheet(Sheet(book, "Fit", bold, status), m);
    held_out_sheet(Sheet(book, "Held out", bold, status), m);
    coefficients_sheet(Sheet(book, "Coefficients", bold, status), m);
    summary_sheet(Sheet(book, "Summary", bold, status), m);
    if (forecast) forecast_sheet(Sheet(book, "Forecast", bold, status), m, *forecast);
    // Has to come before read_back, as the file is written here, and after the last sheet, as the
    // workbook is gone afterwards. It is called even when a write has failed, to free the
    // workbook.
    const lxw_error closed = workbook_close(book);  // writes the file and frees the workbook
    // An error from a cell write takes precedence over one from closing.
    if (status == LXW_NO_ERROR) status = closed;
    if (status != LXW_NO_ERROR) return name + ": " + lxw_strerror(status);
    if (const int error = read_back(building.fd(), bytes)) return name + ": " + std::strerror(error);
    return std::nullopt;
}

std::optional<std::string> replace_spreadsheet(const std::filesystem::path& file, std::string bytes) {
    const ResultFile out[] = {{file, std::move(bytes)}};
    // A bare file name has no parent path, so the current directory stands in for the folder
    // handed to replace_files.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return replace_files(out, folder).failure;
}

std::optional<std::string> write_spreadsheet(const PublishedModel& m, const std::optional<Forecast>& forecast,
                                             const std::filesystem::path& file) {
    std::string bytes;
    // The replacement starts only when the whole workbook is in memory.
    if (auto failure = build_spreadsheet(m, forecast, file, bytes)) return failure;
    return replace_spreadsheet(file, std::move(bytes));
}

}  // namespace gorva
