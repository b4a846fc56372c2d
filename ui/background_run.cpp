/*
 * Runs a job on a worker thread and hands its results to handlers on the thread that created
 * relay_, which must run an event loop. Calls are queued in order, so finished arrives after the
 * refreshes posted before it. Only a plain message makes the worker wait.
 */
#include "ui/background_run.hpp"

#include <QMetaObject>
#include <QObject>

#include "base/error.hpp"

namespace gorva::ui {

// The toolkit the run sees on the worker thread.
class BackgroundRun::WorkerToolkit final : public Toolkit {
public:
    explicit WorkerToolkit(BackgroundRun& owner) : owner_(owner) {}
    void refresh(const ResultTexts& texts) override {
        // Captures a copy of the texts, because the worker goes on before the call is delivered.
        owner_.post([this, texts] { owner_.handlers_.refresh(texts); });
    }
    void message(std::string_view text) override {
        owner_.show_message(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    void progress(int generation, int last) override {
        owner_.post([this, generation, last] { owner_.handlers_.progress(generation, last); });
    }
    bool stop_requested() override { return owner_.stop_; }

private:
    BackgroundRun& owner_;
};

BackgroundRun::BackgroundRun(Handlers handlers)
    : handlers_(std::move(handlers)), relay_(std::make_unique<QObject>()),
      toolkit_(std::make_unique<WorkerToolkit>(*this)) {}

// The flag is set under the mutex so that a waiting message cannot miss the wake-up. The join
// comes before relay_ is destroyed, since the worker may still post to it.
BackgroundRun::~BackgroundRun() {
    stop_ = true;
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    answered_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundRun::post(std::function<void()> call) {
    QMetaObject::invokeMethod(relay_.get(), std::move(call), Qt::QueuedConnection);
}

void BackgroundRun::show_message(const QString& text) {
    std::unique_lock lock(mutex_);
    if (abandoned_) return;
    answered_ = false;
    post([this, text] {
        handlers_.message(text);
        {
            const std::lock_guard done(mutex_);
            answered_ = true;
        }
        answered_cv_.notify_all();
    });
    // Waiting releases the mutex, which the queued call needs to set answered_.
    answered_cv_.wait(lock, [this] { return answered_ || abandoned_; });
}

void BackgroundRun::start(std::function<RunOutcome(Context&)> run, Context& ctx) {
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    stop_ = false;
    ctx.toolkit = toolkit_.get();
    thread_ = std::thread([this, run = std::move(run), &ctx] {
        Finished result;
        try {
            // An exception leaving the thread function would end the program, so it is turned into
            // a report.
            result.outcome = run(ctx);
        } catch (...) {
            result.error = describe_current_error();
        }
        post([this, result] {
            // Joined before running_ is cleared, so the finished handler can start another run:
            // assigning to a joinable thread would terminate the program.
            if (thread_.joinable()) thread_.join();
            running_ = false;
            handlers_.finished(result);
        });
    });
}

}  // namespace gorva::ui
