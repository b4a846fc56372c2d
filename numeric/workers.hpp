#pragma once

// Worker threads for work that is split into tasks taken from a shared counter, so that its result
// does not depend on how many threads take part. A thread the system cannot create (no address
// space for its stack, too many threads) means fewer workers, never a failed run; an exception
// thrown by a worker reaches the calling thread after every worker has ended.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace gorva {

struct WorkerWait {
    // Called on the calling thread every `interval` while workers run (progress, a stop request).
    // Empty: the calling thread is worker 0 itself.
    std::function<void()> poll;
    std::chrono::milliseconds interval{100};
};

// Runs work(w) for w = 0 .. m-1 on m <= max(workers, 1) threads and returns m. Worker 0 runs on the
// calling thread when `wait.poll` is empty, and also when no thread at all can be created (the poll
// is then not called). Threads that cannot be created are left out: work(w) must take its tasks
// from a shared source so that any m >= 1 does all of it.
//
// When a worker throws, `stop` (if given) is set so the others can end early; once every worker
// has ended, the first exception caught is rethrown here. An exception from the poll is rethrown
// the same way, after `stop` is set and the workers have ended.
std::size_t run_workers(std::size_t workers, const std::function<void(std::size_t)>& work, const WorkerWait& wait = {},
                        std::atomic<bool>* stop = nullptr);

}  // namespace gorva
