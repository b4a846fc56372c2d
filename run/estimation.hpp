#pragma once

// The estimation run behind OK, the entry point of the core for both front ends.
//
// 1. The plan is resolved from the settings (the first-run rule, the road, the fit's input, the
//    result files); the front end's settings are left as they are.
// 2. The course file is read; the sample prepared (mean removal, variance, sort).
// 3. The road: the genetic search, the exhaustive search or the typed thresholds. A search ends
//    with the fitness and variance texts and, when some candidate scored above 0, the best
//    candidate fitted once more in report mode; the user road fits once in report mode.
// 4. The result files made by the report are replaced together at the end of a run that
//    completes and published a model; a run that fails or has no model leaves the previous ones.
// An input or file error throws RunError with its exact text and kind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/model_choice.hpp"
#include "model/published.hpp"
#include "model/regime_test_result.hpp"
#include "run/context.hpp"
#include "run/plan.hpp"
#include "run/publish.hpp"
#include "run/table.hpp"

namespace gorva {

// The fitness a run reached with one delay, when the search chooses the delay, on the rows
// first_t..n-1 that every delay compared shares.
struct DelayScore {
    int delay = 0;
    double fitness = 0.0;
    int first_t = 0;  // the first row of the comparison, the same for every delay
    int rows = 0;     // n - first_t
};

// What the refinement of a result did (Context::refine).
struct RefineOutcome {
    double from_fitness = 0.0;  // the fitness of the search's or the typed fit's result
    std::size_t candidates = 0;  // candidates the refinement scored
};

struct RunOutcome {
    RunPlan plan;                           // what the run did
    bool searched = false;                  // a search ran: genetic (select_model 1) or exhaustive (2)
    std::optional<std::int64_t> seed;       // the clock reading the first generation started from
    double series_variance = 0.0;
    double fitness = 0.0;                   // the value the fitness text shows
    std::optional<double> best_fitness;     // search only
    std::optional<std::size_t> candidates;  // exhaustive search only: the candidates scored
    std::optional<RefineOutcome> refine;    // the refinement, when the run asked for one
    std::optional<PublishedModel> model;    // the reported model; none when no model was published
    // Printing asked for Output.xls, which could not be opened; the run went on without it.
    bool output_xls_unopened = false;
    std::optional<std::string> output_xls_obstacle;  // the system's reason for output_xls_unopened
    // The result files could not be written (the previous ones are kept): the file and the reason.
    std::optional<std::string> file_failure;
    // Every delay tried when the search chose the delay (Context::select_delay_up_to); empty otherwise.
    std::vector<DelayScore> delays;
    // The regime tests that chose the regime count (Context::select_regimes_replications).
    std::optional<RegimeTests> regime_tests;
    bool files_mixed = false;  // the failure left some files new (see files), the old ones could not be put back
    // What became of each result file of the plan, in the order residuals, Output.xls, Predictions.txt.
    std::vector<FileOutcome> files;
    // No model was published: why, in a few plain words. No result file was touched.
    std::optional<std::string> no_model_reason;
    // What the run decided for the user beyond the reference's texts, one line each (a typed
    // threshold taken as the sample value it rounds to).
    std::vector<std::string> notes;
    // The published model against the linear AR of the same rows (one extra fit); none without a model.
    std::optional<ModelChoice> model_choice;
};

// The run of ctx.settings in ctx.work_dir; the result texts are left in ctx.texts. With
// ctx.select_delay_up_to = D the road runs for every delay 1..D and the best is published
// (run/delay_selection.hpp).
RunOutcome estimation_run(Context& ctx);

// The T = plan.total() values of the plan's course file (a table's column from its start, or the
// plain numbers), their dates and, for a threshold variable "column:NAME", that column's values.
// `stop` is asked while the file is read.
CourseValues read_course_file(const RunPlan& plan, const StopCheck& stop = {});

// The run's steps 2 to 3 on values already read (T of them), the clock reading seeding the first
// generation. Nothing is written: the result files come back as contents, for the caller to
// replace (replace_files) or to leave alone. `toolkit` may be null. `external`: the T values of
// the other column when the threshold variable is one.
struct Estimate {
    RunOutcome outcome;
    ReportFiles files;
};
Estimate estimate(const RunPlan& plan, std::vector<double> values, std::int64_t clock_reading, ResultTexts& texts,
                  Toolkit* toolkit, std::span<const double> external = {});

// The whole run of ctx but the replacement of the result files: its course file read (or `given`,
// values handed over by a caller), the road once or for every delay up to ctx.select_delay_up_to,
// the model given the values' dates. The result files come back as contents (replace_result_files
// replaces them); `check_files` checks them where a fit would open them (false for a caller that
// writes none). The result texts are left in ctx.texts.
Estimate run_estimation(Context& ctx, std::optional<CourseValues> given, bool check_files);
// The plan of the exhaustive search for the optimum with exactly `regimes` regimes, otherwise the
// plan's settings.
RunPlan exact_regimes_plan(const RunPlan& plan, int regimes);

// Replaces the files of an estimate (none when no model was published) and records in `outcome`
// what became of each one. The lock of the set is taken in the working folder.
void replace_result_files(const RunPlan& plan, const ReportFiles& files, RunOutcome& outcome,
                          const ReplaceHooks& hooks = {});

}  // namespace gorva
