/*
 * Carries each statistic from request to held report: start() empties the row's old result and
 * gives the task a copy of the model, and the delivery that comes back ends in finish(), which
 * lets the row move the outcome into held_. kept_ runs alongside, false only while a result taken
 * by finish() has not been exported, and unexported() reads both.
 */
#include "ui/held_analysis.hpp"

#include <utility>
#include <vector>

namespace gorva::ui {

void HeldAnalysis::set_task(StatisticKind kind, StatisticTask* task) {
    tasks_[kind] = task;
    // A cancelled result that keeps nothing is not waited for.
    if (const char* text = statistic_row(kind).cancelled)
        task->cancelled = [this, kind, task, text] {
            task->set_status(QString::fromUtf8(text));
            if (changed) changed(kind, false);
        };
}

StatisticTask* HeldAnalysis::task(StatisticKind kind) const {
    const auto it = tasks_.find(kind);
    return it == tasks_.end() ? nullptr : it->second;
}

void HeldAnalysis::set_model(const PublishedModel& model, std::uint64_t seed, bool robust) {
    // A result belongs to the model it was computed for; a computation still going on is left to
    // end on its own, so that a new model never waits for it.
    for (auto& [kind, task] : tasks_) {
        task->abandon();
        task->set_status({});
    }
    // A kind without an entry counts as having nothing to lose, so unexported() starts empty for
    // the new model.
    kept_.clear();
    held_ = RunReport{};
    held_.model = with_inference(model, /*intervals=*/true, robust);
    // Threshold bootstrap intervals sit in the model rather than in the statistics, so the fresh
    // report alone would not rule out ones that came in with `model`.
    held_.model->inference.threshold_bootstrap.reset();
    held_.statistics.seed = seed;
}

void HeldAnalysis::set_robust(bool robust) {
    if (!held_.model) return;
    // Only the robust part of the recomputed inference is copied over, which leaves the held
    // intervals and any threshold bootstrap as they are.
    if (robust)
        held_.model->inference.robust = with_inference(*held_.model, false, true).inference.robust;
    else
        held_.model->inference.robust.reset();
}

void HeldAnalysis::start(StatisticKind kind, const StatisticAsk& ask) {
    StatisticTask* t = task(kind);
    if (!held_.model || !t || t->running()) return;
    const StatisticRow& row = statistic_row(kind);
    // A new computation replaces the result shown; cancelled, it leaves none.
    row.drop(held_);
    // The old result is already dropped, so nothing is left to export until finish() sets this to
    // false.
    kept_[kind] = true;
    if (changed) changed(kind, false);
    Request request;
    row.ask(request, ask);
    // Model, seed, request and compute function are captured by value, so set_model() can replace
    // held_ while the worker is still computing.
    t->start(row.steps(*held_.model, ask), [this, &row, request, model = *held_.model, drawn_from = seed(),
                                            work = compute](StatisticTask::Control& control) {
        Analysis computed = work(
            model, request, drawn_from,
            [&control](Stage stage, int done, int total) { control.report(static_cast<int>(stage), done, total); },
            [&control] { return control.cancelled(); });
        return StatisticTask::Delivery(
            [this, &row, computed = std::move(computed)](bool cancel_pressed) mutable {
                finish(row, computed, cancel_pressed);
            });
    });
}

void HeldAnalysis::finish(const StatisticRow& row, Analysis& computed, bool cancel_pressed) {
    const Taken taken = row.take(computed, held_, cancel_pressed);
    // Without a result the flag stays true from start(), while the status text is shown either
    // way.
    if (taken.result) kept_[row.kind] = false;
    if (StatisticTask* t = task(row.kind)) t->set_status(QString::fromStdString(taken.status));
    if (changed) changed(row.kind, taken.result);
}

QString HeldAnalysis::text() const { return QString::fromStdString(statistics_report(held_)); }

// A result is listed only if it is present and its flag is false: a finished forecast gives "a
// forecast", and after exported(Forecast) the flag is true and the entry goes, though the forecast
// stays held.
QStringList HeldAnalysis::unexported() const {
    const auto lost = [this](StatisticKind kind) {
        const auto it = kept_.find(kind);
        return it != kept_.end() && !it->second;
    };
    const Statistics& st = held_.statistics;
    QStringList out;
    if (st.forecast && lost(StatisticKind::Forecast)) out << QStringLiteral("a forecast");
    if (st.linearity && lost(StatisticKind::Linearity)) out << QStringLiteral("a linearity test result");
    if (held_.model && held_.model->inference.threshold_bootstrap && lost(StatisticKind::ThresholdBootstrap))
        out << QStringLiteral("bootstrap intervals of the thresholds");
    if (st.forecast_evaluation && lost(StatisticKind::Evaluation)) out << QStringLiteral("a forecast comparison");
    if (st.model_selection && lost(StatisticKind::RegimeTestsAndSelection))
        out << QStringLiteral("a model-selection table");
    return out;
}

void HeldAnalysis::exported_all() {
    for (auto& [kind, kept] : kept_) kept = true;
}

bool HeldAnalysis::stop_all(std::chrono::milliseconds limit) {
    std::vector<StatisticTask*> running;
    for (const auto& [kind, t] : tasks_) running.push_back(t);
    return stop_tasks(running, limit);
}

}  // namespace gorva::ui
