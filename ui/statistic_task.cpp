#include "ui/statistic_task.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.hpp"

namespace gorva::ui {

// The thread writes only the atomics and, once, the delivery or the failure; the window reads
// them from a timer. The thread holds the job too, so an abandoned job lives until its work ends.
struct StatisticTask::Job final : StatisticTask::Control {
    std::atomic<bool> cancel{false};
    std::atomic<int> stage{-1};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> finished{false};
    Delivery delivery;                   // written before `finished` is set
    std::optional<std::string> failure;  // likewise: what the work threw
    std::thread thread;

    void report(int s, int d, int t) override {
        stage = s;
        done = d;
        total = t;
    }
    bool cancelled() const override { return cancel.load(); }
};

namespace {

// What a work that threw says in the window.
std::string failure_text() {
    const ErrorReport e = describe_current_error();
    if (e.kind == ErrorKind::OutOfMemory)
        return "Out of memory: the statistic could not be computed (" + e.text + "); the model is kept.";
    return e.text + " (the model is kept)";
}

}  // namespace

StatisticTask::StatisticTask(QWidget* parent, const QString& button_text, const QString& progress_format,
                             const QString& cancel_text)
    : QObject(parent), format_(progress_format) {
    button_ = new QPushButton(button_text, parent);
    progress_ = new QProgressBar(parent);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setMinimumWidth(180);
    progress_->setFormat(progress_format);
    cancel_ = new QPushButton(cancel_text, parent);
    status_ = new QLabel(parent);
    status_->setWordWrap(true);  // a long message takes lines, not the row's width
    status_->setVisible(false);
    connect(cancel_, &QPushButton::clicked, this, &StatisticTask::press_cancel);
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, &StatisticTask::poll);
    set_running_look(false);
}

StatisticTask::~StatisticTask() {
    if (!job_) return;
    job_->cancel = true;
    if (job_->thread.joinable()) job_->thread.join();
}

void StatisticTask::start(int total, Work work) {
    if (job_) return;
    set_status({});
    auto job = std::make_shared<Job>();
    job->total = total;
    // The thread keeps its own reference: an abandoned (detached) job ends with its thread.
    job->thread = std::thread([job, work = std::move(work)]() mutable {
        try {
            job->delivery = work(*job);
        } catch (...) {
            try {
                job->failure = failure_text();
            } catch (...) {
                job->failure = "Out of memory (the model is kept).";
            }
        }
        job->finished = true;
    });
    job_ = std::move(job);
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(0);
    progress_->setFormat(format_);
    set_running_look(true);
    poll_->start();
}

void StatisticTask::stop() {
    if (!job_) return;
    job_->cancel = true;
    if (job_->thread.joinable()) job_->thread.join();
    job_.reset();
    poll_->stop();
    set_running_look(false);
}

void StatisticTask::cancel() {
    if (job_) job_->cancel = true;
}

void StatisticTask::press_cancel() {
    if (!job_) return;
    job_->cancel = true;  // the next look at it ends the work; the timer cleans up
    if (!cancelled) return;
    abandon();
    cancelled();
}

bool StatisticTask::ended() const { return !job_ || job_->finished.load(); }

void StatisticTask::abandon() {
    if (!job_) return;
    job_->cancel = true;
    if (job_->finished) {
        stop();
        return;
    }
    job_->thread.detach();  // the thread's own reference keeps the job until the work ends
    job_.reset();
    poll_->stop();
    set_running_look(false);
}

void StatisticTask::set_status(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void StatisticTask::poll() {
    if (!job_) {
        poll_->stop();
        return;
    }
    const int stage = job_->stage.load();
    const QString format = stage_format ? stage_format(stage) : format_;
    if (format.isEmpty()) {
        progress_->setRange(0, 0);  // no count to show
    } else {
        progress_->setFormat(format);
        progress_->setMaximum(std::max(1, job_->total.load()));
        progress_->setValue(job_->done.load());
    }
    if (!job_->finished) return;
    job_->thread.join();
    const Delivery delivery = std::move(job_->delivery);
    const std::optional<std::string> failure = std::move(job_->failure);
    const bool cancel_pressed = job_->cancel.load();
    job_.reset();
    poll_->stop();
    set_running_look(false);
    if (failure) {
        set_status(QString::fromStdString(*failure));
        if (failed) failed(QString::fromStdString(*failure));
    } else if (delivery) {
        delivery(cancel_pressed);
    }
}

// While the work runs, the progress bar and Cancel stand in the button's place (the row stays as
// narrow as it was, for a small screen); the focus goes along.
void StatisticTask::set_running_look(bool running) {
    const bool focus = (running ? button_ : cancel_)->hasFocus();
    cancel_->setEnabled(running);
    progress_->setVisible(running);
    cancel_->setVisible(running);
    if (running && focus) cancel_->setFocus(Qt::OtherFocusReason);
    button_->setEnabled(!running);
    button_->setVisible(!running);
    if (!running && focus) button_->setFocus(Qt::OtherFocusReason);
    if (running_changed) running_changed(running);
}

bool stop_tasks(std::span<StatisticTask* const> tasks, std::chrono::milliseconds limit) {
    for (StatisticTask* t : tasks) t->cancel();
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto all_ended = [&] { return std::all_of(tasks.begin(), tasks.end(), [](StatisticTask* t) { return t->ended(); }); };
    while (!all_ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool in_time = all_ended();
    for (StatisticTask* t : tasks) t->abandon();
    return in_time;
}

}  // namespace gorva::ui
