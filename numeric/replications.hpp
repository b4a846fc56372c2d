#pragma once

// Bootstrap replications on worker threads. Replication i draws from its own stream, fixed by
// (seed, statistic, i) alone, and writes only its own result, so the results do not depend on
// the number of threads or on their timing.
//
// - Threads take the next index from a shared counter; `task(i, slot)` runs replication i with
//   the scratch of `slot` (0 .. threads - 1, one slot per thread). The threads are those of
//   run_workers: one that cannot be created is done without, and with none the calling thread
//   does the work.
// - The calling thread asks `poll(done)` at every count of finished replications whether to go
//   on; false stops the threads after their current replication, and the run counts `done` as
//   the count it was asked at.
// - An exception in a task stops the others and is raised on the calling thread (the one of the
//   lowest index when several raised one); it never ends the process.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "numeric/workers.hpp"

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
    std::atomic<std::size_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards the error
    std::exception_ptr error;
    std::size_t error_index = std::numeric_limits<std::size_t>::max();

    // Every count of finished replications is shown to `poll` in turn, so a stop asked at a count
    // is taken at that count.
    std::size_t shown = 0, stopped_at = count;
    const auto ask = [&](std::size_t upto) {
        while (poll && shown < upto && !stop.load()) {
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
    const std::thread::id caller = std::this_thread::get_id();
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
            const std::size_t now = done.fetch_add(1) + 1;
            // With no thread to be had the calling thread does the work and asks in between.
            if (std::this_thread::get_id() == caller) ask(now);
        }
    };
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                                      std::max<std::size_t>(count, 1));
    run_workers(workers, work, WorkerWait{[&] { ask(done.load()); }, std::chrono::milliseconds(10)}, &stop);
    ask(done.load());
    if (error) std::rethrow_exception(error);
    ReplicationRun out;
    const std::size_t finished = done.load();
    out.stopped = stopped_at < count || finished < count;
    out.done = std::min(finished, stopped_at);
    return out;
}

}  // namespace gorva
