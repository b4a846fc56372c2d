#include "report/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "numeric/cfile.hpp"
#include "numeric/format.hpp"

namespace gorva {

namespace {

// The conversion of one column: `fixed`, unless it would show fewer than four significant digits
// of the column's largest absolute value (a series in small units); then scientific notation.
std::string column_format(const char* fixed, const std::vector<double>& column) {
    double largest = 0.0;
    for (double v : column)
        if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
    if (largest == 0.0) return fixed;
    const std::string shown = format(fixed, largest);
    const auto first = shown.find_first_of("123456789");
    int digits = 0;
    for (std::size_t i = first; first != std::string::npos && i < shown.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(shown[i]))) ++digits;
    return digits >= 4 ? fixed : "%.4e";
}

// The rows of three columns, each in its own conversion.
std::string rows(const char* fixed, const std::vector<double>& a, const std::vector<double>& b,
                 const std::vector<double>& c) {
    const std::string line = column_format(fixed, a) + "\t" + column_format(fixed, b) + "\t" + column_format(fixed, c) + "\n";
    std::string out;
    for (std::size_t t = 0; t < a.size(); ++t) out += format(line.c_str(), a[t], b[t], c[t]);
    return out;
}

std::string failure(const std::filesystem::path& path, int error) {
    return path.filename().string() + ": " + std::strerror(error);
}

// Writes all of `content` to the descriptor; returns 0 or the errno of the failure.
int write_all(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}


}  // namespace

std::string residuals_file_text(std::span<const double> series, std::span<const double> residuals) {
    std::vector<double> x, fit, e;
    for (std::size_t t = 0; t < residuals.size(); ++t) {
        x.push_back(series[t]);
        fit.push_back(series[t] - residuals[t]);
        e.push_back(residuals[t]);
    }
    return " Series\t         Fit\t         Residuals\n" + rows("%8.5f", x, fit, e);
}

std::string output_xls_text(std::span<const double> series, std::span<const double> predictions,
                            std::span<const double> residuals) {
    const std::size_t n = residuals.size();
    return "Time Series\tOne Step Predict\tResidual\n" +
           rows("%.4f", {series.begin(), series.begin() + static_cast<std::ptrdiff_t>(n)},
                {predictions.begin(), predictions.begin() + static_cast<std::ptrdiff_t>(n)},
                {residuals.begin(), residuals.end()});
}

std::string predictions_text(std::span<const double> observations, std::span<const double> predictions,
                             std::span<const double> errors) {
    const std::size_t n = predictions.size();
    return format("%-8s\t%-8s\t%-8s\n", " Series", " Predictions", "Error") +
           rows("%8.5f", {observations.begin(), observations.begin() + static_cast<std::ptrdiff_t>(n)},
                {predictions.begin(), predictions.end()},
                {errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(n)});
}

std::optional<std::string> replace_obstacle(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return std::nullopt;
}

bool can_replace(const std::filesystem::path& path) { return !replace_obstacle(path); }

namespace {

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The stop signals, held while the set is replaced: the first one only sets a flag, a second
// one would end the process in the middle of it.
class SignalHold {
public:
    SignalHold() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t previous_;
};

// An exclusive flock on the folder's lock file, released when the descriptor is closed. The
// lock file itself stays: removing it would let two runs lock two different files.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder) {
        const std::filesystem::path file = folder / kLockFileName;
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        // Another user's lock file in a shared folder: a lock needs no write access.
        if (fd_ < 0 && errno == EACCES) fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // A file system without locks: replace unlocked, as a run always did.
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
            error_ = errno;
            return;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock; nothing was written to it
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

constexpr std::string_view kTemporaryMark = ".gorva-";

// ".NAME.gorva-XXXXXX" beside `target`, as mkstemp wants it.
std::string temporary_template(const std::filesystem::path& target) {
    return (folder_of(target) / ("." + target.filename().string() + std::string(kTemporaryMark) + "XXXXXX")).string();
}

// Removes the temporaries of `targets` that runs which ended before finishing left behind:
// under the lock no other run is replacing, so every ".NAME.gorva-XXXXXX" is stale. Names of
// the earlier form ".NAME.tmp-PID-N" are removed only when process PID is gone.
void remove_stale_temporaries(std::span<const ResultFile> targets) {
    std::vector<std::filesystem::path> folders;
    for (const ResultFile& f : targets) {
        const auto folder = folder_of(f.path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const auto& folder : folders) {
        std::error_code ec;
        std::vector<std::filesystem::path> stale;
        for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            for (const ResultFile& f : targets) {
                if (folder_of(f.path) != folder) continue;
                const std::string prefix = "." + f.path.filename().string();
                if (!name.starts_with(prefix)) continue;
                const std::string_view rest = std::string_view(name).substr(prefix.size());
                if (rest.starts_with(kTemporaryMark) && rest.size() == kTemporaryMark.size() + 6) {
                    stale.push_back(it->path());
                } else if (rest.starts_with(".tmp-")) {
                    const long pid = std::strtol(std::string(rest.substr(5)).c_str(), nullptr, 10);
                    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(it->path());
                }
            }
        }
        for (const auto& p : stale) ::unlink(p.c_str());
    }
}

mode_t current_umask() {
    // Read without changing it (umask() would change it for every thread a moment).
    if (CFile status = open_file("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status.get()))
            if (std::strncmp(line, "Umask:", 6) == 0) return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
    }
    return 022;
}

// Gives the new file `fd` the mode and, where allowed, the owner of `old` (an existing regular
// file); a new file gets the mode a plain creation would. Returns 0 or the errno.
int take_metadata(int fd, const struct stat* old) {
    if (old && S_ISREG(old->st_mode)) {
        // The owner first: a change of owner clears the set-id bits the mode then puts back.
        if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) && ::fchown(fd, old->st_uid, old->st_gid) != 0 &&
            errno != EPERM)
            return errno;
        return ::fchmod(fd, old->st_mode & 07777) == 0 ? 0 : errno;
    }
    return ::fchmod(fd, 0666 & ~current_umask()) == 0 ? 0 : errno;
}

// One target on its way: the temporary with its new content and the backup of the old file.
struct Slot {
    std::filesystem::path temporary, backup;
    bool existed = false;
};

// True when this process could remove a hard link to `st` made beside `target`: in a sticky
// folder (/tmp, a shared folder) only the owner of the file or of the folder may remove a name,
// so a link to another user's file would stay there for good.
bool link_removable(const std::filesystem::path& target, const struct stat& st) {
    if (st.st_uid == ::geteuid() || ::geteuid() == 0) return true;
    struct stat folder {};
    if (::stat(folder_of(target).c_str(), &folder) != 0) return false;
    return (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == ::geteuid();
}

// Keeps the old `target` under a fresh temporary name: a hard link, else a copy (a file system
// without hard links, a file of another user, a link this run could not remove). Returns 0 or
// the errno.
int keep_old(const std::filesystem::path& target, const struct stat& st, std::filesystem::path& backup) {
    std::string name = temporary_template(target);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    backup = name;
    ::close(fd);
    ::unlink(name.c_str());
    if (link_removable(target, st) && ::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, name.c_str(), 0) == 0) return 0;
    if (S_ISLNK(st.st_mode)) {
        std::string to(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), to.data(), to.size());
        if (n < 0) return errno;
        to.resize(static_cast<std::size_t>(n));
        return ::symlink(to.c_str(), name.c_str()) == 0 ? 0 : errno;
    }
    std::string content;
    {
        const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return errno;
        char buffer[65536];
        while (true) {
            const ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::close(in);
                return error;
            }
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(in);
    }
    const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) return errno;
    int error = write_all(out, content);
    if (error == 0) error = take_metadata(out, &st);
    if (::close(out) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(name.c_str());
    return error;
}

}  // namespace

Replacement replace_files(std::span<const ResultFile> files, const std::filesystem::path& lock_folder,
                          const ReplaceHooks& hooks) {
    Replacement result;
    for (const ResultFile& f : files) result.files.push_back({f.path, false, std::nullopt});
    const auto fail = [&](std::size_t i, int error) {
        result.failure = failure(files[i].path, error);
        for (std::size_t j = 0; j < files.size(); ++j)
            result.files[j].reason = j == i ? std::string(std::strerror(error)) : "not replaced, as " + *result.failure;
        return result;
    };
    if (files.empty()) return result;

    const FolderLock lock(lock_folder.empty() ? std::filesystem::path(".") : lock_folder);
    if (lock.error() != 0) {
        const int error = lock.error();
        result.failure = std::string(kLockFileName) + ": " + std::strerror(error);
        for (auto& f : result.files) f.reason = "not replaced, as " + *result.failure;
        return result;
    }
    const SignalHold hold;
    remove_stale_temporaries(files);

    std::vector<Slot> slots(files.size());
    // Removes this run's temporaries and backups: every failure path goes through here.
    const auto discard = [&] {
        for (const Slot& s : slots) {
            if (!s.temporary.empty()) ::unlink(s.temporary.c_str());
            if (!s.backup.empty()) ::unlink(s.backup.c_str());
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ResultFile& f = files[i];
        struct stat old {};
        const bool existed = ::lstat(f.path.c_str(), &old) == 0;
        // A rename over a folder fails: look before writing anything.
        struct stat followed {};
        if (::stat(f.path.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode) && !S_ISLNK(old.st_mode)) {
            discard();
            return fail(i, EISDIR);
        }
        std::string name = temporary_template(f.path);
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            discard();
            return fail(i, error);
        }
        slots[i].temporary = name;
        slots[i].existed = existed;
        int error = take_metadata(fd, existed ? &old : nullptr);
        if (error == 0) error = write_all(fd, f.content);
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0 && existed) error = keep_old(f.path, old, slots[i].backup);
        if (error != 0) {
            discard();
            return fail(i, error);
        }
    }

    if (hooks.before_rename) hooks.before_rename();
    const auto rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        return hooks.rename ? hooks.rename(from.c_str(), to.c_str()) : std::rename(from.c_str(), to.c_str());
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (rename(slots[i].temporary, files[i].path) == 0) {
            slots[i].temporary.clear();
            continue;
        }
        const int error = errno;
        std::string kept_aside;
        // Put back what this run replaced, newest first.
        for (std::size_t j = i; j-- > 0;) {
            const bool restored = slots[j].existed ? std::rename(slots[j].backup.c_str(), files[j].path.c_str()) == 0
                                                   : ::unlink(files[j].path.c_str()) == 0;
            if (restored) {
                slots[j].backup.clear();
            } else {
                // The old file stays under its backup name, for the user to take back.
                result.mixed = true;
                result.files[j].written = true;
                kept_aside += "; the previous " + files[j].path.filename().string() + " is kept as " +
                              slots[j].backup.filename().string();
                slots[j].backup.clear();
            }
        }
        discard();
        fail(i, error);
        *result.failure += kept_aside;
        for (auto& f : result.files)
            if (f.written) f.reason.reset();
        return result;
    }
    discard();  // the backups
    for (auto& f : result.files) f.written = true;
    return result;
}

}  // namespace gorva
