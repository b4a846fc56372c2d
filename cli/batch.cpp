#include "cli/batch.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/error.hpp"
#include "base/settings_reference.hpp"
#include "numeric/fatal.hpp"
#include "analysis/analysis.hpp"
#include "run/outputs.hpp"
#include "run/regime_tests.hpp"

namespace gorva::batch {

namespace {

// The usage: the options as the catalogue describes them, then the settings as their table does.
std::string usage() {
    // Lines are broken between the options only: the spaces inside one are kept apart meanwhile.
    std::string synopsis = options_synopsis() + " [--json] [--help] [--version]";
    for (std::size_t i = 1; i < synopsis.size(); ++i)
        if (synopsis[i] == ' ' && synopsis[i - 1] != ']') synopsis[i] = '\x01';
    std::string out = wrap_text(synopsis, 100, std::string(19, ' '), "Usage: gorva-batch [--set NAME=VALUE]...");
    for (char& c : out)
        if (c == '\x01') c = ' ';
    out +=
        "\n"
        "Runs one estimation in the working directory, as the OK button of the desktop program does,\n"
        "and writes the same files (Residuals.txt or Gorva/Output/Residuals.txt, Output.xls,\n"
        "Predictions.txt). Settings start from the first-run values.\n"
        "\n"
        "  --set NAME=VALUE  change one setting (the settings are listed below)\n"
        "  --json            print one JSON object instead of the texts; the model's standard errors,\n"
        "                    t values and p-values are always in it\n";
    out += options_help_text();
    out +=
        "  --help            print this text\n"
        "  --version         print the version\n"
        "\n"
        "The forecast and the tests draw from the search's seed, else from --seed, else from\n"
        "the clock; the seed used is printed.\n"
        "The first SIGINT (Ctrl-C) or SIGTERM ends the search after the current generation and\n"
        "reports the best model found so far (a forecast stops after the current step, a test after\n"
        "the current replication); a second one ends the program at once.\n"
        "\n"
        "Exit codes: 0 done, 1 allocation failure, 2 bad arguments, 3 run error, 4 the run finished but a\n"
        "result file, a chart or standard output could not be written, 5 no model could be fitted (no file\n"
        "touched), 130 stopped by a signal.\n";
    return out + "\n" + settings_help_text();
}

// Set by the first SIGINT or SIGTERM; a signal handler can only reach a flag of this kind.
volatile std::sig_atomic_t stop_signalled = 0;

extern "C" void on_stop_signal(int) {
    if (stop_signalled) _exit(kExitStopped);  // the second signal ends the process at once
    stop_signalled = 1;
}

void install_stop_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits (a course file that is an empty pipe) ends at the signal.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed standard output is a failed write (EPIPE, exit 4), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

// Progress on a terminal (standard error), the stop signal as the stop request.
class BatchObserver final : public Observer {
public:
    BatchObserver(bool show_progress, const char* unit) : show_progress_(show_progress), unit_(unit) {}
    ~BatchObserver() override { end_progress(); }

    void progress(int done, int last) override { show(unit_, done, last); }
    void stage_progress(const StatisticRow& row, std::int64_t done, std::int64_t total) override {
        show(std::string(row.progress_label).c_str(), done, total);
        if (done == total || stop_signalled) end_progress();
    }
    bool stop_requested() override { return stop_signalled != 0; }
    void end_progress() {
        if (shown_) std::fputs("\n", stderr);
        shown_ = false;
    }

private:
    void show(const char* what, std::int64_t done, std::int64_t total) {
        if (!show_progress_) return;
        std::fprintf(stderr, "\r%s %lld of %lld", what, static_cast<long long>(done), static_cast<long long>(total));
        std::fflush(stderr);
        shown_ = true;
    }

    bool show_progress_;
    const char* unit_;  // what the search's progress counts
    bool shown_ = false;
};

// Writes `text` to standard output and flushes it; a failure (a full disk, a closed pipe) is
// reported on standard error and gives kExitFiles.
int write_stdout(const std::string& text, int exit_code) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int write_error = errno;
    if (written && std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_code;
    const int error = errno != 0 ? errno : write_error;
    std::fprintf(stderr, "gorva-batch: standard output could not be written: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return kExitFiles;
}


// The exit code and the lines on standard error of an error that ended the run, in one place.
int report_error(const ErrorReport& e) {
    switch (e.kind) {
        case ErrorKind::OutOfMemory: {
            const std::string lines = fatal_error_lines(e.text);
            std::fwrite(lines.data(), 1, lines.size(), stderr);
            return kExitAllocation;
        }
        case ErrorKind::BadSetting:
            std::fprintf(stderr, "gorva-batch: %s\n", e.text.c_str());
            return kExitUsage;
        case ErrorKind::Internal:
            std::fprintf(stderr, "gorva-batch: internal error: %s\n", e.text.c_str());
            return kExitRunError;
        case ErrorKind::Cancelled:
            std::fputs("gorva-batch: stopped by a signal; no file was touched\n", stderr);
            return kExitStopped;
        case ErrorKind::Input:
        case ErrorKind::Run:
        case ErrorKind::File:
            break;
    }
    std::fputs(e.text.c_str(), stderr);
    if (e.text.empty() || e.text.back() != '\n') std::fputs("\n", stderr);
    return kExitRunError;
}

// The folder of --charts: made when it is missing; the reason when it cannot be used.
std::optional<std::string> prepare_charts_folder(const std::string& dir) {
    std::error_code ec;
    const auto status = std::filesystem::status(dir, ec);
    if (std::filesystem::is_directory(status)) return std::nullopt;
    if (std::filesystem::exists(status)) return dir + " is not a folder";
    if (!std::filesystem::create_directories(dir, ec) && ec) return dir + " could not be made: " + ec.message();
    return std::nullopt;
}

int run_batch(const Options& options, const RunFunction& run, const ChartWriter& charts) {
    Request request = options.request;
    const bool exhaustive = model_selection_of(request.settings.model) == ModelSelection::Exhaustive;
    request.charts = charts;
    request.run = run;
    const std::string work_dir = request.options.text("workdir");
    if (!work_dir.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(work_dir, ec)) {
            std::fprintf(stderr, "gorva-batch: --workdir: %s is not a folder\n", work_dir.c_str());
            return kExitUsage;
        }
    }
    if (request.options.has("charts")) {
        if (!charts) {
            std::fputs("gorva-batch: --charts: this program was built without the charts\n", stderr);
            return kExitUsage;
        }
        if (const auto refused = prepare_charts_folder(request.options.text("charts"))) {
            std::fprintf(stderr, "gorva-batch: --charts: %s\n", refused->c_str());
            return kExitUsage;
        }
    }
    const std::string xlsx = request.options.text("xlsx");
    if (const auto refusal = xlsx.empty() ? std::nullopt
                                          : output_refusal(resolve(request.settings, work_dir), xlsx)) {
        std::fprintf(stderr, "gorva-batch: --xlsx: %s %s\n", xlsx.c_str(), refusal->c_str());
        return kExitUsage;
    }

    BatchObserver observer(isatty(STDERR_FILENO) != 0, exhaustive ? "Candidate" : "Generation");
    const Analysis a = [&] {
        // The progress line ends before anything else is written, also after an error.
        struct EndProgress {
            BatchObserver& o;
            ~EndProgress() { o.end_progress(); }
        } end_progress{observer};
        return analyse(request, observer);
    }();

    std::string out;
    // Output.xls that cannot be opened: the line of the reference, on standard output before the
    // texts; on standard error when standard output carries JSON.
    if (a.outcome.output_xls_unopened) {
        if (options.json)
            std::fputs("File could not be opened\n", stderr);
        else
            out += "File could not be opened\n";
    }
    if (a.outcome.file_failure) {
        if (a.outcome.files_mixed) {
            std::string replaced;
            for (const auto& f : a.report.files)
                if (f.written) replaced += " " + f.path.filename().string();
            std::fprintf(stderr, "gorva-batch: result files partly replaced (new:%s), the others are kept: %s\n",
                         replaced.c_str(), a.outcome.file_failure->c_str());
        } else {
            std::fprintf(stderr, "gorva-batch: result files not written, the previous ones are kept: %s\n",
                         a.outcome.file_failure->c_str());
        }
    }
    if (!a.report.model && !stop_signalled)
        std::fprintf(stderr, "gorva-batch: no model: %s; no result file was touched\n",
                     a.outcome.no_model_reason.value_or("no model could be fitted").c_str());
    for (const auto* failure : {&a.xlsx_failure, &a.charts_failure})
        if (*failure) std::fprintf(stderr, "gorva-batch: %s\n", (*failure)->c_str());

    out += options.json ? analysis_json(a) : analysis_text(a);
    int result = kExitDone;
    if (!a.report.model) result = kExitNoModel;
    if (a.output_failed()) result = kExitFiles;
    const int code = write_stdout(out, result);
    if (stop_signalled) {
        std::fputs("gorva-batch: stopped by a signal", stderr);
        if (a.outcome.searched) std::fprintf(stderr, " after generation %s", a.report.texts.iteration_text.c_str());
        std::fputs("\n", stderr);
        // A failure to write says more than the stop.
        return code == kExitDone || code == kExitNoModel ? kExitStopped : code;
    }
    return code;
}

}  // namespace

ChartWriter helper_chart_writer(const std::filesystem::path& helper) {
    return [helper](const PublishedModel& m, const std::string& dir, const Forecast* forecast) -> std::optional<std::string> {
        const charts::ChartsOutcome out =
            charts::write_charts(helper, m, forecast, dir, [] { return stop_signalled != 0; });
        if (!out.failure) return std::nullopt;
        return "charts not written, the previous ones are kept: " + *out.failure;
    };
}

int main(const std::vector<std::string>& args, const RunFunction& run, const ChartWriter& charts) {
    // Before anything else: a stop signal in the first moments is a stop like any other.
    install_stop_handlers();
    try {
        std::string error;
        const auto options = parse_arguments(args, error);
        if (!options) {
            std::fprintf(stderr, "gorva-batch: %s\n%s", error.c_str(), usage().c_str());
            return kExitUsage;
        }
        if (options->help) return write_stdout(usage(), kExitDone);
        if (options->version) return write_stdout("gorva-batch " GORVA_VERSION "\n", kExitDone);
        return run_batch(*options, run, charts);
    } catch (...) {
        return report_error(describe_current_error());
    }
}

}  // namespace gorva::batch
