#pragma once

// Checks of a file a front end writes beside the result files (a spreadsheet, say), made before
// the run starts, so that a run never replaces what it reads or what it writes otherwise.

#include <filesystem>
#include <optional>
#include <string>

#include "run/plan.hpp"

namespace gorva {

// Why `path` may not be written by the run of `plan`, in a few plain words ("is the course file",
// "is a result file of the run", "is the lock file of the result files", "is not a regular
// file"), or nothing. Names are compared after their folders' links are resolved; a path that
// is a link is replaced, not written through, so only a link that is the course file's own name
// counts as the course file.
std::optional<std::string> output_refusal(const RunPlan& plan, const std::filesystem::path& path);

}  // namespace gorva
