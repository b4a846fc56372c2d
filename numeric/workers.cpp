/*
 * Spreads one work function over threads and brings failures back to the caller. run_workers
 * starts the threads, then either works as worker 0 or polls until the Crew's running count
 * reaches zero. It joins them all before rethrowing the first error kept.
 */
#include "numeric/workers.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace gorva {

namespace {

// The workers of one call: who is still running and the first exception caught.
class Crew {
public:
    explicit Crew(std::atomic<bool>* stop) : stop_(stop) {}

    // Runs work(w), keeping what it throws.
    void run(const std::function<void(std::size_t)>& work, std::size_t w) noexcept {
        try {
            work(w);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void fail(std::exception_ptr e) noexcept {
        // Set before taking the lock, so the other workers can see the request as early as
        // possible.
        if (stop_) stop_->store(true);
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = std::move(e);
    }

    void started() {
        const std::lock_guard lock(mutex_);
        ++running_;
    }

    void ended() noexcept {
        {
            // Changed under the mutex so that wait() cannot miss the last worker's end between its
            // check and its sleep.
            const std::lock_guard lock(mutex_);
            --running_;
        }
        finished_.notify_all();
    }

    // Waits until every thread has ended, calling `poll` every `interval` meanwhile.
    void wait(const WorkerWait& how) {
        std::unique_lock lock(mutex_);
        while (!finished_.wait_for(lock, how.interval, [&] { return running_ == 0; })) {
            // The poll runs unlocked; otherwise a slow one would block workers in ended() and
            // fail().
            lock.unlock();
            try {
                how.poll();
            } catch (...) {
                lock.lock();
                if (!error_) error_ = std::current_exception();
                if (stop_) stop_->store(true);
                // After a failed poll there is no more polling, only waiting for the workers to
                // end.
                finished_.wait(lock, [&] { return running_ == 0; });
                return;
            }
            lock.lock();
        }
    }

    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::atomic<bool>* stop_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::size_t running_ = 0;
    std::exception_ptr error_;
};

}  // namespace

std::size_t run_workers(std::size_t workers, const std::function<void(std::size_t)>& work, const WorkerWait& wait,
                        std::atomic<bool>* stop) {
    if (workers == 0) workers = 1;
    const bool caller_works = !wait.poll;
    Crew crew(stop);
    std::vector<std::thread> threads;
    // Whatever leaves this function, no worker outlives it (declared after the crew they use).
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll() {
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } join_all{threads};
    // Reserved before any thread starts, so emplace_back never has to reallocate.
    threads.reserve(workers);

    std::size_t w = caller_works ? 1 : 0;
    for (; w < workers; ++w) {
        // Counted before the thread exists, so its ended() cannot come first; a failed creation
        // takes the count back.
        crew.started();
        try {
            threads.emplace_back([&crew, &work, w] {
                crew.run(work, w);
                crew.ended();
            });
        } catch (const std::system_error&) {
            crew.ended();
            break;
        } catch (const std::bad_alloc&) {
            crew.ended();
            break;
        }
    }
    if (caller_works || threads.empty()) {
        crew.run(work, 0);
        // The loop stopped at w = 0, but the caller has just run worker 0.
        if (!caller_works) w = 1;
    }
    if (!caller_works && !threads.empty()) crew.wait(wait);
    for (auto& t : threads) t.join();
    crew.rethrow();
    // With 4 workers asked for and creation failing at w = 2, workers 0 and 1 ran and 2 is
    // returned.
    return w;
}

}  // namespace gorva
