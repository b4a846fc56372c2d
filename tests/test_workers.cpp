// Worker threads: the same result with any number of threads, fewer threads when none can be
// created, and a worker's exception rethrown in the calling thread after every worker has ended.

#include <gtest/gtest.h>


#include <atomic>
#include <new>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "numeric/workers.hpp"
#include "test_util.hpp"

namespace gorva {
namespace {

// Sums task values taken from a shared counter: the result does not depend on the thread count.
struct SharedSum {
    // Claims task indices: each fetch_add hands out a different one, so no two workers write the
    // same slot of `done` and no lock is needed. It is not set back, so one SharedSum serves one
    // run.
    std::atomic<std::size_t> next{0};
    std::vector<long> done;
    explicit SharedSum(std::size_t tasks) : done(tasks, 0) {}
    void operator()(std::size_t) {
        for (std::size_t i = next.fetch_add(1); i < done.size(); i = next.fetch_add(1)) done[i] = static_cast<long>(i * i);
    }
    // The 0L start keeps the sum in long; with 5000 tasks it is 41654167500, beyond a 32-bit int.
    long total() const { return std::accumulate(done.begin(), done.end(), 0L); }
};

TEST(Workers, EveryTaskDoneOnceWhateverTheThreads) {
    constexpr std::size_t kTasks = 10000;
    SharedSum one(kTasks);
    run_workers(1, std::ref(one));
    // A request for 0 workers must still run the work, as one worker: max(0, 1) = 1.
    for (std::size_t workers : {0, 2, 8}) {
        for (bool polled : {false, true}) {
            SharedSum s(kTasks);
            int polls = 0;
            const WorkerWait wait{polled ? std::function<void()>([&] { ++polls; }) : nullptr,
                                  std::chrono::milliseconds(1)};
            // std::ref, because the atomic counter makes SharedSum uncopyable and the results are
            // read from `s` afterwards.
            const std::size_t ran = run_workers(workers, std::ref(s), wait);
            EXPECT_EQ(ran, std::max<std::size_t>(workers, 1)) << workers;
            EXPECT_EQ(s.done, one.done) << workers << " polled " << polled;
        }
    }
}

TEST(Workers, ThreadsThatCannotBeCreatedMeanFewerWorkers) {
    constexpr std::size_t kTasks = 5000;
    SharedSum expected(kTasks);
    run_workers(1, std::ref(expected));
    // Stays in force to the end of the test, so both passes of the loop run without new threads.
    const gorva::test::NoThreads limit;
    for (bool polled : {false, true}) {
        SharedSum s(kTasks);
        bool polls = false;
        const WorkerWait wait{polled ? std::function<void()>([&] { polls = true; }) : nullptr};
        // Of the 4 workers asked for, one is expected to run, and it has to finish all tasks alone
        // for the totals to match.
        EXPECT_EQ(run_workers(4, std::ref(s), wait), 1u) << polled;
        EXPECT_EQ(s.total(), expected.total());
        EXPECT_FALSE(polls);
    }
}

TEST(Workers, AWorkersExceptionReachesTheCallerAfterTheOthersEnd) {
    // Worker 1 fails at once; the others see `stop` and end, each counted as it leaves.
    for (bool polled : {false, true}) {
        for (int kind = 0; kind < 2; ++kind) {
            std::atomic<bool> stop{false};
            std::atomic<int> ended{0};
            // Worker 1 throws before it reaches the counter. The others spin until `stop` is set,
            // which nothing in this test does, so run_workers has to set it through the pointer or
            // the test would hang.
            const auto work = [&](std::size_t w) {
                if (w == 1) {
                    if (kind == 0) throw std::bad_alloc();
                    throw RunError("the course file vanished", ErrorKind::Input);
                }
                while (!stop.load()) std::this_thread::yield();
                ++ended;
            };
            const WorkerWait wait{polled ? std::function<void()>([] {}) : nullptr, std::chrono::milliseconds(1)};
            if (kind == 0) {
                EXPECT_THROW(run_workers(4, work, wait, &stop), std::bad_alloc);
            } else {
                try {
                    run_workers(4, work, wait, &stop);
                    ADD_FAILURE() << "no exception";
                } catch (const Error& e) {
                    EXPECT_EQ(e.kind(), ErrorKind::Input);
                    EXPECT_STREQ(e.what(), "the course file vanished");
                }
            }
            // 4 workers less the one that threw. A lower count would mean the exception arrived
            // while workers were still using these locals by reference.
            EXPECT_EQ(ended.load(), 3) << "polled " << polled << " kind " << kind;
        }
    }
}

TEST(Workers, APollThatThrowsStopsTheWorkers) {
    std::atomic<bool> stop{false};
    std::atomic<int> ended{0};
    const auto work = [&](std::size_t) {
        while (!stop.load()) std::this_thread::yield();
        ++ended;
    };
    // Here the exception comes from the poll and no worker throws, so all 3 are counted below.
    const WorkerWait wait{[] { throw Error(ErrorKind::Cancelled, "stopped"); }, std::chrono::milliseconds(1)};
    EXPECT_THROW(run_workers(3, work, wait, &stop), Error);
    EXPECT_EQ(ended.load(), 3);
}

}  // namespace
}  // namespace gorva
