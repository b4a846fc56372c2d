#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/published.hpp"
#include "base/context.hpp"

namespace gorva {

struct RunOutcome {
    bool searched = false;                  // a search ran: genetic (select_model 1) or exhaustive (2)
    std::optional<std::int64_t> seed;       // the clock reading the first generation started from
    double series_variance = 0.0;
    double fitness = 0.0;                   // the value the fitness text shows
    std::optional<double> best_fitness;     // search only
    std::optional<std::size_t> candidates;  // exhaustive search only: the candidates scored
    std::optional<PublishedModel> model;    // the reported model; none when no model was published
    // Printing asked for Output.xls, which could not be opened; the run went on without it.
    bool output_xls_unopened = false;
    // The result files could not be written (the previous ones are kept): the file and the reason.
    std::optional<std::string> file_failure;
};

// The estimation run behind OK: first-run rule, series, optional mean removal, sort, then the
// genetic search, the exhaustive search or the user-threshold fit, leaving the result texts in ctx.texts and writing the
// result files in ctx.work_dir. An input or file error throws RunError with its exact text. The
// result files are replaced whole at the end of a run that completes, never touched before.
RunOutcome estimation_run(Context& ctx);

}  // namespace gorva
