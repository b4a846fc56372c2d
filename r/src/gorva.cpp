// The R package's compiled part: the arguments of gorva_analyse() as a request, the analysis run,
// and the analysis handed back as gorva-batch's JSON and text (R turns the JSON into lists), with
// what the plots need of the model. Errors become R errors with the engine's texts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/analysis.hpp"
#include "base/error.hpp"
#include "base/setting_values.hpp"
#include "model/forecast.hpp"
#include "model/threshold_bootstrap.hpp"
#include "run/regime_tests.hpp"

#include <Rcpp.h>

namespace {

// Ctrl-C in R as the analysis's stop request. R may only be asked from its own thread, and not
// too often; other threads see the last answer.
class InterruptObserver final : public gorva::Observer {
public:
    bool stop_requested() override {
        if (interrupted_ || std::this_thread::get_id() != main_) return interrupted_;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return false;
        last_ = now;
        try {
            Rcpp::checkUserInterrupt();
        } catch (const Rcpp::internal::InterruptedException&) {
            interrupted_ = true;
        }
        return interrupted_;
    }
    bool interrupted() const { return interrupted_; }

private:
    std::thread::id main_ = std::this_thread::get_id();
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool interrupted_ = false;
};

std::optional<std::int64_t> seed_of(const Rcpp::Nullable<Rcpp::CharacterVector>& text, const char* name) {
    if (text.isNull()) return std::nullopt;
    const std::string s = Rcpp::as<std::string>(Rcpp::CharacterVector(text.get())[0]);
    long long v = 0;
    switch (gorva::parse_integer(s, v)) {
        case gorva::ParsedNumber::Ok: return v;
        case gorva::ParsedNumber::OutOfRange:
            throw gorva::Error(gorva::ErrorKind::BadSetting, std::string(name) + ": \"" + s + "\" is out of range");
        case gorva::ParsedNumber::NotANumber: break;
    }
    throw gorva::Error(gorva::ErrorKind::BadSetting, std::string(name) + ": \"" + s + "\" is not an integer");
}

// A count within lo..hi, refused with gorva-batch's wording.
int count_of(const char* name, int value, int lo, int hi) {
    if (value < lo || value > hi)
        throw gorva::Error(gorva::ErrorKind::BadSetting, std::string(name) + ": " + std::to_string(value) +
                                                            " is outside the allowed range " + std::to_string(lo) +
                                                            " to " + std::to_string(hi));
    return value;
}

Rcpp::NumericVector optional_values(const gorva::PublishedModel& m, auto value) {
    Rcpp::NumericVector out(m.n());
    for (int t = 0; t < m.n(); ++t) {
        const auto v = value(t);
        out[t] = v ? static_cast<double>(*v) : NA_REAL;
    }
    return out;
}

Rcpp::List analyse_native(const Rcpp::Nullable<Rcpp::NumericVector>& x, const Rcpp::CharacterVector& names,
                          const Rcpp::CharacterVector& texts, const Rcpp::Nullable<Rcpp::CharacterVector>& seed,
                          const Rcpp::Nullable<Rcpp::NumericVector>& threshold_values,
                          const Rcpp::CharacterVector& dates, bool whole_series, bool standard_errors, int forecast,
                          int forecast_paths, const Rcpp::Nullable<Rcpp::CharacterVector>& forecast_seed, int linearity_test,
                          int select_delay, const Rcpp::IntegerVector& statistics) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (R_xlen_t i = 0; i < names.size(); ++i)
        pairs.emplace_back(Rcpp::as<std::string>(names[i]), Rcpp::as<std::string>(texts[i]));
    gorva::Request request;
    request.settings = gorva::settings_from_pairs(pairs);
    request.seed = seed_of(seed, "seed");
    request.replace_result_files = false;
    if (x.isNotNull()) {
        const Rcpp::NumericVector v(x.get());
        request.input.values = std::vector<double>(v.begin(), v.end());
        if (threshold_values.isNotNull()) {
            const Rcpp::NumericVector w(threshold_values.get());
            request.input.threshold_values.assign(w.begin(), w.end());
        }
        for (R_xlen_t i = 0; i < dates.size(); ++i) request.input.dates.push_back(Rcpp::as<std::string>(dates[i]));
        request.input.whole_series = whole_series;
    } else if (threshold_values.isNotNull()) {
        throw gorva::Error(gorva::ErrorKind::BadSetting, "threshold_values: read from the course file");
    }
    request.standard_errors = standard_errors;
    if (forecast != 0) {
        request.forecast_horizon = count_of("forecast", forecast, 1, gorva::kMaxForecastHorizon);
        request.forecast_paths = count_of("forecast_paths", forecast_paths, 1, 1000000);
    }
    request.statistics_seed = seed_of(forecast_seed, "forecast_seed");
    if (linearity_test != 0) request.linearity_replications = count_of("linearity_test", linearity_test, 1, 100000);
    request.select_delay_up_to = count_of("select_delay", select_delay, 0, 10);
    // The model-choice statistics, in the order .run passes them: robust, model_selection,
    // regime_tests, select_regimes, threshold_bootstrap, evaluate.
    if (statistics.size() != 6) throw gorva::Error(gorva::ErrorKind::BadSetting, "statistics: six values expected");
    request.robust = statistics[0] != 0;
    request.model_selection = statistics[1] != 0;
    if (statistics[2] != 0) request.regime_test_replications = count_of("regime_tests", statistics[2], 1, 100000);
    if (statistics[3] != 0) {
        if (request.select_delay_up_to != 0)
            throw gorva::Error(gorva::ErrorKind::BadSetting, "select_regimes and select_delay cannot be combined");
        request.select_regimes_replications =
            request.regime_test_replications.value_or(gorva::kDefaultRegimeTestReplications);
    }
    if (statistics[4] != 0)
        request.threshold_bootstrap_replications =
            count_of("threshold_bootstrap", statistics[4], gorva::kMinThresholdBootstrapReplications,
                     gorva::kMaxThresholdBootstrapReplications);
    request.evaluate = statistics[5] != 0;

    InterruptObserver observer;
    const gorva::Analysis a = gorva::analyse(request, observer);
    // R's own interrupt, raised again once the analysis has stopped.
    if (observer.interrupted()) throw Rcpp::internal::InterruptedException();
    if (!a.report.model) {
        const auto& messages = a.report.messages;
        throw gorva::RunError(messages.empty() ? "No model was published." : messages.front());
    }
    const gorva::PublishedModel& m = *a.report.model;
    return Rcpp::List::create(
        Rcpp::Named("json") = gorva::analysis_json(a), Rcpp::Named("text") = gorva::analysis_text(a),
        Rcpp::Named("series") = Rcpp::NumericVector(m.series.begin(), m.series.begin() + m.n()),
        Rcpp::Named("regime") = optional_values(m, [&m](int t) { return m.regime(t); }),
        Rcpp::Named("threshold_value") = optional_values(m, [&m](int t) { return m.threshold_value(t); }));
}

}  // namespace

// [[Rcpp::export(.gorva_analyse)]]
Rcpp::List gorva_analyse_native(Rcpp::Nullable<Rcpp::NumericVector> x, Rcpp::CharacterVector names,
                                Rcpp::CharacterVector texts, Rcpp::Nullable<Rcpp::CharacterVector> seed,
                                Rcpp::Nullable<Rcpp::NumericVector> threshold_values, Rcpp::CharacterVector dates,
                                bool whole_series, bool standard_errors, int forecast, int forecast_paths,
                                Rcpp::Nullable<Rcpp::CharacterVector> forecast_seed, int linearity_test, int select_delay,
                                Rcpp::IntegerVector statistics) {
    std::string error;
    try {
        return analyse_native(x, names, texts, seed, threshold_values, dates, whole_series, standard_errors,
                              forecast, forecast_paths, forecast_seed, linearity_test, select_delay, statistics);
    } catch (const Rcpp::internal::InterruptedException&) {
        throw;
    } catch (...) {
        gorva::ErrorReport e = gorva::describe_current_error();
        while (!e.text.empty() && e.text.back() == '\n') e.text.pop_back();
        error = e.kind == gorva::ErrorKind::Internal ? "internal error: " + e.text : e.text;
    }
    Rcpp::stop(error);
}
