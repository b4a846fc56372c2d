/*
 * Turns a forecast evaluation, complete or stopped early, into a JSON object and a text section.
 * Both forms walk the steps once, one entry per origin: a missing forecast becomes null or a dash,
 * and its reason is collected on the side. The accuracies and the test are printed as the
 * evaluation holds them, without fitting or testing anything again. The reason texts and the
 * choice of the better model are shared, so the two forms cannot disagree on them.
 */
#include "report/forecast_evaluation_report.hpp"

#include <vector>

#include "numeric/format.hpp"
#include "report/json.hpp"
#include "report/statistics_texts.hpp"

namespace gorva {

namespace {

// These three descriptions go into the JSON. The text report words the same facts in its own
// sentences, so a change in what is kept or refitted has to be made in both places.
constexpr const char* kKept = "the published thresholds, delay and constant option";
constexpr const char* kRefitted =
    "the order (by AIC) and the coefficients, by the same least squares on the values before each origin (an "
    "expanding window); the outer bounds are the window's smallest and largest value of the threshold variable";
constexpr const char* kLinearModel =
    "AR(p) with a constant, p chosen by AIC over 1 to max_ar_order on the same rows at each origin";

// Three of the rejections share one text because each leaves nothing to fit. None leaves the
// switch and gives an empty string, so call this for a step without a threshold forecast.
const char* rejection_reason(FitRejection r) {
    switch (r) {
        case FitRejection::RegimeTooSmall: return "a regime holds fewer than min_obs rows";
        case FitRejection::Singular: return "the design is singular at these thresholds";
        case FitRejection::NoOrder: return "no order gave a finite AIC";
        case FitRejection::EmptySample:
        case FitRejection::RowCount:
        case FitRejection::NoBounds: return "no rows to fit";
        case FitRejection::None: break;
    }
    return "";
}
// The linear model has a single reason and no rejection code in the step: a missing linear
// forecast is enough to select this text.
constexpr const char* kLinearFailure = "the linear autoregression is singular at every order";

// The 5 is part of the wording and is not tested here; it has to follow the limit used where
// TooFewCompared is set.
const char* absence_reason(TestAbsence a) {
    switch (a) {
        case TestAbsence::Cancelled: return "stopped before the last origin";
        case TestAbsence::TooFewCompared: return "fewer than 5 origins where both models forecast";
        case TestAbsence::EqualLosses: return "every loss difference is the same";
        case TestAbsence::None: break;
    }
    return "";
}

// The result is encoded JSON, so null goes out bare and must not pass through json::string.
std::string optional_json(const std::optional<double>& v) { return v ? json::number(*v) : "null"; }

// Indent 4 fits an object nested in one written with str(2): the outer keys stand at 4 spaces, the
// inner keys at 6, and the inner closing brace at 4 again, under its key.
std::string accuracy_json(const std::optional<Accuracy>& a) {
    return a ? json::Object().add("mse", json::number(a->mse)).add("mae", json::number(a->mae)).str(4) : "null";
}

}  // namespace

// The MSE alone decides, without a tolerance: 0.500 against 0.501 names the model with 0.500,
// however small the gap. The MAE and the test play no part. A caller must check for nullptr before
// making a string of the result.
const char* better_forecaster(const ForecastEvaluation& e) {
    if (!e.threshold || !e.linear) return nullptr;
    if (e.threshold->mse < e.linear->mse) return "threshold";
    if (e.linear->mse < e.threshold->mse) return "linear";
    return "equal";
}

// The per-origin arrays are parallel: index i is the same step in each of them, and their common
// length is "completed". Every key is written whatever the evaluation holds, with null for a
// missing value, so a reader need not test for keys.
std::string forecast_evaluation_json(const ForecastEvaluation& e) {
    std::vector<int> origins;
    std::vector<double> actual;
    std::vector<std::string> threshold, linear;
    std::vector<int> threshold_orders, linear_orders;
    std::vector<std::string> failures;
    for (const EvaluationStep& s : e.steps) {
        origins.push_back(s.origin);
        actual.push_back(s.actual);
        // Encoded at once because a vector of doubles has no place for a missing forecast.
        // json::array copies strings without quotes, so the numbers stay numbers and null stays
        // null.
        threshold.push_back(optional_json(s.threshold_forecast));
        linear.push_back(optional_json(s.linear_forecast));
        // Pushed even when the step has no forecast; skipping one would shift the later orders
        // against their origins.
        threshold_orders.push_back(s.threshold_order);
        linear_orders.push_back(s.linear_order);
        // The entry repeats the step's raw origin, which is how a reader joins it to "origins". A
        // step where both fits failed gives two entries, the threshold model's first.
        const auto failure = [&](const char* model, const char* reason) {
            failures.push_back(json::Object()
                                   .add("origin", json::number(s.origin))
                                   .add("model", json::string(model))
                                   .add("reason", json::string(reason))
                                   .str());
        };
        if (!s.threshold_forecast) failure("threshold", rejection_reason(s.threshold_rejection));
        if (!s.linear_forecast) failure("linear", kLinearFailure);
    }
    // Exactly one of "diebold_mariano" and "test_missing" is null: either the test is there, or
    // the reason for its absence is.
    std::string test = "null";
    if (e.test)
        test = json::Object()
                   .add("loss", json::string("squared error"))
                   .add("horizon", json::number(1))
                   .add("count", json::number(e.test->count))
                   .add("mean_loss_difference", json::number(e.test->mean_difference))
                   .add("statistic", json::number(e.test->statistic))
                   .add("corrected_statistic", json::number(e.test->corrected))
                   .add("correction", json::string("Harvey-Leybourne-Newbold"))
                   .add("degrees_of_freedom", json::number(e.test->degrees_of_freedom))
                   .add("p_value", json::number(e.test->p_value))
                   .str(4);
    const char* better = better_forecaster(e);
    return json::Object()
        .add("kept", json::string(kKept))
        .add("refitted", json::string(kRefitted))
        .add("linear_model", json::string(kLinearModel))
        .add("count", json::number(e.held_out))
        .add("completed", json::number(static_cast<int>(e.steps.size())))
        .add("cancelled", e.cancelled ? "true" : "false")
        .add("origins", json::array(origins))
        .add("actual", json::array(actual))
        .add("threshold_forecasts", json::array(threshold))
        .add("linear_forecasts", json::array(linear))
        .add("threshold_orders", json::array(threshold_orders))
        .add("linear_orders", json::array(linear_orders))
        .add("failures", json::array(failures))
        .add("compared", json::number(e.compared))
        .add("threshold", accuracy_json(e.threshold))
        .add("linear", accuracy_json(e.linear))
        .add("diebold_mariano", test)
        .add("test_missing", e.test ? "null" : json::string(absence_reason(e.test_absence)))
        .add("loss_difference", json::string("threshold squared error minus linear squared error"))
        .add("better", better ? json::string(better) : "null")
        .add("held_out_chose_thresholds", e.held_out_chose_thresholds ? "true" : "false")
        .str(2);
}

std::string forecast_evaluation_text(const ForecastEvaluation& e, const PublishedModel& model) {
    std::string out;
    // Held-out positions follow the estimation values and count from zero: with n = 100 and 10
    // held out, the header names positions 100 to 109.
    const int n = model.n();
    out += format("Forecast evaluation (one-step forecasts of the %d held-out values, observations %s to %s, each "
                  "from the values before it)\n",
                  e.held_out, observation_text(model.dates, static_cast<std::size_t>(n)).c_str(),
                  observation_text(model.dates, static_cast<std::size_t>(n + e.held_out - 1)).c_str());
    // The separator depends on the text built so far, so the first threshold gets none: 1.5 and
    // 2.25 give "1.5, 2.25". A model without thresholds leaves the text empty, which the next line
    // reads as one regime.
    std::string thresholds;
    for (const double r : model.thresholds) thresholds += (thresholds.empty() ? "" : ", ") + shortest(r);
    out += "  threshold model: " + (thresholds.empty() ? std::string("one regime") : "thresholds " + thresholds) +
           ", delay and constant option kept; the order (AIC) and coefficients refitted by the same least squares\n"
           "    on the values before each origin (an expanding window; outer bounds the window's extremes of z)\n";
    // Placed ahead of the figures it qualifies. The JSON carries the same fact as
    // "held_out_chose_thresholds".
    if (e.held_out_chose_thresholds)
        out += "  note: the search scored the thresholds by the MSE of these held-out values (fitness by MSE), so the\n"
               "    comparison is not out of sample for the threshold model\n";
    out += format("  linear model: AR(p) with a constant, p chosen by AIC over 1 to %d on the same rows at each origin\n",
                  model.fit_input.p_max);
    // The widths have to match the rows below: 12 for the label and for each value, 5 for each
    // order.
    out += format("  %-12s %12s %12s %5s %12s %5s\n", "observation", "actual", "threshold", "order", "linear", "order");
    // Collected apart and appended after the loop, so that the reasons do not break up the table.
    std::string failures;
    for (const EvaluationStep& s : e.steps) {
        const std::string when = observation_text(model.dates, static_cast<std::size_t>(s.origin));
        // A missing forecast is a dash padded to the width of a number, which keeps the later
        // columns in place.
        const auto cell = [](const std::optional<double>& v) { return v ? table_number(*v) : format("%12s", "-"); };
        // Orders start at 1, so zero or less stands for a fit without an order and prints as a
        // dash.
        const auto order = [](int p) { return p > 0 ? format("%5d", p) : format("%5s", "-"); };
        out += format("  %-12s %s %s %s %s %s\n", when.c_str(), table_number(s.actual).c_str(),
                      cell(s.threshold_forecast).c_str(), order(s.threshold_order).c_str(),
                      cell(s.linear_forecast).c_str(), order(s.linear_order).c_str());
        if (!s.threshold_forecast)
            failures += format("  %s: no threshold fit (%s)\n", when.c_str(), rejection_reason(s.threshold_rejection));
        if (!s.linear_forecast) failures += format("  %s: no linear fit (%s)\n", when.c_str(), kLinearFailure);
    }
    out += failures;
    // The rows of the finished origins are already in the text. Returning here leaves out the
    // accuracies, the test and the verdict, which would rest on part of the origins.
    if (e.cancelled) {
        out += format("  stopped after %d of %d origins: no comparison\n", static_cast<int>(e.steps.size()),
                      e.held_out);
        return out;
    }
    // Says that the averages rest on fewer origins than the table has rows: with 10 held out and
    // one failed linear fit, 9 are compared.
    if (e.compared < e.held_out)
        out += format("  compared on the %d origins where both models forecast\n", e.compared);
    if (e.threshold && e.linear) {
        out += format("  %-12s %12s %12s\n", "", "MSE", "MAE");
        out += format("  %-12s %s %s\n", "threshold", table_number(e.threshold->mse).c_str(),
                      table_number(e.threshold->mae).c_str());
        out += format("  %-12s %s %s\n", "linear", table_number(e.linear->mse).c_str(),
                      table_number(e.linear->mae).c_str());
    }
    if (e.test) {
        const DieboldMariano& t = *e.test;
        out += format("  Diebold-Mariano test of equal squared-error loss (horizon 1, %d forecasts): DM %.6g, "
                      "Harvey-Leybourne-Newbold corrected %.6g, p-value %.4g (Student's t, %d degrees of freedom)\n",
                      t.count, t.statistic, t.corrected, t.p_value, t.degrees_of_freedom);
    } else {
        out += format("  no Diebold-Mariano test: %s\n", absence_reason(e.test_absence));
    }
    // Significance is added only when there is a test, and a p-value of exactly 0.05 counts as
    // significant, while 0.051 prints "not significant". The doubled percent sign comes out of
    // format as one.
    if (const char* better = better_forecaster(e)) {
        // Copied into a std::string so that == compares the text; on the bare pointer it would
        // compare addresses.
        const std::string word = better;
        if (word == "equal")
            out += "  both models forecast with the same MSE\n";
        else
            out += "  the " + word + " model forecast better (lower MSE)" +
                   (e.test ? format("; the difference is %ssignificant at the 5 %% level",
                                    e.test->p_value <= 0.05 ? "" : "not ")
                           : std::string()) +
                   "\n";
    }
    return out;
}

}  // namespace gorva
