/*
 * Turns a fitted model's numbers into the strings shown in the window, and lists those strings in
 * one table through which they can be read by name, control or label. model_texts builds them,
 * leaving the optional ones unset when the window has no place for them, and
 * clear_texts_absent_from_model empties strings left from an earlier model. Both ask
 * coefficient_texts_shown, so they agree on when coefficients appear.
 */
#include "report/result_texts.hpp"

#include "numeric/format.hpp"
#include "report/texts.hpp"

namespace gorva {

namespace {

// The captureless lambda converts to the plain function pointer in ResultTextField. It returns a
// reference into the ResultTexts passed in, so the reference must not outlive that object.
#define GORVA_TEXT(name, control, label, member) \
    {name, control, label, [](const ResultTexts& t) -> const std::string& { return t.member; }}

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

// The window has coefficient boxes for up to four regimes and texts for orders 1..kMaxTextOrder.
bool coefficient_texts_shown(int n_regimes, int order) {
    return n_regimes >= 1 && n_regimes <= 4 && order >= 1 && order <= kMaxTextOrder;
}

}  // namespace

std::span<const ResultTextField> result_text_fields() { return kResultTexts; }

std::optional<std::string> model_thresholds_text(const ModelBounds& bounds) {
    // k thresholds separate k + 1 regimes, so two to four regimes give a text and a single regime
    // gives none.
    const int k = bounds.n_regimes - 1;
    if (k < 1 || k > 3) return std::nullopt;
    return thresholds_text(bounds.thresholds());
}

ModelTexts model_texts(const ModelBounds& bounds, const FitResult& fit, const Assessment& a) {
    ModelTexts t;
    t.thresholds = model_thresholds_text(bounds);
    const int R = fit.n_regimes;
    const int p = fit.order;
    if (coefficient_texts_shown(R, p))
        for (int i = 0; i < R; ++i) t.regimes[static_cast<std::size_t>(i)] = coefficient_text(i, R - 1, p, fit.coefficients);
    // This test looks at the regime count alone: with three regimes and order 25, the counts,
    // variances and R squares are still set while the coefficient texts stay absent.
    if (R <= 4) {
        t.observations = regime_counts_text(std::span<const int>(fit.regime_counts.data(), static_cast<std::size_t>(R)));
        t.regime_variance = regime_values_text("%.2e", a.regime_variance);
        t.r_square = regime_values_text("%.4f", a.r_square);
    }
    t.residual_variance = format("%.2e", a.in_sample.residual_variance);
    t.aic = format("%f\n", a.aic);
    t.naic = format("%.2e\n", a.naic);
    t.mse = format("%.2e\n", a.mse);
    t.ljung_box = format("%.4f\n", a.ljung_box);
    return t;
}

void clear_texts_absent_from_model(ResultTexts& texts, int n_regimes, int order) {
    const int k = n_regimes - 1;
    if (k < 1 || k > 3) texts.threshold_text.clear();
    const bool coefficients = coefficient_texts_shown(n_regimes, order);
    // With two regimes, boxes 2 and 3 are emptied; an order that has no coefficient texts empties
    // all four.
    for (int i = 0; i < 4; ++i)
        if (!coefficients || i >= n_regimes) texts.regime_text[static_cast<std::size_t>(i)].clear();
}

std::string iteration_text(int count) { return format("%d", count); }
std::string fitness_text(double fitness) { return format("%f", fitness); }
std::string variance_text(double variance) { return format("%.8f\n", variance); }

}  // namespace gorva
