/*
 * Holds one fixed table that ties each result text to its name, its control number, its label and
 * a way to read it. Callers get a view of the static table, so the view stays valid for the whole
 * program.
 */
#include "base/context.hpp"

namespace gorva {

namespace {

// The lambda captures nothing, so it converts to the plain function pointer `get`. It returns a
// reference into the ResultTexts passed in, which must outlive that reference.
#define GORVA_TEXT(name, control, label, member) \
    {name, control, label, [](const ResultTexts& t) -> const std::string& { return t.member; }}

// Rows follow the member order of ResultTexts, not the control numbers, so sorting them by number
// would break the order of exchange.
const ResultTextField kResultTexts[] = {
    GORVA_TEXT("aic_text", 1020, "AIC", aic_text),
    GORVA_TEXT("fitness_text", 1024, "Fitness", fitness_text),
    GORVA_TEXT("iteration_text", 1018, "Iteration", iteration_text),
    GORVA_TEXT("observations_text", 1022, "Observation", observations_text),
    GORVA_TEXT("regime_text[0]", 1014, "Parameter Estimate", regime_text[0]),
    GORVA_TEXT("regime_text[1]", 1015, "Parameter Estimate", regime_text[1]),
    GORVA_TEXT("regime_text[2]", 1016, "Parameter Estimate", regime_text[2]),
    GORVA_TEXT("regime_text[3]", 1017, "Parameter Estimate", regime_text[3]),
    GORVA_TEXT("threshold_text", 1023, "Threshold", threshold_text),
    GORVA_TEXT("residual_variance_text", 1021, "Residual Variance", residual_variance_text),
    GORVA_TEXT("regime_variance_text", 1036, "Variance of Regime", regime_variance_text),
    GORVA_TEXT("variance_text", 1035, "Variance", variance_text),
    GORVA_TEXT("r_square_text", 1037, "R Square", r_square_text),
    GORVA_TEXT("ljung_box_text", 1042, "Ljung-Box", ljung_box_text),
    GORVA_TEXT("mse_text", 1041, "MSE", mse_text),
    GORVA_TEXT("naic_text", 1040, "NAIC", naic_text),
};

#undef GORVA_TEXT

}  // namespace

std::span<const ResultTextField> result_text_fields() { return kResultTexts; }

}  // namespace gorva
