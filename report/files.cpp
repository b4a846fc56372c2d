#include "report/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "numeric/format.hpp"

namespace gorva {

namespace {

void append_row(std::string& out, const char* fmt, double a, double b, double c) {
    out += format(fmt, a, b, c);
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

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path tmp = target;
    tmp.replace_filename("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter++));
    return tmp;
}

}  // namespace

std::string residuals_file_text(std::span<const double> series, std::span<const double> residuals) {
    std::string out = " Series\t         Fit\t         Residuals\n";
    for (std::size_t t = 0; t < residuals.size(); ++t)
        append_row(out, "%8.5f\t%8.5f\t%8.5f\n", series[t], series[t] - residuals[t], residuals[t]);
    return out;
}

std::string output_xls_text(std::span<const double> series, std::span<const double> predictions,
                            std::span<const double> residuals) {
    std::string out = "Time Series\tOne Step Predict\tResidual\n";
    for (std::size_t t = 0; t < residuals.size(); ++t)
        append_row(out, "%.4f\t%.4f\t%.4f\n", series[t], predictions[t], residuals[t]);
    return out;
}

std::string predictions_text(std::span<const double> observations, std::span<const double> predictions,
                             std::span<const double> errors) {
    std::string out = format("%-8s\t%-8s\t%-8s\n", " Series", " Predictions", "Error");
    for (std::size_t s = 0; s < predictions.size(); ++s)
        append_row(out, "%8.5f\t%8.5f\t%8.5f\n", observations[s], predictions[s], errors[s]);
    return out;
}

bool can_replace(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    return !S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

std::optional<std::string> replace_files(std::span<const ResultFile> files) {
    std::vector<std::filesystem::path> written;
    const auto discard = [&] {
        for (const auto& tmp : written) ::unlink(tmp.c_str());
    };
    for (const ResultFile& f : files) {
        const std::filesystem::path tmp = temporary_beside(f.path);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            discard();
            return failure(f.path, error);
        }
        written.push_back(tmp);
        int error = write_all(fd, f.content);
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            discard();
            return failure(f.path, error);
        }
    }
    // A rename over a folder would fail half way through: look before renaming any.
    for (const ResultFile& f : files) {
        struct stat st {};
        if (::stat(f.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            discard();
            return failure(f.path, EISDIR);
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::rename(written[i].c_str(), files[i].path.c_str()) != 0) {
            const int error = errno;
            for (std::size_t j = i; j < written.size(); ++j) ::unlink(written[j].c_str());
            return failure(files[i].path, error);
        }
    }
    return std::nullopt;
}

}  // namespace gorva
