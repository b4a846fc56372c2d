#include "ui/statistic_task.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <thread>

namespace gorva::ui {

// The thread writes only the atomics and, once, the delivery; the window reads them from a timer.
struct StatisticTask::Job {
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> finished{false};
    Delivery delivery;  // written before `finished` is set
    std::thread thread;

    ~Job() {
        cancel = true;
        if (thread.joinable()) thread.join();
    }
};

StatisticTask::StatisticTask(QWidget* parent, const QString& button_text, const QString& progress_format,
                             const QString& cancel_text)
    : QObject(parent) {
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
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (job_) job_->cancel = true;  // the next step ends the work; the timer cleans up
    });
    poll_ = new QTimer(this);
    poll_->setInterval(50);
    connect(poll_, &QTimer::timeout, this, &StatisticTask::poll);
    set_running_look(false);
}

StatisticTask::~StatisticTask() = default;  // the job's destructor cancels and joins

void StatisticTask::start(int total, Work work) {
    if (job_) return;
    set_status({});
    auto job = std::make_unique<Job>();
    job->total = total;
    Job* j = job.get();
    job->thread = std::thread([j, work = std::move(work)] {
        j->delivery = work([j](int done, int total) {
            j->done = done;
            j->total = total;
            return !j->cancel.load();
        });
        j->finished = true;
    });
    job_ = std::move(job);
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(0);
    set_running_look(true);
    poll_->start();
}

void StatisticTask::stop() {
    if (!job_) return;
    job_.reset();  // cancels and joins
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
    progress_->setMaximum(std::max(1, job_->total.load()));
    progress_->setValue(job_->done.load());
    if (!job_->finished) return;
    job_->thread.join();
    const Delivery delivery = std::move(job_->delivery);
    const bool cancel_pressed = job_->cancel.load();
    job_.reset();
    poll_->stop();
    set_running_look(false);
    if (delivery) delivery(cancel_pressed);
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

}  // namespace gorva::ui
