#pragma once

// The three result files of a run, made from values: the residuals file, Output.xls and
// Predictions.txt, each tab-separated text with a header line. A run never writes into a result
// file in place: it checks at the moment the file would be opened that it can be replaced, makes
// the contents in memory, and replaces each file whole at the end (temporary file in the same
// folder, written, flushed to disk, renamed over the old one, see replace_files). A run that
// fails or is killed before that leaves the previous files as they were.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gorva {

// Each column is written in its fixed conversion (%8.5f, Output.xls %.4f) unless that would show
// fewer than four significant digits of the column's largest absolute value: then the whole
// column is in %.4e.
//
// The residuals file: header, then "series, fitted value, residual" per sample value; empty when
// rows are not printed.
std::string residuals_file_text(std::span<const double> series, std::span<const double> residuals);
// Output.xls: series, one-step prediction, residual.
std::string output_xls_text(std::span<const double> series, std::span<const double> predictions,
                            std::span<const double> residuals);
// Predictions.txt: held-out value, prediction, error.
std::string predictions_text(std::span<const double> observations, std::span<const double> predictions,
                             std::span<const double> errors);

// True when `path` could be replaced now: its folder exists and takes new files, and the file is
// either missing or a writable file (not a folder). Nothing is created or emptied.
bool can_replace(const std::filesystem::path& path);

struct ResultFile {
    std::filesystem::path path;
    std::string content;
};

// What became of one result file.
struct FileOutcome {
    std::filesystem::path path;
    bool written = false;
    std::optional<std::string> reason;  // why it was not written; none when written
};

// What replace_files did: one outcome per file, in the order given, and when the set was not
// replaced, one line naming the file and the system's error ("Output.xls: File too large").
struct Replacement {
    std::vector<FileOutcome> files;
    std::optional<std::string> failure;
    // A failure left some files new and could not put the old ones back (only when restoring
    // itself failed); `files` says which ones are new.
    bool mixed = false;
};

// Seams for fault tests: the rename used for the final step, and a call made after the new
// files are written, with the stop signals held, before the first rename.
struct ReplaceHooks {
    std::function<int(const char* from, const char* to)> rename;
    std::function<void()> before_rename;
};

// The lock file that serialises the replacement of result files in one folder.
inline constexpr const char* kLockFileName = ".gorva.lock";

// Replaces every file whole, all or none, one writer per folder at a time:
//  - an advisory lock (flock) on `lock_folder`/.gorva.lock is held for the whole replacement, so
//    runs in one folder replace their sets one after the other and each final set is one run's;
//  - SIGINT, SIGTERM, SIGHUP and SIGQUIT are held while the lock is held, so a signal cannot cut
//    the replacement; they are delivered when it is over;
//  - temporaries left by runs that died are removed (under the lock no other run is replacing);
//  - each content goes to a temporary file beside its target (mkstemp: .NAME.gorva-XXXXXX)
//    which takes the target's permission bits and, where allowed, its owner; a target missing
//    gets the umask's mode;
//  - every existing target is kept as a hard link (or a copy) until all the new files are
//    renamed into place; a rename that fails puts back the ones already replaced;
//  - a symbolic link as target is replaced by the file; the file it points to is not written.
// On any failure every temporary and backup of this run is removed and the targets are as
// they were.
Replacement replace_files(std::span<const ResultFile> files, const std::filesystem::path& lock_folder,
                          const ReplaceHooks& hooks = {});

// The system's reason why `path` could not be replaced now (see can_replace), or none.
std::optional<std::string> replace_obstacle(const std::filesystem::path& path);

}  // namespace gorva
