/*
 * Runs the estimation once for each candidate delay on a common set of rows, keeps the fittest,
 * and then estimates the chosen delay again on its own rows. The wrapper toolkit passes messages,
 * progress and stop requests through and remembers a stop, which decides both whether further
 * delays are tried and whether the final run takes place.
 */
#include "run/delay_selection.hpp"

#include <algorithm>

namespace gorva {

namespace {

// Passes messages, progress and stop requests on; the texts of a delay's run stay its own.
class ForwardingToolkit final : public Toolkit {
public:
    explicit ForwardingToolkit(Toolkit* to) : to_(to) {}
    void refresh(const ResultTexts&) override {}
    void message(std::string_view text) override {
        if (to_) to_->message(text);
    }
    void progress(int done, int last) override {
        if (to_) to_->progress(done, last);
    }
    bool stop_requested() override {
        // Once true the answer stays true and the front end is not asked again, so select_delay
        // can still see after a run that it was stopped.
        stopped_ = stopped_ || (to_ && to_->stop_requested());
        return stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    Toolkit* to_;
    bool stopped_ = false;
};

}  // namespace

namespace {

Settings with_delay(Settings s, int d) {
    s.apply_first_run_rule();
    s.model_set = std::max(s.model_set, 1);  // so that the plan keeps the delay set here
    s.ga_set = std::max(s.ga_set, 1);
    s.model.delay = d;
    return s;
}

}  // namespace

int common_first_row(const Settings& settings, int up_to) {
    // first_t grows with the delay: the largest delay's is every delay's.
    return resolve(with_delay(settings, up_to)).fit.first_t;
}

DelaySelection select_delay(const Settings& settings, const std::filesystem::path& work_dir, bool plain,
                            const std::vector<double>& values, std::int64_t clock_reading, int up_to,
                            Toolkit* toolkit, std::span<const double> external, bool refine) {
    DelaySelection out;
    ForwardingToolkit forward(toolkit);
    const int first = common_first_row(settings, up_to);
    bool have_best = false;
    int chosen = 0;
    for (int d = 1; d <= up_to && !forward.stopped(); ++d) {
        RunPlan plan = resolve(with_delay(settings, d), work_dir, plain);
        // Both the fit and the assessment must start at the common row. With n = 100 and first =
        // 4, every delay is judged on 96 rows.
        plan.fit.first_t = first;
        plan.assess.t0 = first;
        ResultTexts texts;
        plan.refine = refine;
        Estimate e = estimate(plan, values, clock_reading, texts, &forward, external);
        out.delays.push_back({d, e.outcome.fitness, first, plan.n - first});
        // The strict comparison keeps the lower delay on a tie; the first run is taken whatever
        // its fitness, so `best` is filled even when no model was found.
        if (!have_best || e.outcome.fitness > out.best.outcome.fitness) {
            out.best = std::move(e);
            out.texts = std::move(texts);
            chosen = d;
            have_best = true;
        }
    }
    if (have_best && !forward.stopped()) {
        ResultTexts texts;
        RunPlan plan = resolve(with_delay(settings, chosen), work_dir, plain);
        plan.refine = refine;
        out.best = estimate(plan, values, clock_reading, texts, &forward, external);
        out.texts = std::move(texts);
        out.refitted = true;
    }
    return out;
}

}  // namespace gorva
