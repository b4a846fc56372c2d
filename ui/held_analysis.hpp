#pragma once

// What the charts window holds beyond its charts: the model shown with the statistics computed for
// it (a report as gorva-batch's), one worker task per statistic row computing them, and whether
// each result has left the window (saved, copied, exported). It drives every row the same way and
// tells the window when a result came or went; the window draws.

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "model/published.hpp"
#include "report/run_report.hpp"
#include "ui/statistic_task.hpp"
#include "ui/window_statistics.hpp"

namespace gorva::ui {

class HeldAnalysis final : public QObject {
public:
    explicit HeldAnalysis(QObject* parent) : QObject(parent) {}

    // The task that computes `kind`; its widgets belong to the page that shows them.
    void set_task(StatisticKind kind, StatisticTask* task);
    StatisticTask* task(StatisticKind kind) const;

    // Shows `model` from now on (with its profile intervals, and HC3 standard errors when
    // `robust`); the statistics of the model before are dropped and their tasks abandoned.
    void set_model(const PublishedModel& model, std::uint64_t seed, bool robust);
    // HC3 standard errors in the held model, or none.
    void set_robust(bool robust);
    const std::optional<PublishedModel>& model() const { return held_.model; }
    const RunReport& held() const { return held_; }
    std::uint64_t seed() const { return held_.statistics.seed; }

    // Starts computing `kind` for the model shown with what the fields ask; the row's result
    // before is dropped. Nothing while it runs or without a model.
    void start(StatisticKind kind, const StatisticAsk& ask);
    // The statistics as gorva-batch writes them.
    QString text() const;

    // What was computed here and has not left the window ("a forecast", ...).
    QStringList unexported() const;
    void exported(StatisticKind kind) { kept_[kind] = true; }
    void exported_all();

    // Cancels every task and waits at most `limit`; those still running are abandoned. True when
    // every one ended in time.
    bool stop_all(std::chrono::milliseconds limit);

    // Told on the window's thread when a row's result came (true) or went (false).
    std::function<void(StatisticKind, bool result)> changed;
    // How a row is computed (the analysis; tests inject slow or failing work). Called on the
    // worker thread with a copy of the model.
    using Compute = std::function<Analysis(const PublishedModel&, const Request&, std::uint64_t seed,
                                           const std::function<void(Stage, int, int)>& progress,
                                           const std::function<bool()>& stop)>;
    Compute compute = compute_statistics;

private:
    void finish(const StatisticRow& row, Analysis& computed, bool cancel_pressed);

    RunReport held_;
    std::map<StatisticKind, StatisticTask*> tasks_;
    std::map<StatisticKind, bool> kept_;
};

}  // namespace gorva::ui
