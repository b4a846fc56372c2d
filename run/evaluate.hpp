#pragma once

// The evaluation of one candidate model in three steps: fit (model/fit), assess (model/assess),
// and, in report mode, publish: the result texts with their refreshes, the residuals file,
// Output.xls and Predictions.txt, and the published model as values.

#include <span>
#include <string>
#include <unordered_map>

#include "base/context.hpp"
#include "model/assess.hpp"
#include "model/bounds.hpp"
#include "model/fast_fit.hpp"
#include "model/fit.hpp"
#include "model/published.hpp"
#include "report/files.hpp"

namespace gorva {

// A silent evaluation returns the fitness; report mode also publishes the model.
enum class EvaluationMode { Silent, Report };

// The result files a report-mode evaluation made, for the run to replace at its end.
struct ReportFiles {
    std::vector<ResultFile> files;
    bool output_xls_unopened = false;  // printing asked for Output.xls, which cannot be written
};

// What the fit uses of the run's settings; raises ctx.sample_start to max_ar_order first.
FitInput fit_input(Context& ctx);

// What the assessment uses of the run's settings, for a sample of n values.
AssessInput assess_input(const Context& ctx, int n);

// The coefficient texts of every regime, refreshing after each. Nothing for more than four
// regimes; an order outside 1..20 leaves the texts as they are.
void show_coefficients(Context& ctx, int n_regimes, int order, const dmatrix& coefficients);

// Fitness of one chromosome (genes per sorted position). A rejected fit scores 0. Every evaluation
// checks, without touching them, that the residuals file and (when a fit reaches the held-out
// values) Predictions.txt could be replaced, and raises the RunError of a file that could not be
// opened; report mode makes their contents (and Output.xls when printing) into `files`.
double evaluate_chromosome(Context& ctx, std::span<const double> series, std::span<const int> genes,
                           std::span<const int> sort_order, int n, EvaluationMode mode,
                           PublishedModel* published = nullptr, ReportFiles* files = nullptr);

// The same sequence for the k thresholds typed by the user (bounds = {sample minimum, the
// thresholds as typed, sample maximum}); its residuals file is Gorva/Output/Residuals.txt.
double fit_user_model(Context& ctx, std::span<const double> series, std::span<const double> sorted_series, int k,
                      const RegimeBounds& bounds, std::span<const int> sort_order, int n, EvaluationMode mode,
                      PublishedModel* published = nullptr, ReportFiles* files = nullptr);

// The search's evaluation on the fast path: the fit and fitness of model/fast_fit.hpp in one
// workspace for the whole run, and a cache of the fitness of every chromosome already scored
// (a candidate's fitness depends only on its genes once sample_start is settled). The first
// evaluation of a chromosome raises its errors and shows its messages as evaluate_chromosome
// does; a repeat returns the stored value.
class FastEvaluator {
public:
    explicit FastEvaluator(const Context& ctx);
    double evaluate(Context& ctx, std::span<const double> series, std::span<const int> genes,
                    std::span<const int> sort_order, int n);
    std::size_t distinct() const { return cache_.size(); }

private:
    FitWorkspace workspace_;
    std::unordered_map<std::string, double> cache_;
    std::string key_;
};

// Where the user-threshold fit writes its residuals, under the working directory.
inline constexpr const char* kUserResidualsFile = "Gorva/Output/Residuals.txt";
inline constexpr const char* kSearchResidualsFile = "Residuals.txt";

}  // namespace gorva
