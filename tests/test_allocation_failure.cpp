// An allocation failure in the statistics after the run, or on a scoring thread of the exhaustive
// search, ends gorva-batch with exit code 1 and leaves every file as it was. The test program
// replaces the global allocator: while armed, every request of at least kLargeBlock bytes fails,
// which only the forecast's draws of a million paths reach on the example series (a run asks for
// far smaller blocks, the control case shows it), and on a long series the exhaustive search's
// per-thread screens.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.hpp"
#include "test_util.hpp"

namespace {

constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
std::atomic<std::size_t> fail_from{kNoLimit};
const std::thread::id main_thread = std::this_thread::get_id();
std::atomic<int> refused_elsewhere{0};  // requests refused on another thread than the test's

void* allocate(std::size_t n) {
    if (n >= fail_from.load(std::memory_order_relaxed)) {
        if (std::this_thread::get_id() != main_thread) ++refused_elsewhere;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return ::operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct FileState {
    std::string bytes;
    ino_t inode;
};

// Every file of a folder: its bytes and its inode (a replaced file has a new one).
std::map<std::string, FileState> folder_state(const std::filesystem::path& dir) {
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
        files[entry.path().filename().string()] = {gorva::test::read_file(entry.path()), st.st_ino};
    }
    return files;
}

// Every file of `start` as it was: the same bytes, not replaced, none added or removed.
void expect_untouched(const std::map<std::string, FileState>& start, const std::map<std::string, FileState>& after) {
    ASSERT_EQ(after.size(), start.size()) << "a file was added or removed";
    for (const auto& [name, state] : start) {
        ASSERT_TRUE(after.contains(name)) << name;
        EXPECT_EQ(after.at(name).bytes, state.bytes) << name;
        EXPECT_EQ(after.at(name).inode, state.inode) << name << " was replaced";
    }
}

// Runs gorva-batch in-process in `dir`, its report sent to /dev/null; with `limit`, large blocks
// are refused meanwhile.
int batch_in(const std::filesystem::path& dir, const std::vector<std::string>& args, bool limit) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    if (limit) fail_from = kLargeBlock;
    const int code = gorva::batch::main(args, {}, {});
    fail_from = kNoLimit;
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::filesystem::current_path(previous);
    return code;
}

TEST(AllocationFailure, InTheStatisticsLeavesEveryFileAndExits1) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/ExchangeRate.txt", dir.path() / "ExchangeRate.txt");
    ASSERT_EQ(batch_in(dir.path(), {"--seed", "1"}, false), 0);
    const auto before = folder_state(dir.path());
    ASSERT_TRUE(before.contains("Predictions.txt") && before.contains("Output.xls"));

    struct Case {
        const char* paths;
        int exit_code;
    };
    // The control first: the same run with a small forecast stays under the limit and replaces the
    // files, so the failure below comes from the forecast, after the run.
    for (const Case c : {Case{"1000", 0}, Case{"1000000", 1}}) {
        SCOPED_TRACE(c.paths);
        const auto start = folder_state(dir.path());
        const int code = batch_in(dir.path(),
                                  {"--seed", "2", "--forecast", "12", "--forecast-paths", c.paths, "--xlsx", "model.xlsx"},
                                  true);
        EXPECT_EQ(code, c.exit_code);
        const auto after = folder_state(dir.path());
        if (c.exit_code == 0) {
            EXPECT_NE(after.at("Predictions.txt").inode, start.at("Predictions.txt").inode);
            EXPECT_TRUE(after.contains("model.xlsx"));
            continue;
        }
        expect_untouched(start, after);
    }
}

TEST(AllocationFailure, OnAScoringThreadLeavesEveryFileAndExits1) {
    // A long two-regime series: each scoring thread's screen of the exhaustive search needs a
    // block above the limit, nothing the calling thread asks for before it does.
    gorva::test::TempDir dir;
    {
        std::string text;
        double x = 0.0;
        std::uint32_t state = 12345;
        for (int t = 0; t < 9000; ++t) {
            state = state * 1103515245u + 12345u;
            const double e = static_cast<double>((state >> 8) % 20001) / 10000.0 - 1.0;
            x = (x < 0.0 ? 0.6 * x : -0.4 * x) + e;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.6f\n", x);
            text += buf;
        }
        std::ofstream(dir.path() / "long.txt") << text;
    }
    const std::vector<std::string> args{"--seed",       "1",         "--set", "course_file=long.txt", "--set",
                                        "n_observations=8900", "--set", "n_predictions=100", "--set",
                                        "max_ar_order=5", "--exhaustive", "--set", "max_regimes=2"};
    ASSERT_EQ(batch_in(dir.path(), args, false), 0);
    const auto start = folder_state(dir.path());
    ASSERT_TRUE(start.contains("Predictions.txt") && start.contains("Output.xls"));
    refused_elsewhere = 0;
    EXPECT_EQ(batch_in(dir.path(), args, true), 1);
    EXPECT_GT(refused_elsewhere.load(), 0) << "the failure did not come from a scoring thread";
    expect_untouched(start, folder_state(dir.path()));
}

TEST(AllocationFailure, ThreadsThatCannotStartGiveTheSameModel) {
    // The exhaustive search on fewer threads (here the calling one alone) publishes the model it
    // publishes on its own threads, to the last digit.
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/ExchangeRate.txt", dir.path() / "ExchangeRate.txt");
    const std::vector<std::string> args{"--seed", "1", "--exhaustive", "--set", "max_regimes=3"};
    ASSERT_EQ(batch_in(dir.path(), args, false), 0);
    const auto threads = folder_state(dir.path());
    int code = -1;
    {
        const gorva::test::NoThreads none;
        code = batch_in(dir.path(), args, false);
    }
    ASSERT_EQ(code, 0);
    const auto alone = folder_state(dir.path());
    for (const char* name : {"Predictions.txt", "Output.xls", "Residuals.txt"}) {
        ASSERT_TRUE(threads.contains(name) && alone.contains(name)) << name;
        EXPECT_EQ(alone.at(name).bytes, threads.at(name).bytes) << name;
    }
}

}  // namespace
