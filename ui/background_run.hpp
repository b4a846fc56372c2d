#pragma once

// The estimation run on a worker thread. The run's refreshes, progress and plain messages reach
// the window's thread as queued calls, so the window repaints and answers while a search goes
// on; a plain message blocks the run until the window's handler returns (the box is closed).
// A stop request ends a search after the generation being scored.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.hpp"
#include "run/context.hpp"
#include "run/estimation.hpp"

class QObject;

namespace gorva::ui {

class BackgroundRun {
public:
    struct Finished {
        std::optional<RunOutcome> outcome;  // none when the run ended with an error
        std::optional<ErrorReport> error;   // the error's kind and text
    };
    // Called on the window's thread.
    struct Handlers {
        std::function<void(const ResultTexts&)> refresh;
        std::function<void(int generation, int last)> progress;
        std::function<void(const QString&)> message;  // the run waits until it returns
        std::function<void(const Finished&)> finished;
    };

    explicit BackgroundRun(Handlers handlers);
    // Stops a run that still goes on and waits for it; a message it waits on is answered at once.
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // Starts `run` on `ctx`, which the caller leaves alone until `finished` has been called.
    void start(std::function<RunOutcome(Context&)> run, Context& ctx);
    void request_stop() { stop_ = true; }
    bool stop_requested() const { return stop_; }
    bool running() const { return running_; }

private:
    class WorkerToolkit;

    void post(std::function<void()> call);
    void show_message(const QString& text);

    Handlers handlers_;
    // Receives the queued calls; destroying it drops the calls not yet delivered.
    std::unique_ptr<QObject> relay_;
    std::unique_ptr<WorkerToolkit> toolkit_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool running_ = false;

    // A plain message waiting for its box to close.
    std::mutex mutex_;
    std::condition_variable answered_cv_;
    bool answered_ = false;
    bool abandoned_ = false;
};

}  // namespace gorva::ui
