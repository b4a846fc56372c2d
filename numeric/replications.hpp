#pragma once

// Bootstrap replications on worker threads. Replication i draws from its own stream, fixed by
// (seed, statistic, i) alone, and writes only its own result, so the results do not depend on
// the number of threads or on their timing.
//
// - Threads take the next index from a shared counter; `task(i, slot)` runs replication i with
//   the scratch of `slot` (0 .. threads - 1, one slot per thread).
// - A thread that cannot be created is done without: the replications run on the threads there
//   are, or on the calling thread when there is none.
// - The calling thread asks `poll(done)` at every count of finished replications whether to go
//   on; false stops the threads after their current replication, and the run counts `done` as
//   the count it was asked at.
// - An exception in a task stops the others and is raised on the calling thread (the one of the
//   lowest index when several raised one); it never ends the process.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace gorva {

// Threads for a statistic's replications: the machine's cores, at most two.
inline int replication_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 2 ? 2 : 1;
}

struct ReplicationRun {
    std::size_t done = 0;  // replications finished
    bool stopped = false;  // `poll` asked to stop before every replication was done
};

template <class Task>
ReplicationRun run_replications(std::size_t count, int threads, const Task& task,
                                const std::function<bool(std::size_t)>& poll = {}) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::size_t done = 0;  // under the mutex
    std::exception_ptr error;
    std::size_t error_index = std::numeric_limits<std::size_t>::max();

    const auto work = [&](std::size_t slot) {
        for (std::size_t i = next.fetch_add(1); i < count && !stop.load(); i = next.fetch_add(1)) {
            try {
                task(i, slot);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (i < error_index) {
                    error = std::current_exception();
                    error_index = i;
                }
                stop = true;
                return;
            }
            {
                const std::lock_guard lock(mutex);
                ++done;
            }
            changed.notify_one();
        }
    };

    std::vector<std::thread> pool;
    threads = std::max(threads, 1);
    for (int w = 0; w < threads && static_cast<std::size_t>(w) < count; ++w) {
        {
            const std::lock_guard lock(mutex);
            ++running;
        }
        try {
            pool.emplace_back([&, w] {
                work(static_cast<std::size_t>(w));
                {
                    const std::lock_guard lock(mutex);
                    --running;
                }
                changed.notify_one();
            });
        } catch (...) {  // no thread to be had: run on the others
            const std::lock_guard lock(mutex);
            --running;
            break;
        }
    }
    // Every count of finished replications is shown to `poll` in turn, so a stop asked at a
    // count is taken at that count.
    std::size_t shown = 0, stopped_at = count;
    const auto ask = [&](std::size_t upto) {
        while (shown < upto && !stop.load()) {
            ++shown;
            bool go = false;
            try {
                go = poll(shown);
            } catch (...) {
                // Raised once the threads have ended; a task's error before it comes first.
                const std::lock_guard guard(mutex);
                if (!error) error = std::current_exception();
            }
            if (!go) {
                stop = true;
                stopped_at = shown;
            }
        }
    };
    if (pool.empty()) {
        // No thread: the calling thread does the work, asking between replications.
        for (std::size_t i = 0; i < count && !stop.load(); ++i) {
            try {
                task(i, 0);
            } catch (...) {
                error = std::current_exception();
                break;
            }
            ++done;
            if (poll) ask(done);
        }
    } else {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0 || done > shown; });
            const std::size_t now = done;
            const bool over = running == 0;
            lock.unlock();
            if (poll) ask(now);
            shown = std::max(shown, now);
            lock.lock();
            if (over) break;
        }
        lock.unlock();
        for (auto& t : pool) t.join();
    }
    if (error) std::rethrow_exception(error);
    ReplicationRun out;
    out.stopped = stopped_at < count || done < count;
    out.done = std::min(done, stopped_at);
    return out;
}

}  // namespace gorva
