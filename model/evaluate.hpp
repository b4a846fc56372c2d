#pragma once

#include <span>

#include "model/fit.hpp"
#include "model/published.hpp"
#include "run/context.hpp"

namespace gorva {

// The generation argument that selects report mode.
inline constexpr int kReportMode = -1;

// Fitness of one chromosome: bounds, fit, residuals, statistics, hold-out predictions. With
// generation -1 (report mode) it also writes every result text, the residual rows of
// Residuals.txt and Output.xls, and fills `published` when given. A rejected fit scores 0.
double evaluate_chromosome(Context& ctx, std::span<const double> series, std::span<const int> genes,
                           std::span<const int> sort_order, int n, int p_max, int generation,
                           PublishedModel* published = nullptr);

// The same sequence for the k thresholds typed by the user (bounds = {sample minimum, the
// thresholds as typed, sample maximum}); its residuals file is Gorva/Output/Residuals.txt.
double fit_user_model(Context& ctx, std::span<const double> series, std::span<const double> sorted_series, int k,
                      const RegimeBounds& bounds, std::span<const int> sort_order, int n, int p_max, int generation,
                      PublishedModel* published = nullptr);

// Number of coefficients whose absolute value is strictly above 1e-6.
int count_nonzero(std::span<const double> a);

// Where the user-threshold fit writes its residuals, under the working directory.
inline constexpr const char* kUserResidualsFile = "Gorva/Output/Residuals.txt";
inline constexpr const char* kSearchResidualsFile = "Residuals.txt";

}  // namespace gorva
