#include "run/outputs.hpp"

#include <sys/stat.h>

#include <vector>

#include "report/files.hpp"

namespace gorva {

namespace {

// The path with its folder's links resolved: two names of one entry compare equal.
std::filesystem::path entry_of(const std::filesystem::path& p) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    if (ec) return p.lexically_normal();
    const std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
    return (ec ? absolute.parent_path().lexically_normal() : folder) / absolute.filename();
}

}  // namespace

std::optional<std::string> output_refusal(const RunPlan& plan, const std::filesystem::path& path) {
    if (!path.has_filename()) return "is not a file name";
    const std::filesystem::path entry = entry_of(path);
    std::error_code ec;
    // The course file by its own name and by the file its links lead to.
    const std::filesystem::path course = std::filesystem::weakly_canonical(std::filesystem::absolute(plan.course_path), ec);
    if (entry == entry_of(plan.course_path) || (!ec && entry == course)) return "is the course file";
    for (const auto& result : {plan.residuals_path, plan.output_xls_path, plan.predictions_path})
        if (entry == entry_of(result)) return "is a result file of the run";
    if (path.filename() == kLockFileName) return "is the lock file of the result files";
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "is not a regular file";
    return std::nullopt;
}

}  // namespace gorva
