#pragma once

// A statistic of the charts window computed on a worker thread: its start button, a progress bar,
// Cancel and a status line. The thread runs the work with a control that takes (stage, done,
// total) and tells whether Cancel was pressed; the window's thread follows it from a timer and,
// when it has ended, hands its result over. The work gets a copy of what it computes from, so the
// window stays live. What the work throws (an allocation failure, a refused value) comes back as a
// message; the window keeps what it showed. Destroying the task cancels the work and waits for its
// thread; `abandon` cancels without waiting, for a program that is ending.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <span>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace gorva::ui {

class StatisticTask final : public QObject {
public:
    // The work's side: progress of its stage (a number of the caller's), and Cancel.
    class Control {
    public:
        virtual void report(int stage, int done, int total) = 0;
        virtual bool cancelled() const = 0;

    protected:
        ~Control() = default;
    };
    // Called on the window's thread with whether Cancel was pressed; it shows the result.
    using Delivery = std::function<void(bool cancel_pressed)>;
    // Runs on the worker thread and returns what to do with its result on the window's thread.
    using Work = std::function<Delivery(Control&)>;

    // The widgets are made with `parent` as their parent; the caller lays them out.
    StatisticTask(QWidget* parent, const QString& button_text, const QString& progress_format,
                  const QString& cancel_text = QStringLiteral("&Cancel"));
    ~StatisticTask() override;
    StatisticTask(const StatisticTask&) = delete;
    StatisticTask& operator=(const StatisticTask&) = delete;

    QPushButton* button() const { return button_; }
    QProgressBar* progress() const { return progress_; }
    QPushButton* cancel_button() const { return cancel_; }
    QLabel* status() const { return status_; }
    bool running() const { return job_ != nullptr; }

    // Starts `work` (nothing when one runs), `total` steps expected.
    void start(int total, Work work);
    // Ends a running work without delivering its result and waits for its thread.
    void stop();
    // Asks a running work to end (Cancel also frees the task at once when `cancelled` is set).
    void cancel();
    // Whether the work's thread has ended (or none runs).
    bool ended() const;
    // Cancels a running work and leaves its thread to end on its own: nothing is delivered and
    // the task is free at once. For a program that ends and cannot wait.
    void abandon();
    // The status line; hidden while empty.
    void set_status(const QString& text);

    // The progress bar's text for a stage the work reports (the format given at construction
    // when not set); an empty text shows a busy bar without a count.
    std::function<QString(int stage)> stage_format;
    // Told when the running look changes (the caller enables its own fields with it).
    std::function<void(bool running)> running_changed;
    // Told on the window's thread when the work threw: what it said, or that memory ran out.
    std::function<void(const QString&)> failed;
    // Set for a work whose cancelled result is of no use: Cancel then frees the task at once
    // (the work ends at its next look at Cancel, unseen) and this is told instead of a delivery.
    // Unset, Cancel waits for the work to deliver what it has done.
    std::function<void()> cancelled;

private:
    struct Job;

    void poll();
    void press_cancel();
    void set_running_look(bool running);

    QString format_;
    QPushButton* button_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* poll_ = nullptr;
    std::shared_ptr<Job> job_;  // shared with its thread, which may outlive the task when abandoned
};

// Cancels every running task and waits until each has ended or `limit` has passed; those still
// running then are abandoned. True when every one ended in time.
bool stop_tasks(std::span<StatisticTask* const> tasks, std::chrono::milliseconds limit);

}  // namespace gorva::ui
