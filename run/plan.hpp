#pragma once

// The plan of one estimation run, resolved once from the settings before anything is read: the
// first-run rule applied, the road, what the fit and the assessment take, the first time index
// of every fit, the result files, the unit of progress. It stays const for the whole run; both
// front ends make it through the run's entry point, and the published model keeps it.

#include <filesystem>
#include <string>

#include "base/settings.hpp"
#include "base/threshold_variable.hpp"
#include "model/assess.hpp"
#include "model/fit.hpp"

namespace gorva {

// Where the user-threshold fit writes its residuals, under the working directory.
inline constexpr const char* kUserResidualsFile = "Gorva/Output/Residuals.txt";
inline constexpr const char* kSearchResidualsFile = "Residuals.txt";
inline constexpr const char* kOutputXlsFile = "Output.xls";
inline constexpr const char* kPredictionsFile = "Predictions.txt";
// The course file for which chromosome 0 of the first generation starts with gene 68 set.
inline constexpr const char* kLynxCourseFile = "Gorva/LynxCanadian.txt";

// What a search's progress counts.
enum class ProgressUnit { None, Generation, Candidate };

struct RunPlan {
    Settings settings;  // the first-run rule applied
    ModelSelection road = ModelSelection::GeneticSearch;
    int n = 0;             // n_observations
    int n_predictions = 0;  // H
    int sample_start = 0;  // t0 = max_ar_order: N_eff = n - t0 in the variance, AIC and NAIC
    FitInput fit;          // first_t = max(sample_start, delay + threshold.look_back())
    AssessInput assess;
    std::filesystem::path course_path;  // the course file, relative to the working folder
    std::filesystem::path residuals_path, output_xls_path, predictions_path;
    bool print = true;          // Print "Yes": the residual rows and Output.xls
    bool plain = false;         // the plain search path
    // After the genetic search or the typed fit, a local search over threshold sets
    // (run/refine.hpp) from its result.
    bool refine = false;
    // The result files are checked where a fit would open them. False for a caller that only
    // takes their contents and writes none (no folder is made, no file is checked).
    bool check_files = true;
    bool lynx_course = false;   // the course file is kLynxCourseFile
    ProgressUnit progress_unit = ProgressUnit::None;
    // The exhaustive search scores only the candidates with exactly this many thresholds (-1: every
    // count up to max_regimes - 1); set when the run publishes a regime count chosen by tests.
    int exact_thresholds = -1;
    // The threshold variable, parsed once from its setting; `threshold_known` false when the text
    // names none of the kinds (the run refuses it before reading anything).
    ThresholdVariable threshold;
    bool threshold_known = true;

    const ModelParameters& model() const { return settings.model; }
    const GaParameters& ga() const { return settings.ga; }
    int total() const { return n + n_predictions; }  // T values read
};

// The plan of a run of `settings` in `work_dir` (empty: the current folder).
RunPlan resolve(Settings settings, const std::filesystem::path& work_dir = {}, bool plain = false);

}  // namespace gorva
