#pragma once

// A statistic of the charts window computed on a worker thread: its start button, a progress bar
// ("Replication %v of %m" or the like), Cancel and a status line. The thread runs the work with a
// progress callback that reports (done, total) and answers false once Cancel was pressed; the
// window's thread follows it from a timer and, when it has ended, hands its result over. The
// work gets a copy of what it computes from, so the window stays live; destroying the task (or
// the window holding it) cancels the work and waits for its thread.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace gorva::ui {

class StatisticTask final : public QObject {
public:
    // (done, total) after each step; false stops the work.
    using Progress = std::function<bool(int, int)>;
    // Called on the window's thread with whether Cancel was pressed; it shows the result.
    using Delivery = std::function<void(bool cancel_pressed)>;
    // Runs on the worker thread and returns what to do with its result on the window's thread.
    using Work = std::function<Delivery(const Progress&)>;

    // The widgets are made with `parent` as their parent; the caller lays them out.
    StatisticTask(QWidget* parent, const QString& button_text, const QString& progress_format,
                  const QString& cancel_text = QStringLiteral("Cancel"));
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
    // The status line; hidden while empty.
    void set_status(const QString& text);

    // Told when the running look changes (the caller enables its own fields with it).
    std::function<void(bool running)> running_changed;

private:
    struct Job;

    void poll();
    void set_running_look(bool running);

    QPushButton* button_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* poll_ = nullptr;
    std::unique_ptr<Job> job_;
};

}  // namespace gorva::ui
