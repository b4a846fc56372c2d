#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/context.hpp"

namespace gorva::test {

// A context with the opening values and the given sample size; sample_start is 0, so the first
// fit raises it to max_ar_order.
inline Context make_context(int n, int n_predictions = 0) {
    Context ctx;
    ctx.settings.model = model_opening_values();
    ctx.settings.ga = ga_opening_values();
    ctx.settings.model_set = ctx.settings.ga_set = 1;
    ctx.settings.model.n_observations = n;
    ctx.settings.model.n_predictions = n_predictions;
    return ctx;
}

// A toolkit that records what the core asked of it.
class RecordingToolkit final : public Toolkit {
public:
    void refresh(const ResultTexts& texts) override { refreshes.push_back(texts); }
    void message(std::string_view text) override { messages.emplace_back(text); }
    void progress(int generation, int last) override { generations.push_back({generation, last}); }
    // Asks the search to stop once generation `stop_after` has been scored (-1: never).
    bool stop_requested() override {
        return stop_after >= 0 && !generations.empty() && generations.back().first >= stop_after;
    }
    int stop_after = -1;

    std::vector<ResultTexts> refreshes;
    std::vector<std::string> messages;
    std::vector<std::pair<int, int>> generations;
};

// Deterministic noise in (-0.5, 0.5), independent of the program's generator.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 11) / 9007199254740992.0 - 0.5;
    }

private:
    std::uint64_t state_;
};

// A two-regime threshold autoregression of order 1 (delay 1, threshold 0).
inline std::vector<double> two_regime_series(int length, std::uint64_t seed) {
    Noise noise(seed);
    std::vector<double> x{0.1};
    while (static_cast<int>(x.size()) < length) {
        const double prev = x.back();
        x.push_back((prev <= 0.0 ? 0.6 : -0.5) * prev + 0.2 * (prev > 0.0) + noise.next());
    }
    return x;
}

}  // namespace gorva::test
