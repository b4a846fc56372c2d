// The R package's compiled part: the settings and options of gorva_analyse() as a request, the
// analysis run, and the analysis handed back as gorva-batch's JSON and text (R turns the JSON into
// lists), with what the plots need of the model. Errors become R errors with the engine's texts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/analysis.hpp"
#include "base/error.hpp"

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

// (name, text) pairs from two character vectors of the same length.
gorva::NamedValues pairs_of(const Rcpp::CharacterVector& names, const Rcpp::CharacterVector& texts) {
    gorva::NamedValues pairs;
    for (R_xlen_t i = 0; i < names.size() && i < texts.size(); ++i)
        pairs.emplace_back(Rcpp::as<std::string>(names[i]), Rcpp::as<std::string>(texts[i]));
    return pairs;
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
                          const Rcpp::CharacterVector& texts, const Rcpp::CharacterVector& option_names,
                          const Rcpp::CharacterVector& option_texts,
                          const Rcpp::Nullable<Rcpp::NumericVector>& threshold_values,
                          const Rcpp::CharacterVector& dates, bool whole_series) {
    gorva::Request request = gorva::build_request(pairs_of(names, texts), pairs_of(option_names, option_texts));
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
                                Rcpp::CharacterVector texts, Rcpp::CharacterVector option_names,
                                Rcpp::CharacterVector option_texts, Rcpp::Nullable<Rcpp::NumericVector> threshold_values,
                                Rcpp::CharacterVector dates, bool whole_series) {
    std::string error;
    try {
        return analyse_native(x, names, texts, option_names, option_texts, threshold_values, dates, whole_series);
    } catch (const Rcpp::internal::InterruptedException&) {
        throw;
    } catch (...) {
        gorva::ErrorReport e = gorva::describe_current_error();
        while (!e.text.empty() && e.text.back() == '\n') e.text.pop_back();
        error = e.kind == gorva::ErrorKind::Internal ? "internal error: " + e.text : e.text;
    }
    Rcpp::stop(error);
}

// [[Rcpp::export(.gorva_options)]]
Rcpp::CharacterVector gorva_options_native() {
    const auto options = gorva::binding_options(gorva::Binding::R);
    Rcpp::CharacterVector kinds(options.size()), names(options.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
        names[static_cast<R_xlen_t>(i)] = options[i].first;
        kinds[static_cast<R_xlen_t>(i)] = options[i].second;
    }
    kinds.attr("names") = names;
    return kinds;
}
