/*
 * Runs the helper program as a child process, feeds it the encoded model through a pipe, and turns
 * the pictures it prints into files in the target folder. write_charts drives the work: run_helper
 * spawns the child and talks to it, decode_pictures checks the answer, and replace_files is
 * reached only when both have succeeded. Fd owns the pipe ends, and the moment each one is closed
 * matters, because that is how either side sees its end of file. The reason for a failure travels
 * as text in HelperRun, then in ChartsOutcome.
 */
#include "charts/chart_files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "charts/chart_input.hpp"
#include "report/files.hpp"

extern char** environ;

namespace gorva::charts {

namespace {

// Holds SIGPIPE back from this thread while it lives, and takes the one its writes raised, if any,
// before letting the signal through again.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before this object existed belongs to someone else, so the
        // destructor must leave it in place.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalHeld() {
        sigset_t pending;
        sigpending(&pending);
        if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout takes the pending signal without waiting. It has to go before the old
            // mask returns, or it would be delivered at that moment.
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        // Restores the saved mask instead of unblocking SIGPIPE, so a caller that had it blocked
        // keeps it blocked.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_{}, old_{};
    bool was_pending_ = false;
};

// A descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Setting -1 makes a second reset do nothing. It also lets a closed end stay in the poll
    // array, since poll ignores negative descriptors.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

std::optional<Pipe> make_pipe() {
    int fds[2];
    // With O_CLOEXEC the child loses the original pipe ends at exec and keeps just the dup2
    // copies, which do not carry the flag. Otherwise it would hold the write end of its own input
    // and wait forever for the end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::string system_error(int error) { return std::strerror(error); }

// What the helper gave: its standard output and error, how it ended.
struct HelperRun {
    // Empty for a run that was stopped as well, so callers check both this and `stopped` before
    // they use `out`.
    std::optional<std::string> failure;
    bool stopped = false;
    std::string out, err;
};

HelperRun run_helper(const std::filesystem::path& helper, const std::string& input, const std::function<bool()>& stop) {
    HelperRun run;
    auto in = make_pipe(), out = make_pipe(), err = make_pipe();
    if (!in || !out || !err) {
        run.failure = "the chart helper could not start: " + system_error(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in->read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err->write.get(), STDERR_FILENO);
    // The helper starts with the default signal dispositions and nothing blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so these are reset explicitly.
    for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The two attribute values above have no effect unless their flags are set here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const std::string path = helper.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child has its own copies by now. While this process held the write ends, its reads would
    // not reach end of file; while it held the read end, a dead helper would not cause EPIPE.
    in->read.reset();
    out->write.reset();
    err->write.reset();
    // posix_spawn returns the error number itself, so errno is not used here.
    if (spawned != 0) {
        run.failure = "the chart helper " + path + " could not start: " + system_error(spawned);
        return run;
    }

    // Feed the input and gather both outputs at once, so that no pipe fills up. A helper that ends
    // without reading all of it gives EPIPE, never a SIGPIPE that would end the caller.
    const PipeSignalHeld held;
    std::size_t written = 0;
    if (input.empty()) in->write.reset();
    char buffer[65536];
    while (out->read.get() >= 0 || err->read.get() >= 0) {
        if (stop && stop()) {
            run.stopped = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{in->write.get(), POLLOUT, 0}, {out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}};
        // The 100 ms timeout brings the loop back to `stop` even when the helper is silent.
        const int ready = ::poll(fds, 3, 100);
        if (ready < 0 && errno != EINTR) {
            run.failure = "the chart helper could not be read: " + system_error(errno);
            ::kill(pid, SIGKILL);
            break;
        }
        // Zero is a timeout and a negative value can only be EINTR here; in both cases there are
        // no events to handle.
        if (ready <= 0) continue;
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::write(in->write.get(), input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing this end tells the helper that the model is complete, as it reads to end of
            // file before decoding. A helper that stopped reading gives EPIPE, which also closes
            // the end but is no failure yet: the exit status decides.
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) in->write.reset();
        }
        for (const auto& [slot, target] : {std::pair{1, &run.out}, std::pair{2, &run.err}}) {
            Fd& fd = slot == 1 ? out->read : err->read;
            // A closed pipe with nothing left may report POLLHUP alone. The read then returns 0
            // and closes the descriptor, which is what ends the outer loop.
            if (!(fds[slot].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0)
                target->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                fd.reset();
        }
    }
    // A helper that closed its outputs but still reads its input gets end of file here, so the
    // wait below does not hang on it.
    in->write.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A helper killed above would otherwise be reported as ended by signal, hiding the real
    // reason.
    if (run.stopped || run.failure) return run;
    // The helper's own last line says why it failed.
    std::string why = run.err;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    // For "a\nb\n" the loop above leaves "a\nb", and this keeps "b".
    if (const auto line = why.rfind('\n'); line != std::string::npos) why.erase(0, line + 1);
    if (WIFSIGNALED(status))
        run.failure = "the chart helper ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + ")" + (why.empty() ? "" : ": " + why);
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.failure = "the chart helper failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")" +
                      (why.empty() ? "" : ": " + why);
    return run;
}

}  // namespace

// From /opt/x/bin/prog the first two places are /opt/x/bin/gorva-charts and
// /opt/x/libexec/gorva/gorva-charts. When none holds an executable, the last place is still
// returned, so that the start failure names a path.
std::filesystem::path chart_helper_path() {
    std::vector<std::filesystem::path> places;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        places.push_back(self.parent_path() / kHelperName);
        places.push_back(self.parent_path().parent_path() / "libexec" / "gorva" / kHelperName);
    }
#ifdef GORVA_HELPER_INSTALL_PATH
    places.emplace_back(GORVA_HELPER_INSTALL_PATH);
#endif
    // access with X_OK also succeeds for a directory that can be searched, hence the second test.
    for (const auto& p : places)
        if (::access(p.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(p, ec)) return p;
    return places.empty() ? std::filesystem::path(kHelperName) : places.back();
}

ChartsOutcome write_charts(const std::filesystem::path& helper, const PublishedModel& m, const Forecast* forecast,
                           const std::filesystem::path& dir, const std::function<bool()>& stop) {
    ChartsOutcome outcome;
    // Catches the bare name chart_helper_path returns when it has no place to offer; posix_spawn
    // would look for it in the current directory.
    if (!helper.is_absolute()) {
        outcome.failure = "the chart helper " + helper.string() + " was not found";
        return outcome;
    }
    const HelperRun run = run_helper(helper, encode_chart_input(m, forecast), stop);
    if (run.stopped || run.failure) {
        outcome.stopped = run.stopped;
        outcome.failure = run.stopped ? std::optional<std::string>("stopped by a signal") : run.failure;
        return outcome;
    }
    std::string error;
    const std::optional<std::vector<Picture>> pictures = decode_pictures(run.out, error);
    // An empty list decodes without error but counts as a failure here, so existing charts are not
    // replaced by nothing.
    if (!pictures || pictures->empty()) {
        outcome.failure = "the chart helper gave no pictures: " + (pictures ? std::string("none") : error);
        return outcome;
    }
    std::vector<ResultFile> files;
    // decode_pictures has refused names with a folder part, so each path lies directly in `dir`.
    for (const Picture& p : *pictures) files.push_back({dir / p.name, p.bytes});
    const Replacement done = replace_files(files, dir);
    outcome.failure = done.failure;
    return outcome;
}

}  // namespace gorva::charts
