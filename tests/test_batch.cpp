#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <exception>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "cli/batch.hpp"
#include "numeric/fatal.hpp"
#include "report/json.hpp"
#include "request_cases.hpp"
#include "test_util.hpp"

namespace {

struct Result {
    int exit_code;
    std::string out, err;
};

// Runs a shell command in `dir`.
Result shell(const std::filesystem::path& dir, const std::string& line) {
    const auto err_file = dir / ".stderr";
    const std::string command = "cd '" + dir.string() + "' && { " + line + "; } 2>'" + err_file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    const int status = pclose(pipe);
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, gorva::test::read_file(err_file)};
    std::filesystem::remove(err_file);
    return r;
}

// Runs gorva-batch with `args` in `dir`; `prefix` are shell commands run before it in the same
// shell (limits, signal dispositions).
Result batch(const std::filesystem::path& dir, const std::string& args, const std::string& prefix = "") {
    return shell(dir, prefix + " '" GORVA_BATCH "' " + args);
}

const std::string kLynxRun =
    "--seed 2026 --set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 "
    "--set n_iterations=5 --set n_chromosomes=10 --set min_obs=20 --set delay=2 --set max_ar_order=2";

// Every file under `dir` with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), dir).string()] = gorva::test::read_file(e.path());
    return files;
}

// A strict JSON reader that only says whether `text` is one JSON value, in well-formed UTF-8,
// with nothing but white space around it.
class JsonCheck {
public:
    static bool valid(std::string_view text) {
        JsonCheck c(text);
        c.space();
        if (!c.value()) return false;
        c.space();
        return c.i_ == text.size();
    }

private:
    explicit JsonCheck(std::string_view s) : s_(s) {}

    bool more() const { return i_ < s_.size(); }
    unsigned char at() const { return static_cast<unsigned char>(s_[i_]); }
    bool eat(char c) {
        if (!more() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    void space() {
        while (more() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool digits() {
        const std::size_t start = i_;
        while (more() && at() >= '0' && at() <= '9') ++i_;
        return i_ > start;
    }
    bool value() {
        if (!more()) return false;
        switch (s_[i_]) {
            case '{': return members('}', true);
            case '[': return members(']', false);
            case '"': return string();
            case 't': return word("true");
            case 'f': return word("false");
            case 'n': return word("null");
            default: return number();
        }
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool members(char close, bool keyed) {
        ++i_;
        space();
        if (eat(close)) return true;
        while (true) {
            space();
            if (keyed) {
                if (!string()) return false;
                space();
                if (!eat(':')) return false;
                space();
            }
            if (!value()) return false;
            space();
            if (eat(close)) return true;
            if (!eat(',')) return false;
        }
    }
    bool number() {
        eat('-');
        if (!eat('0') && !digits()) return false;
        if (eat('.') && !digits()) return false;
        if (more() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (!eat('+')) eat('-');
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!eat('"')) return false;
        while (more()) {
            const unsigned char c = at();
            if (c == '"') return ++i_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                if (!more()) return false;
                const char e = s_[i_++];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k, ++i_)
                        if (!more() || !std::isxdigit(at())) return false;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            } else if (!code_point()) {
                return false;
            }
        }
        return false;
    }
    // One character in UTF-8: decoded, then judged by its value (shortest form, no surrogate,
    // at most U+10FFFF).
    bool code_point() {
        const unsigned char b = at();
        const int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i_ + static_cast<std::size_t>(n) > s_.size()) return false;
        unsigned long cp = n == 1 ? b : b & (0xFFu >> (n + 1));
        for (int k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s_[i_ + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        static const unsigned long shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < shortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i_ += static_cast<std::size_t>(n);
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// A seeded search on the lynx series: texts and files as checked by hand once.
TEST(Batch, LynxSearchMatchesTheCheckedResults) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const Result r = batch(dir.path(), kLynxRun);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, gorva::test::read_file(GORVA_GOLDEN "/lynx/stdout.txt"));
    for (const char* file : {"Residuals.txt", "Output.xls", "Predictions.txt"})
        EXPECT_EQ(gorva::test::read_file(dir.path() / file),
                  gorva::test::read_file(std::string(GORVA_GOLDEN "/lynx/") + file))
            << file;
}

TEST(Batch, SameSeedGivesTheSameJson) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const Result first = batch(dir.path(), kLynxRun + " --json");
    const Result second = batch(dir.path(), kLynxRun + " --json");
    ASSERT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.out, second.out);
    EXPECT_NE(first.out.find("\"seed\": 2026"), std::string::npos);
    EXPECT_NE(first.out.find("\"thresholds\": [3.32613095671079]"), std::string::npos);
    EXPECT_NE(first.out.find("\"best_fitness\": 1.0300669784083498"), std::string::npos);
    EXPECT_NE(first.out.find("\"messages\": []"), std::string::npos);
}

TEST(Batch, ExitCodesAndMessages) {
    gorva::test::TempDir dir;
    dir.write("short.txt", "1 2 3\n");
    dir.write("dotted.txt", "1 2\n1.2.3\n");
    dir.write("dated.txt", "2020-01-01 5\n");
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    struct Case {
        std::string args;
        int exit_code;
        std::string err;  // start of standard error
    };
    const Case cases[] = {
        {"--help", 0, ""},
        {"--frobnicate", 2, "gorva-batch: unknown argument \"--frobnicate\""},
        {"--set n_observations=1000001", 2, "gorva-batch: n_observations: 1000001 is outside the allowed range 50 to 1000000"},
        {"--set p_crossover=1.0001", 2, "gorva-batch: p_crossover: 1.0001 is outside the allowed range 0 to 1"},
        {"--set max_regimes=x", 2, "gorva-batch: max_regimes: \"x\" is not an integer"},
        {"--set colour=blue", 2, "gorva-batch: unknown setting \"colour\""},
        {"--set select_model=3", 2, "gorva-batch: select_model: 3 is outside the allowed range 0 to 2"},
        {"--forecast 0", 2, "gorva-batch: forecast: 0 is outside the allowed range 1 to 100"},
        {"--forecast", 2, "gorva-batch: forecast needs a value"},
        {"--forecast 5 --forecast-paths x", 2, "gorva-batch: forecast_paths: \"x\" is not an integer"},
        {"--forecast-paths 10", 2, "gorva-batch: forecast_paths needs forecast"},
        {"--linearity-test 0", 2, "gorva-batch: linearity_test: 0 is outside the allowed range 1 to 100000"},
        {"--threshold-bootstrap 18", 2,
         "gorva-batch: threshold_bootstrap: 18 is outside the allowed range 19 to 100000"},
        {"--threshold-bootstrap 100001", 2,
         "gorva-batch: threshold_bootstrap: 100001 is outside the allowed range 19 to 100000"},
        {"--threshold-bootstrap many", 2, "gorva-batch: threshold_bootstrap: \"many\" is not an integer"},
        // Refused in the dialogs' order: delay before n_observations.
        {"--set n_observations=20 --set delay=0", 2, "gorva-batch: delay: 0 is outside the allowed range 1 to 10"},
        {"--set n_chromosomes=0 --set p_crossover=2", 2,
         "gorva-batch: n_chromosomes: 0 is outside the allowed range 1 to 300"},
        // Internal names of the settings table are no settings; user_thresholds is the one name.
        {"--set user_thresholds[0]=3.1", 2, "gorva-batch: unknown setting \"user_thresholds[0]\""},
        {"--set course_file=", 2, "gorva-batch: course_file: no course file given"},
        {"--set n_thresholds=2147483648", 2, "gorva-batch: n_thresholds: \"2147483648\" is out of range"},
        {"--set delay=-99999999999999999999", 2, "gorva-batch: delay: \"-99999999999999999999\" is out of range"},
        {"--set p_mutation=1e999", 2, "gorva-batch: p_mutation: \"1e999\" is out of range"},
        {"--set user_thresholds=1,-1e400", 2, "gorva-batch: user_thresholds: \"-1e400\" is out of range"},
        {"--set p_mutation=inf", 2, "gorva-batch: p_mutation: \"inf\" is not a number"},
        {"--seed 99999999999999999999", 2, "gorva-batch: seed: \"99999999999999999999\" is out of range"},
        // A setting given twice: every value is checked, the last one counts.
        {"--set n_observations=x --set n_observations=100", 2, "gorva-batch: n_observations: \"x\" is not an integer"},
        {"--set n_observations=100 --set n_observations=2000000", 2,
         "gorva-batch: n_observations: 2000000 is outside the allowed range 50 to 1000000"},
        {"--set user_thresholds=1,2,3,4 --set user_thresholds=1", 2, "gorva-batch: user_thresholds: at most three values"},
        {"--set course_file= --set course_file=missing.txt", 2, "gorva-batch: course_file: no course file given"},
        // Too few thresholds for the user road, whatever the order of the arguments; the search road
        // does not read them.
        {"--set select_model=0 --set n_thresholds=2 --set user_thresholds=3.1", 2,
         "gorva-batch: user_thresholds: n_thresholds=2 needs 2 values, 1 given"},
        {"--set user_thresholds=3.1 --set n_thresholds=3 --set select_model=0", 2,
         "gorva-batch: user_thresholds: n_thresholds=3 needs 3 values, 1 given"},
        {"--set select_model=0 --set n_thresholds=1", 2, "gorva-batch: user_thresholds: n_thresholds=1 needs 1 value, 0 given"},
        {"--set user_thresholds=1,2 --set user_thresholds=3 --set n_thresholds=2 --set select_model=0", 2,
         "gorva-batch: user_thresholds: n_thresholds=2 needs 2 values, 1 given"},
        {"--set n_thresholds=3 --set user_thresholds=3.1 --set course_file=missing.txt", 3,
         "File missing.txt could not be opened\n"},
        {"--set course_file=missing.txt", 3, "File missing.txt could not be opened\n"},
        {"--set course_file=folder", 3, "File folder could not be opened\n"},
        {"--help >/dev/full", 4, "gorva-batch: standard output could not be written: No space left on device\n"},
        {"--set course_file=short.txt", 3, "Element of time series less of 500\n"},
        {"--set course_file=dotted.txt", 3, "File dotted.txt: line 2: '1.2.3' is not a number\n"},
        {"--set course_file=dated.txt", 3, "File dated.txt: line 1: '2020-01-01' is not a number\n"},
        {"--set course_file=missing.txt --set select_model=0", 3, "File missing.txt could not be opened\n"},
        {"--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set select_model=0", 3,
         "The number of threshold should be at least 1\n"},
        {"--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set select_model=0 "
         "--set n_thresholds=4", 3,
         "The number of threshold should be at most 3\n"},
        {"--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set select_model=0 "
         "--set n_thresholds=1 --set user_thresholds=3.10001",
         3,
         "Element of series do not exist: 3.10001 is not a sample value; the nearest are 3.01410032151962 and "
         "3.11126251365907\n"},
        // Three sample values round to 3.1 alike: it stands for none of them.
        {"--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set select_model=0 "
         "--set n_thresholds=1 --set user_thresholds=3.1",
         3,
         "Element of series do not exist: 3.1 is not a sample value and rounds to 3 of them: 3.11126251365907, "
         "3.11627558758054, 3.14238946611884; type more digits\n"},
    };
    for (const auto& c : cases) {
        const Result r = batch(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
        if (c.exit_code == 3) {
            EXPECT_EQ(r.err, c.err) << c.args;
        }
    }
}

// The refusals every face shares, with the same text (the Python and R tests read the same table).
TEST(Batch, RequestRefusalsAreTheTextsOfEveryFace) {
    for (const auto& c : gorva::test::request_refusals(GORVA_DATASETS "/request_refusals.txt")) {
        std::vector<std::string> args;
        for (const auto& [name, value] : c.settings) args.insert(args.end(), {"--set", name + "=" + value});
        for (const auto& [name, value] : c.options) {
            const gorva::OptionRow* row = gorva::find_option(name);
            ASSERT_TRUE(row && !row->flag.empty()) << name;
            args.emplace_back(row->flag);
            if (!value.empty()) args.push_back(value);
        }
        std::string error;
        EXPECT_FALSE(gorva::batch::parse_arguments(args, error));
        EXPECT_EQ(error, c.text);
    }
}

TEST(Batch, UserThresholdsAndASingleGeneration) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const std::string lynx = "--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 "
                             "--set min_obs=20 --set delay=2 --set max_ar_order=2 --json ";
    const Result user =
        batch(dir.path(), lynx + "--set select_model=0 --set n_thresholds=1 --set user_thresholds=3.32613095671079");
    ASSERT_EQ(user.exit_code, 0) << user.err;
    EXPECT_NE(user.out.find("\"seed\": null"), std::string::npos);
    EXPECT_NE(user.out.find("\"fitness_text\": \"1.030067\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Gorva/Output/Residuals.txt"));

    const Result once = batch(dir.path(), lynx + "--seed 7 --set n_iterations=0 --set n_chromosomes=4");
    ASSERT_EQ(once.exit_code, 0) << once.err;
    EXPECT_NE(once.out.find("\"iteration_text\": \"0\""), std::string::npos);
    EXPECT_NE(once.out.find("\"model\": {"), std::string::npos);
}

namespace {

// Starts gorva-batch with `args` in `dir`, standard output and error into .stdout and .stderr.
pid_t start_batch(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(99);
    const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(99);
    std::vector<char*> argv{const_cast<char*>(GORVA_BATCH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(GORVA_BATCH, argv.data());
    _exit(98);
}

// Whether process `pid` has handlers for SIGINT and SIGTERM (its "SigCgt" mask in /proc).
bool catches_stop_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("SigCgt:")) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGINT - 1) & 1) && (mask >> (SIGTERM - 1) & 1);
    }
    return false;
}

// Waits until process `pid` catches the stop signals, lets it run `after` longer, sends
// `signals` in order and returns its wait status (-1 when waiting failed).
int stop_when_ready(pid_t pid, const std::vector<int>& signals,
                    std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
    for (int i = 0; i < 1000 && !catches_stop_signals(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(after);
    for (int sig : signals) kill(pid, sig);
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

}  // namespace

// The first SIGINT or SIGTERM ends a long search after the current generation with the report of
// the best so far and exit code 130; a second signal ends the process at once, without a report.
TEST(Batch, SignalsStopTheSearch) {
    struct Case {
        std::vector<int> signals;
        bool report;
    };
    const Case cases[] = {{{SIGINT}, true}, {{SIGTERM}, true}, {{SIGINT, SIGTERM}, false}};
    for (const auto& c : cases) {
        gorva::test::TempDir dir;
        std::filesystem::copy_file(GORVA_EXAMPLES "/ExchangeRate.txt", dir.path() / "ExchangeRate.txt");
        const pid_t pid = start_batch(dir.path(), {"--seed", "3", "--set", "n_iterations=5000"});
        ASSERT_GT(pid, 0);
        // Two different signals, so that the second cannot merge with the first while pending.
        const int status = stop_when_ready(pid, c.signals);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 130);
        const std::string out = gorva::test::read_file(dir.path() / ".stdout");
        const std::string err = gorva::test::read_file(dir.path() / ".stderr");
        if (!c.report) {
            EXPECT_EQ(out, "");
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "Output.xls"));  // files untouched
            continue;
        }
        const auto at = out.find("Iteration\n  ");
        ASSERT_NE(at, std::string::npos) << out;
        const int last = std::stoi(out.substr(at + 12));
        EXPECT_LT(last, 5000);
        EXPECT_EQ(err, "gorva-batch: stopped by a signal after generation " + std::to_string(last) + "\n");
        EXPECT_NE(out.find("Fitness\n"), std::string::npos);
        EXPECT_FALSE(gorva::test::read_file(dir.path() / "Output.xls").empty());
    }
}

// A model explosive for some shocks: the paths that run away are counted and warned about, the
// mean is withheld from the first of them on, and the JSON holds no infinity. The first SIGTERM
// during a long forecast stops it at once with the steps done, said to be cut short.
TEST(Batch, ForecastStaysFiniteAndStopsOnASignal) {
    const std::vector<std::string> lynx{"--seed", "1", "--set", "course_file=LynxCanadian.txt", "--set",
                                        "n_observations=100", "--set", "n_predictions=14", "--set", "min_obs=20",
                                        "--set", "select_model=0", "--set", "n_thresholds=2", "--set",
                                        "user_thresholds=2.94001815500766,3.4111144185509"};
    std::string line;
    for (const auto& a : lynx) line += a + " ";
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const Result text = batch(dir.path(), line + "--forecast 28");
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find(" paths diverged, the first at step "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("the fitted model is explosive for some shocks"), std::string::npos);
    EXPECT_NE(text.out.find("not given"), std::string::npos);
    const Result json = batch(dir.path(), line + "--forecast 28 --json");
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_TRUE(JsonCheck::valid(json.out));
    EXPECT_EQ(json.out.find("inf"), std::string::npos);
    EXPECT_EQ(json.out.find("nan"), std::string::npos);
    EXPECT_NE(json.out.find("\"mean\": null"), std::string::npos);
    EXPECT_EQ(json.out.find("\"diverged_paths\": 0"), std::string::npos);
    EXPECT_NE(json.out.find("\"diverged_paths\": "), std::string::npos);

    std::vector<std::string> long_forecast = lynx;
    long_forecast.insert(long_forecast.end(), {"--json", "--forecast", "100", "--forecast-paths", "1000000"});
    const pid_t pid = start_batch(dir.path(), long_forecast);
    ASSERT_GT(pid, 0);
    const int status = stop_when_ready(pid, {SIGTERM});
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string out = gorva::test::read_file(dir.path() / ".stdout");
    EXPECT_TRUE(JsonCheck::valid(out)) << out;
    EXPECT_NE(out.find("\"cancelled\": true"), std::string::npos) << out;
    int steps = 0;
    for (auto at = out.find("\"median\": "); at != std::string::npos; at = out.find("\"median\": ", at + 1)) ++steps;
    EXPECT_GE(steps, 1);
    EXPECT_LT(steps, 100);
    EXPECT_EQ(gorva::test::read_file(dir.path() / ".stderr"), "gorva-batch: stopped by a signal\n");
}

// With the delay above the order the fit starts at t = d = 2, but the residual variance divides by
// N_eff = n - t0 = 99 (t0 = max_ar_order = 1); AIC must multiply ln(v) by the same count:
// 99 ln(v) + 2 * 5 (two regime constants, the lag and its two hinge columns) = -280.847870,
// where 98 ln(v) + 10 = -277.910012 would mix the two counts.
TEST(Batch, AicUsesTheSameObservationCountAsTheResidualVariance) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const Result r = batch(dir.path(),
                           "--json --set course_file=LynxCanadian.txt --set n_observations=100 "
                           "--set n_predictions=14 --set min_obs=20 --set max_ar_order=1 --set delay=2 "
                           "--set select_model=0 --set n_thresholds=1 --set user_thresholds=2.8668778143375002");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"aic_text\": \"-280.847870\\n\""), std::string::npos) << r.out;
}

namespace {

// The JSON text right after `"key": `, up to the next comma or line end.
std::string json_value(const std::string& out, const std::string& key) {
    const auto at = out.find("\"" + key + "\": ");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 4;
    return out.substr(start, out.find_first_of(",\n", start) - start);
}

}  // namespace

// --refine starts from the seeded search's result and reports where it started and how many
// candidates it scored; the plain path gives the same output to the byte, text and JSON, and a
// run without it says nothing of a refinement.
TEST(Batch, RefineReportsWhereItStartedAndEqualsThePlainPath) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const Result unrefined = batch(dir.path(), kLynxRun + " --json");
    const Result r = batch(dir.path(), kLynxRun + " --json --refine");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(json_value(unrefined.out, "refine"), "");
    EXPECT_EQ(json_value(r.out, "refine"), "{");
    EXPECT_EQ(json_value(r.out, "from_fitness"), json_value(unrefined.out, "fitness"));
    // The refinement's count follows its from_fitness (the run's own "candidates" is null).
    const std::string counted = json_value(r.out.substr(r.out.find("\"from_fitness\"")), "candidates");
    ASSERT_FALSE(counted.empty()) << r.out;
    EXPECT_GT(std::stoi(counted), 0);
    EXPECT_EQ(batch(dir.path(), kLynxRun + " --json --refine --plain").out, r.out);
    const Result text = batch(dir.path(), kLynxRun + " --refine");
    EXPECT_NE(text.out.find("Refinement\n  fitness "), std::string::npos) << text.out;
    EXPECT_EQ(batch(dir.path(), kLynxRun + " --refine --plain").out, text.out);
}

TEST(Batch, ExhaustiveSearchReportsItsCandidates) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const std::string lynx = "--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 "
                             "--set min_obs=20 --set delay=2 --set max_ar_order=2 --json ";
    const Result r = batch(dir.path(), lynx + "--exhaustive");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(json_value(r.out, "select_model"), "2");
    EXPECT_EQ(json_value(r.out, "seed"), "null");
    const std::string candidates = json_value(r.out, "candidates");
    ASSERT_FALSE(candidates.empty());
    EXPECT_GT(std::stoi(candidates), 100);
    EXPECT_EQ(json_value(r.out, "iteration_text"), "\"" + candidates + "\"");
    EXPECT_EQ(json_value(r.out, "best_fitness"), json_value(r.out, "fitness"));
    EXPECT_EQ(json_value(r.out, "messages"), "[]");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Residuals.txt"));

    // max_regimes 4 (the default) adds the three-threshold candidates; the screened scoring gives
    // the plain path's output to the byte.
    const Result three = batch(dir.path(), lynx + "--exhaustive --set max_regimes=3");
    ASSERT_EQ(three.exit_code, 0);
    EXPECT_EQ(json_value(three.out, "candidates"), "840");
    EXPECT_EQ(candidates, "2170");
    const Result plain = batch(dir.path(), lynx + "--exhaustive --plain");
    EXPECT_EQ(plain.out, r.out);

    // --exhaustive is select_model 2, and its best is at least as fit as the seeded search's.
    const Result same = batch(dir.path(), lynx + "--set select_model=2");
    EXPECT_EQ(same.out, r.out);
    const Result search = batch(dir.path(), lynx + "--seed 2026 --set n_iterations=5 --set n_chromosomes=10");
    ASSERT_EQ(search.exit_code, 0);
    EXPECT_EQ(json_value(search.out, "candidates"), "null");
    EXPECT_GE(std::stod(json_value(r.out, "best_fitness")), std::stod(json_value(search.out, "best_fitness")));
}

// The folders of a run: the previous results, then a run that must keep them.
struct PreviousResults {
    gorva::test::TempDir dir;
    std::map<std::string, std::string> before;

    PreviousResults() {
        std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
        const Result r = batch(dir.path(), kLynxRun);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        before = snapshot(dir.path());
        EXPECT_EQ(before.size(), 5u);  // the course file, the three result files and the lock file
    }
};

// A file size limit stands for a full disk: with SIGXFSZ ignored a write past it fails with EFBIG.
// The run reports it with exit code 4 and leaves the previous files, and no temporary, behind.
TEST(BatchFaults, FullDiskKeepsThePreviousFiles) {
    PreviousResults prev;
    for (const std::string extra : {"", " --json"}) {
        const Result r = batch(prev.dir.path(), "--seed 7" + kLynxRun.substr(11) + extra, "trap '' XFSZ; ulimit -f 1;");
        EXPECT_EQ(r.exit_code, 4) << r.err;
        EXPECT_NE(r.err.find("Residuals.txt: File too large"), std::string::npos) << r.err;
        if (!extra.empty()) {
            EXPECT_TRUE(JsonCheck::valid(r.out)) << r.out;
        }
        EXPECT_EQ(snapshot(prev.dir.path()), prev.before);
    }
}

TEST(BatchFaults, StandardOutputThatCannotBeWrittenGivesExitCode4) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    for (const std::string extra : {"", " --json"}) {
        const Result r = batch(dir.path(), kLynxRun + extra + " >/dev/full");
        EXPECT_EQ(r.exit_code, 4) << extra;
        EXPECT_EQ(r.err, "gorva-batch: standard output could not be written: No space left on device\n");
        // The run itself finished: its files are there.
        EXPECT_EQ(gorva::test::read_file(dir.path() / "Output.xls"),
                  gorva::test::read_file(GORVA_GOLDEN "/lynx/Output.xls"));
    }
}

// A search killed half way writes nothing: the previous files stay as they were. The plain path
// keeps the search busy for far longer than the second before the kill (tens of seconds); the
// exit status shows that the kill, not the end of the run, stopped it.
TEST(BatchFaults, KilledSearchKeepsThePreviousFiles) {
    PreviousResults prev;
    const std::string long_search = kLynxRun + " --plain --set n_iterations=5000 --set n_chromosomes=300";
    const Result r = batch(prev.dir.path(), long_search + " & pid=$!; sleep 1; kill -KILL $pid; wait $pid; echo $?");
    EXPECT_EQ(r.out, std::to_string(128 + SIGKILL) + "\n");
    EXPECT_EQ(snapshot(prev.dir.path()), prev.before);
}

// Output.xls that cannot be opened: the reference's line, on standard error with --json so that
// standard output stays one JSON object; on standard output before the texts without it.
TEST(BatchFaults, OutputXlsAsAFolder) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    std::filesystem::create_directory(dir.path() / "Output.xls");
    const Result json = batch(dir.path(), kLynxRun + " --json");
    EXPECT_EQ(json.exit_code, 4);
    EXPECT_EQ(json.err, "File could not be opened\n");
    EXPECT_TRUE(JsonCheck::valid(json.out)) << json.out;
    EXPECT_NE(json.out.find("\"best_fitness\": 1.0300669784083498"), std::string::npos);
    // Which files were written, and why one was not.
    EXPECT_NE(json.out.find("\"file\": \"Residuals.txt\",\n      \"path\": \"Residuals.txt\",\n      \"written\": true,\n"
                            "      \"reason\": null"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"file\": \"Output.xls\",\n      \"path\": \"Output.xls\",\n      \"written\": false,\n"
                            "      \"reason\": \"Is a directory\""),
              std::string::npos);
    EXPECT_NE(json.out.find("\"file\": \"Predictions.txt\",\n      \"path\": \"Predictions.txt\",\n      \"written\": true"),
              std::string::npos);

    const Result text = batch(dir.path(), kLynxRun);
    EXPECT_EQ(text.exit_code, 4);
    EXPECT_EQ(text.out, "File could not be opened\n" + gorva::test::read_file(GORVA_GOLDEN "/lynx/stdout.txt"));
    // The other files of the run are written as usual.
    EXPECT_EQ(gorva::test::read_file(dir.path() / "Residuals.txt"),
              gorva::test::read_file(GORVA_GOLDEN "/lynx/Residuals.txt"));
}

// A course file saved with a byte order mark gives the same run as the file without it.
TEST(BatchFaults, ByteOrderMarkGivesTheSameModel) {
    gorva::test::TempDir plain, marked;
    const std::string lynx = gorva::test::read_file(GORVA_EXAMPLES "/LynxCanadian.txt");
    plain.write("LynxCanadian.txt", lynx);
    marked.write("LynxCanadian.txt", "\xEF\xBB\xBF" + lynx);
    const Result a = batch(plain.path(), kLynxRun + " --json");
    const Result b = batch(marked.path(), kLynxRun + " --json");
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.out, a.out);
    auto files_a = snapshot(plain.path()), files_b = snapshot(marked.path());
    files_a.erase("LynxCanadian.txt");
    files_b.erase("LynxCanadian.txt");
    EXPECT_EQ(files_b, files_a);
}

// A file name that is not UTF-8 still gives valid JSON, with U+FFFD for the bad byte.
TEST(BatchFaults, JsonStaysValidUtf8) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "Lynx\xE9.txt");
    const Result r = batch(dir.path(), "--json " + kLynxRun + " --set 'course_file=Lynx\xE9.txt'");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(JsonCheck::valid(r.out)) << r.out;
    EXPECT_NE(r.out.find("\"course_file\": \"Lynx\xEF\xBF\xBD.txt\""), std::string::npos) << r.out;
}

TEST(Json, StringsAreWellFormedUtf8) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"plain \"q\" \\ \n\x01", R"("plain \"q\" \\ \n\u0001")"},
        {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""},
        {"a\xE9z", "\"a\xEF\xBF\xBDz\""},                     // Latin-1 byte
        {"\x80\xBF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},         // stray continuation bytes
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},         // overlong '/'
        {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong, three bytes
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},         // cut at the end
        {std::string_view("\0", 1), R"("\u0000")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gorva::json::string(c.in), c.out);
        EXPECT_TRUE(JsonCheck::valid(gorva::json::string(c.in)));
    }
}

// The statistics beyond the result texts: the texts stay as they are, the sections follow, the
// JSON gains keys only, and the seed of the draws is recorded and repeats them.
// --evaluate adds its section after the run's texts, which stay as they were; with fewer than
// five held-out values it says so in a plain message and the run still ends with exit code 0
// (JSON null), its result files written.
TEST(Batch, EvaluateAddsASectionOrAMessage) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const Result plain = batch(dir.path(), kLynxRun);
    const Result text = batch(dir.path(), kLynxRun + " --evaluate");
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, plain.out.size()), plain.out);
    for (const char* line : {"\nForecast evaluation (one-step forecasts of the 14 held-out values, observations 101 to 114",
                             "Diebold-Mariano test of equal squared-error loss (horizon 1, 14 forecasts)"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    std::filesystem::remove(dir.path() / "Predictions.txt");
    const Result few = batch(dir.path(), kLynxRun + " --set n_predictions=4 --evaluate --json");
    EXPECT_EQ(few.exit_code, 0) << few.err;
    EXPECT_NE(few.out.find("\"forecast_evaluation\": null"), std::string::npos) << few.out;
    EXPECT_NE(few.out.find("\"Forecast evaluation: fewer than 5 held-out values (n_predictions); the comparison needs "
                           "at least 5.\""),
              std::string::npos)
        << few.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Predictions.txt"));
}

// --girf, --simulate and --skeleton add their sections after the run's texts and their members to
// the JSON; the same seed gives the same numbers (their refusals are in request_refusals.txt).
TEST(Batch, ImpulseResponsesSimulationAndSkeleton) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const std::string dynamics = " --girf 4 --girf-histories 30 --girf-draws 40 --girf-shocks 1 --simulate 25 --skeleton";
    const Result plain = batch(dir.path(), kLynxRun);
    const Result text = batch(dir.path(), kLynxRun + dynamics);
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, plain.out.size()), plain.out);
    // The sections follow the run's texts at once, in this order.
    EXPECT_EQ(text.out.find("Generalized impulse responses (30 histories, 40 draws each"), plain.out.size());
    std::size_t last = plain.out.size();
    for (const char* section : {"Generalized impulse responses (", "40 draws each", ", shock -1 s.d.\n",
                                ", shock +1 s.d.\n", "\nSimulated series (25 values, seed ",
                                "\nSkeleton (the model without noise)\n", "  From the last values: ",
                                "  From 20 constant starts", "\nStatistics seed\n"}) {
        const auto at = text.out.find(section, last);
        ASSERT_NE(at, std::string::npos) << section << "\n" << text.out;
        last = at;
    }

    const Result json = batch(dir.path(), kLynxRun + " --json" + dynamics);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(batch(dir.path(), kLynxRun + " --json" + dynamics).out, json.out);
    last = 0;
    for (const char* key : {"\"statistics_seed\": ", "\"girf\": [", "\"history_regime\": ", "\"shock\": -1",
                            "\"horizon\": 1", "\"mean\": ", "\"q05\": ", "\"q50\": ", "\"q95\": ",
                            "\"girf_info\": {", "\"draws\": 40", "\"simulation\": {", "\"values\": [",
                            "\"seed\": ", "\"skeleton\": {", "\"kind\": \"", "\"period\": ", "\"regimes\": [",
                            "\"attractors\": ["}) {
        const auto at = json.out.find(key, last);
        ASSERT_NE(at, std::string::npos) << key << "\n" << json.out;
        last = at;
    }
    EXPECT_EQ(json.out.find("\"shock\": 2"), std::string::npos);
    // Not asked: no member.
    const Result none = batch(dir.path(), kLynxRun + " --json");
    for (const char* key : {"\"girf\"", "\"simulation\"", "\"skeleton\""})
        EXPECT_EQ(none.out.find(key), std::string::npos) << key;
}

TEST(Batch, StandardErrorsForecastAndLinearityTest) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const std::string user = "--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 "
                             "--set min_obs=20 --set delay=2 --set max_ar_order=2 --set select_model=0 "
                             "--set n_thresholds=1 --set user_thresholds=3.32613095671079 ";
    const std::string stats = " --standard-errors --forecast 3 --forecast-paths 500 --linearity-test 9";

    const Result plain = batch(dir.path(), user);
    const Result text = batch(dir.path(), user + "--seed 7" + stats);
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, plain.out.size()), plain.out);
    for (const char* section : {"Standard errors (conditional on the thresholds; Student's t with 90 degrees",
                                "\nThreshold standard errors\n", "   profile 95 % [", "\nForecast (origin 114, 500 paths",
                                "\nLinearity test (AR(", "9 bootstrap replications", "\nStatistics seed\n  7\n"})
        EXPECT_NE(text.out.find(section), std::string::npos) << section << "\n" << text.out;

    const Result json = batch(dir.path(), user + "--json --seed 7" + stats);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(batch(dir.path(), user + "--json --seed 7" + stats).out, json.out);
    for (const char* key : {"\"seed\": null", "\"statistics_seed\": 7", "\"standard_errors\": [[",
                            "\"t_values\": [[", "\"p_values\": [[", "\"threshold_standard_errors\": [null]",
                            "\"threshold_intervals\": [[", "\"standard_errors_joint\": [[null", "\"forecast\": {",
                            "\"origin\": 114", "\"paths\": 500", "\"diverged_paths\": 0", "\"cancelled\": false",
                            "\"median\": ", "\"lower95\": ", "\"linearity\": {", "\"replications\": 9",
                            "\"trim\": 0.15", "\"order\": "})
        EXPECT_NE(json.out.find(key), std::string::npos) << key;
    // Without a seed of the user's, the user road draws from the clock and says which reading.
    const Result clock = batch(dir.path(), user + "--json --forecast 1");
    ASSERT_EQ(clock.exit_code, 0) << clock.err;
    EXPECT_NE(clock.out.find("\"statistics_seed\": 1"), std::string::npos);
    EXPECT_EQ(plain.out.find("Statistics seed"), std::string::npos);

    // Continuous under Unique Constant: the threshold has a standard error.
    const Result unique = batch(dir.path(), user + "--json --set constant_option=1");
    ASSERT_EQ(unique.exit_code, 0) << unique.err;
    EXPECT_NE(unique.out.find("\"threshold_standard_errors\": [0."), std::string::npos) << unique.out;
    // The profile intervals only with --standard-errors.
    EXPECT_NE(unique.out.find("\"threshold_intervals\": null"), std::string::npos) << unique.out;
}

// --threshold-bootstrap: the search draws what it draws without it (its texts are a prefix, its
// thresholds the same), the JSON's model holds the bootstrap intervals only when asked, each with
// its cut-off and replications, and the same seed gives the same intervals.
TEST(Batch, ThresholdBootstrapLeavesTheSearchAlone) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const std::string run = "--seed 3 --set course_file=LynxCanadian.txt --set n_observations=100 "
                            "--set n_predictions=14 --set min_obs=20 --set delay=2 --set max_ar_order=2 "
                            "--set constant_option=1 --set n_iterations=5";
    const Result plain = batch(dir.path(), run);
    const Result text = batch(dir.path(), run + " --threshold-bootstrap 19");
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out.substr(0, plain.out.size()), plain.out);
    for (const char* section : {"\nThreshold bootstrap intervals (19 residual bootstrap series", "   95 % [",
                                "cut-off ", "\nStatistics seed\n  3\n"})
        EXPECT_NE(text.out.find(section), std::string::npos) << section << "\n" << text.out;

    const Result json_plain = batch(dir.path(), run + " --json");
    const Result json = batch(dir.path(), run + " --json --threshold-bootstrap 19");
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json_plain.out.find("threshold_intervals_bootstrap"), std::string::npos);
    const auto thresholds = [](const std::string& out) {
        const auto at = out.find("\"thresholds\": ");
        return out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_EQ(thresholds(json.out), thresholds(json_plain.out));
    for (const char* key : {"\"threshold_intervals_bootstrap\": [", "\"lower\": ", "\"upper\": ", "\"level\": 0.95",
                            "\"replications\": 19", "\"replications_used\": ", "\"cutoff\": ",
                            "\"lower_limited_by\": ", "\"upper_limited_by\": "})
        EXPECT_NE(json.out.find(key), std::string::npos) << key << "\n" << json.out;
    EXPECT_EQ(batch(dir.path(), run + " --json --threshold-bootstrap 19").out, json.out);
}

// --charts DIR draws every chart as PNG and SVG, complete files named after the tabs, without a
// display, by the chart helper (gorva-batch itself loads no Qt); a folder that is not there is
// made, a file in its place refused before the run. The JSON carries the residual checks beside
// the model's own Ljung-Box value.
TEST(Batch, ChartsAreWrittenWholeWithoutADisplay) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    std::filesystem::create_directory(dir.path() / "charts");
    const Result run = batch(dir.path(), kLynxRun + " --json --forecast 4 --forecast-paths 200 --charts charts",
                             "unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM;");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* name : {"series", "regimes", "coefficients", "autocorrelations", "squared-autocorrelations",
                             "qq-plot", "histogram"}) {
        const std::string png = gorva::test::read_file(dir.path() / "charts" / (std::string(name) + ".png"));
        ASSERT_GT(png.size(), 1000u) << name;
        EXPECT_EQ(png.substr(1, 3), "PNG") << name;
        // 960 x 600 at two pixels per point, and the closing chunk is there.
        const auto be32 = [&png](std::size_t at) {
            return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        EXPECT_EQ(be32(16), 1920u) << name;
        EXPECT_EQ(be32(20), 1200u) << name;
        EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << name;
        const std::string svg = gorva::test::read_file(dir.path() / "charts" / (std::string(name) + ".svg"));
        EXPECT_NE(svg.find("<svg"), std::string::npos) << name;
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << name;
    }
    for (const char* key : {"\"ljung_box\": ", "\"residual_checks\": {", "\"lags\": ", "\"ljung_box_p_value\": ",
                            "\"mcleod_li\": ", "\"mcleod_li_p_value\": ", "\"level_slope_covariance\": [["})
        EXPECT_NE(run.out.find(key), std::string::npos) << key;

    const Result missing = batch(dir.path(), kLynxRun + " --charts new/charts");
    EXPECT_EQ(missing.exit_code, 0) << missing.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "new" / "charts" / "qq-plot.svg"));
    const Result file = batch(dir.path(), kLynxRun + " --charts LynxCanadian.txt");
    EXPECT_EQ(file.exit_code, 2);
    EXPECT_NE(file.err.find("--charts: LynxCanadian.txt is not a folder"), std::string::npos) << file.err;
    EXPECT_EQ(batch(dir.path(), "--charts").exit_code, 2);
    const Result libraries = shell(dir.path(), "ldd '" GORVA_BATCH "'");
    EXPECT_EQ(libraries.out.find("libQt"), std::string::npos) << libraries.out;
}

// Many series at once: scripts/run-many.sh runs each in a folder of its own with GNU parallel and
// prints one JSON line per series, each the single run's JSON on one line.
TEST(Batch, ManySeriesInParallelEqualSingleRuns) {
    if (std::system("command -v parallel > /dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
    gorva::test::TempDir dir;
    const std::string text = gorva::test::read_file(GORVA_EXAMPLES "/LynxCanadian.txt");
    // Four series: the lynx values, and the same shifted by 1, 2 and 3 (other models, same shape).
    std::vector<std::string> names;
    for (int shift = 0; shift < 4; ++shift) {
        std::istringstream in(text);
        std::string out;
        double v;
        while (in >> v) out += std::to_string(v + shift) + "\n";
        names.push_back("s" + std::to_string(shift) + ".txt");
        dir.write("series/" + names.back(), out);
    }
    const std::string args = "--seed 5 --set n_observations=100 --set n_predictions=14 --set min_obs=20 "
                             "--set n_iterations=3 --set n_chromosomes=8";
    const Result many = shell(dir.path(), "GORVA_BATCH='" GORVA_BATCH "' '" GORVA_SCRIPTS
                                          "/run-many.sh' out series/s0.txt series/s1.txt series/s2.txt "
                                          "series/s3.txt -- " + args);
    ASSERT_EQ(many.exit_code, 0) << many.err;
    std::istringstream lines(many.out);
    for (const std::string& name : names) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << name;
        std::filesystem::create_directories(dir.path() / "single" / name);
        const Result single = batch(dir.path() / "single" / name,
                                    "--json --set course_file=" + (dir.path() / "series" / name).string() + " " + args);
        ASSERT_EQ(single.exit_code, 0) << single.err;
        std::string flat = single.out;
        std::erase(flat, '\n');
        // The same but for the paths of the files written, which are the folders' own.
        const auto before_files = [](const std::string& json) { return json.substr(0, json.find("\"files\": [")); };
        EXPECT_EQ(before_files(line), before_files(flat)) << name;
        EXPECT_NE(line.find("\"path\": \"" + (dir.path() / "out" / name.substr(0, 2) / "Output.xls").string() + "\""),
                  std::string::npos)
            << line;
        // The result files of each series stay in its own folder.
        EXPECT_EQ(gorva::test::read_file(dir.path() / "out" / name.substr(0, 2) / "Output.xls"),
                  gorva::test::read_file(dir.path() / "single" / name / "Output.xls"));
    }
}

// Every error reaches the front end's one mapping: an allocation failure, wherever it is raised
// (here injected in place of the run, on the run's thread and on a worker whose error the run
// carries back), prints the three lines and exits 1; other kinds keep their exit codes.
TEST(BatchErrors, KindsMapToExitCodes) {
    using gorva::RunOutcome;
    const std::string three_lines =
        "Numerical Recipes run-time error...\nallocation failure in dvector()\n...now exiting to system...\n";
    struct Case {
        const char* name;
        std::function<RunOutcome(gorva::Context&)> run;
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"allocator", [](gorva::Context&) -> RunOutcome { throw gorva::AllocationFailure("allocation failure in dvector()"); },
         1, three_lines},
        {"worker thread",
         [](gorva::Context&) -> RunOutcome {
             std::exception_ptr error;
             std::thread([&] {
                 try {
                     throw gorva::AllocationFailure("allocation failure in dvector()");
                 } catch (...) {
                     error = std::current_exception();
                 }
             }).join();
             std::rethrow_exception(error);
         },
         1, three_lines},
        {"standard library", [](gorva::Context&) -> RunOutcome { throw std::bad_alloc(); }, 1,
         "Numerical Recipes run-time error...\nallocation failure\n...now exiting to system...\n"},
        {"input", [](gorva::Context&) -> RunOutcome { throw gorva::RunError("Element 3 could not be read", gorva::ErrorKind::Input); },
         3, "Element 3 could not be read\n"},
        {"anything else", [](gorva::Context&) -> RunOutcome { throw std::logic_error("broken"); }, 3,
         "gorva-batch: internal error: broken\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = gorva::batch::main({"--seed", "1"}, c.run);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.exit_code) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        EXPECT_EQ(out, "") << c.name;
    }
}

// The names of the files in `dir` that are not the course file: the result files, the lock file
// and anything left behind.
std::set<std::string> left_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "LynxCanadian.txt") names.insert(e.path().filename().string());
    return names;
}

const std::set<std::string> kResultSet{".gorva.lock", "Output.xls", "Predictions.txt", "Residuals.txt"};

// Two runs started together in one folder: each final set is the complete set of one of them,
// never a mix, both succeed, and no temporary stays behind.
TEST(BatchFaults, TwoRunsInOneFolderLeaveOneRunsSet) {
    const auto set_of = [](const std::filesystem::path& dir) {
        std::map<std::string, std::string> files = snapshot(dir);
        files.erase("LynxCanadian.txt");
        files.erase(".gorva.lock");
        return files;
    };
    const std::string run = " --set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 "
                            "--set min_obs=20 --set n_iterations=3 --set n_chromosomes=10";
    std::map<std::string, std::string> alone[2];
    for (int k = 0; k < 2; ++k) {
        gorva::test::TempDir dir;
        std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
        ASSERT_EQ(batch(dir.path(), "--seed " + std::to_string(11 + k) + run).exit_code, 0);
        alone[k] = set_of(dir.path());
    }
    ASSERT_NE(alone[0], alone[1]);
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const std::string both = "'" GORVA_BATCH "' --seed 11" + run + " >/dev/null & a=$!; '" GORVA_BATCH
                             "' --seed 12" + run + " >/dev/null & b=$!; wait $a; ra=$?; wait $b; echo $ra $?";
    for (int round = 0; round < 6; ++round) {
        const Result r = shell(dir.path(), both);
        EXPECT_EQ(r.out, "0 0\n") << r.err;
        const auto now = set_of(dir.path());
        EXPECT_TRUE(now == alone[0] || now == alone[1]) << "round " << round;
        EXPECT_EQ(left_in(dir.path()), kResultSet);
    }
}

// No model is no success: exit code 5 with the reason, no result file touched (the residuals
// file is not emptied), and the JSON says which files were left; numbers that are not finite are
// null.
TEST(BatchFaults, NoModelExits5AndTouchesNoFile) {
    PreviousResults prev;
    std::string constant, huge;
    for (int t = 0; t < 114; ++t) {
        constant += "2.5\n";
        huge += t == 40 ? "1e308\n" : std::to_string(2.0 + (t % 7) * 0.25) + "\n";
    }
    prev.dir.write("constant.txt", constant);
    prev.dir.write("huge.txt", huge);
    auto before = prev.before;
    before["constant.txt"] = constant;
    before["huge.txt"] = huge;
    for (const std::string course : {"constant.txt", "huge.txt"}) {
        for (const std::string json : {"", " --json"}) {
            const Result r = batch(prev.dir.path(), kLynxRun + " --set course_file=" + course + json);
            EXPECT_EQ(r.exit_code, 5) << course << json << "\n" << r.out << r.err;
            EXPECT_EQ(r.err, "gorva-batch: no model: every candidate was rejected; no result file was touched\n")
                << course;
            EXPECT_EQ(snapshot(prev.dir.path()), before) << course;
            if (json.empty()) continue;
            EXPECT_TRUE(JsonCheck::valid(r.out)) << r.out;
            EXPECT_EQ(r.out.find("\"inf\""), std::string::npos);
            EXPECT_EQ(r.out.find("\"nan\""), std::string::npos);
            EXPECT_NE(r.out.find("\"model\": null"), std::string::npos);
            EXPECT_NE(r.out.find("\"file\": \"Residuals.txt\",\n      \"path\": \"Residuals.txt\",\n      \"written\": false,\n"
                                 "      \"reason\": \"no model was fitted\""),
                      std::string::npos)
                << r.out;
        }
    }
}

// A course file that is a pipe nobody writes to (or that stays silent): the first stop signal
// ends the wait with exit code 130 and no file touched.
TEST(BatchFaults, StopSignalEndsTheWaitForASilentPipe) {
    for (const std::string writer : {"", "sleep 5 > pipe & w=$!; "}) {
        PreviousResults prev;
        ASSERT_EQ(::mkfifo((prev.dir.path() / "pipe").c_str(), 0644), 0);
        const Result r = batch(prev.dir.path(),
                               kLynxRun + " --set course_file=pipe & p=$!; sleep 0.5; kill -TERM $p; wait $p; echo $?; "
                                          "[ -z \"$w\" ] || kill $w",
                               writer);
        EXPECT_EQ(r.out, "130\n") << writer << r.err;
        EXPECT_EQ(r.err, "gorva-batch: stopped by a signal; no file was touched\n");
        EXPECT_EQ(snapshot(prev.dir.path()), prev.before);
    }
}

// Standard output closed by its reader (`gorva-batch | head` after head ended): a failed write
// with exit code 4 and the reason, not a silent death by SIGPIPE.
TEST(BatchFaults, ClosedPipeOnStandardOutputGivesExitCode4) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    const Result r = shell(dir.path(), "{ sleep 0.3; '" GORVA_BATCH "' " + kLynxRun + "; echo $? > rc; } | true");
    EXPECT_EQ(gorva::test::read_file(dir.path() / "rc"), "4\n");
    EXPECT_EQ(r.err, "gorva-batch: standard output could not be written: Broken pipe\n");
}

namespace {

// The lynx run with `options` and --json, stopped by SIGTERM once it is under way: it exits with
// 130 and prints a valid JSON object, returned.
std::string stopped_lynx_json(const std::string& options) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    std::vector<std::string> args;
    std::istringstream words(kLynxRun + " --json " + options);
    for (std::string w; words >> w;) args.push_back(w);
    const pid_t pid = start_batch(dir.path(), args);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};
    const int status = stop_when_ready(pid, {SIGTERM}, std::chrono::milliseconds(300));
    EXPECT_TRUE(status != -1 && WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string out = gorva::test::read_file(dir.path() / ".stdout");
    EXPECT_TRUE(JsonCheck::valid(out)) << out;
    return out;
}

}  // namespace

// The first SIGTERM stops the linearity test too: it is reported as cut short, with the
// replications done and no p-value.
TEST(BatchFaults, StopSignalCutsTheLinearityTestShort) {
    const std::string out = stopped_lynx_json("--linearity-test 100000");
    EXPECT_NE(out.find("\"p_value\": null,\n    \"replications\": 100000,\n    \"completed\": "), std::string::npos) << out;
    EXPECT_NE(out.find("\"cancelled\": true"), std::string::npos);
    const auto at = out.find("\"completed\": ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::stoi(out.substr(at + 13)), 100000);
}

// The first SIGTERM stops the thresholds' bootstrap after its replication: no intervals, a message
// that says so, the model and its texts as without it.
TEST(BatchFaults, StopSignalLeavesNoBootstrapIntervals) {
    const std::string out = stopped_lynx_json("--threshold-bootstrap 100000");
    EXPECT_NE(out.find("\"thresholds\": [3."), std::string::npos) << out;
    EXPECT_EQ(out.find("threshold_intervals_bootstrap"), std::string::npos) << out;
    EXPECT_NE(out.find("\"Stopped: no bootstrap intervals of the thresholds.\""), std::string::npos) << out;
}

namespace {

// The Lynx values as a table: a date column, the values under a quoted header, another column.
std::string lynx_table() {
    std::istringstream in(gorva::test::read_file(GORVA_EXAMPLES "/LynxCanadian.txt"));
    std::string table = "\xEF\xBB\xBF" "year,\"lynx, log\",other\r\n";
    std::string value;
    for (int year = 1821; in >> value; ++year)
        table += std::to_string(year) + "," + value + "," + std::to_string(year % 7) + "\r\n";
    return table;
}

// The plain file of the Lynx values from the 1-based value `first` on.
std::string lynx_values(std::size_t first) {
    std::istringstream in(gorva::test::read_file(GORVA_EXAMPLES "/LynxCanadian.txt"));
    std::string value, out;
    for (std::size_t k = 1; in >> value; ++k)
        if (k >= first) out += value + "\n";
    return out;
}

// The text between two keys of a JSON report.
std::string between(const std::string& json, const std::string& from, const std::string& to) {
    const auto a = json.find(from), b = json.find(to, a);
    return a == std::string::npos || b == std::string::npos ? std::string("<missing>") : json.substr(a, b - a);
}

// A JSON report's text without the lines of the forecast steps' dates.
std::string without_step_dates(const std::string& json) {
    std::istringstream in(json);
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("\"date\": ") == std::string::npos) out += line + "\n";
    return out.substr(0, json.empty() || json.back() == '\n' ? out.size() : out.size() - 1);
}

// The Lynx run on another file name (the Lynx file name changes the first generation).
const std::string kTableRun =
    "--seed 2026 --set n_observations=90 --set n_predictions=10 --set n_iterations=5 --set n_chromosomes=10 "
    "--set min_obs=20 --set delay=2 --set max_ar_order=2";

}  // namespace

// A column of a table gives the run of the plain file of its values: the same texts, model and
// result files; `start` the run of the values from there, by number or by date.
TEST(BatchTables, AColumnGivesTheRunOfItsValues) {
    for (const std::string start : {"", "5", "1825"}) {
        gorva::test::TempDir dir;  // one per test: two would share their folder
        dir.write("table/lynx.csv", lynx_table());
        dir.write("plain/values.txt", lynx_values(start.empty() ? 1 : 5));
        const auto table_dir = dir.path() / "table", plain_dir = dir.path() / "plain";
        const std::string start_arg = start.empty() ? "" : " --set start=" + start;
        const Result a = batch(table_dir, kTableRun + " --set course_file=lynx.csv --set 'column=lynx, log'" + start_arg);
        const Result b = batch(plain_dir, kTableRun + " --set course_file=values.txt");
        ASSERT_EQ(a.exit_code, 0) << a.err;
        ASSERT_EQ(b.exit_code, 0) << b.err;
        EXPECT_EQ(a.out, b.out) << "start " << start;
        auto files_a = snapshot(table_dir), files_b = snapshot(plain_dir);
        files_a.erase("lynx.csv");
        files_b.erase("values.txt");
        EXPECT_EQ(files_a, files_b) << "start " << start;

        const Result ja = batch(table_dir, kTableRun + " --json --forecast 3 --set course_file=lynx.csv --set column=2" + start_arg);
        const Result jb = batch(plain_dir, kTableRun + " --json --forecast 3 --set course_file=values.txt");
        ASSERT_EQ(ja.exit_code, 0) << ja.err;
        EXPECT_EQ(between(ja.out, "\"model\"", "\"dates\""), between(jb.out, "\"model\"", "\"dates\""));
        EXPECT_EQ(without_step_dates(between(ja.out, "\"mean\"", "\"messages\"")),
                  between(jb.out, "\"mean\"", "\"messages\""));
        // The years label the values and the forecast steps.
        const std::string first_year = start.empty() ? "1821" : "1825";
        EXPECT_NE(ja.out.find("\"dates\": [\"" + first_year + "\", "), std::string::npos) << ja.out;
        const int last_year = std::stoi(first_year) + 99;
        EXPECT_NE(ja.out.find("\"date\": \"" + std::to_string(last_year + 3) + "\""), std::string::npos);
        EXPECT_NE(jb.out.find("\"dates\": []"), std::string::npos);
        EXPECT_TRUE(JsonCheck::valid(ja.out));
    }
}

// A bad table is refused with exit code 3, naming what is wrong; no result file is written.
TEST(BatchTables, BadTablesAreNamed) {
    gorva::test::TempDir dir;
    std::string table = lynx_table();
    const auto line5 = [&] {
        std::size_t at = 0;
        for (int i = 0; i < 4; ++i) at = table.find('\n', at) + 1;
        return at;
    }();
    std::string holed = table;
    holed.replace(line5, holed.find('\n', line5) - line5, "1824,,3\r");
    dir.write("holed.csv", holed);
    dir.write("lynx.csv", table);
    dir.write("noheader.csv", "1,2\n3,4\n");
    struct Case {
        std::string args, err;
    };
    const Case cases[] = {
        {"--set course_file=lynx.csv", "lynx.csv is a table: choose its column (year, lynx, log, other)\n"},
        {"--set course_file=lynx.csv --set column=sales", "lynx.csv has no column \"sales\" (year, lynx, log, other)\n"},
        {"--set course_file=holed.csv --set column=2", "holed.csv line 5, column lynx, log: empty cell\n"},
        {"--set course_file=noheader.csv", "noheader.csv is a table: choose its column (columns 1 to 2)\n"},
        {"--set course_file=lynx.csv --set column=2 --set start=1950",
         "start: \"1950\" is not a value number (1 to 114) nor a date of the file\n"},
        {"--set course_file=lynx.csv --set column=2 --set start=20",
         "lynx.csv: column lynx, log has 95 values from value 20, the run needs 100\n"},
    };
    for (const auto& c : cases) {
        const Result r = batch(dir.path(), kTableRun + " " + c.args);
        EXPECT_EQ(r.exit_code, 3) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    EXPECT_EQ(snapshot(dir.path()).size(), 3u);
}

// The settings in the JSON keep their keys and order; the new ones follow.
TEST(BatchTables, SettingsJsonAddsTheNewKeysAfterTheOthers) {
    gorva::test::TempDir dir;
    dir.write("values.txt", lynx_values(1));
    const Result r = batch(dir.path(), kTableRun + " --json --set course_file=values.txt --set start=3 --set criterion=0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string settings = between(r.out, "\"settings\"", "\"seed\"");
    std::vector<std::string> keys;
    for (std::size_t at = 0; (at = settings.find("\n    \"", at)) != std::string::npos;) {
        at += 6;
        keys.push_back(settings.substr(at, settings.find('"', at) - at));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "delay", "n_observations", "max_ar_order", "max_regimes", "min_obs", "n_thresholds",
                        "select_model", "user_thresholds", "course_file", "constant_option", "n_autocorrelations",
                        "n_predictions", "n_chromosomes", "n_iterations", "p_crossover", "p_mutation", "p_selection",
                        "adjusting_constant", "print_flag", "fitness_kind", "criterion", "column", "start",
                        "threshold_variable", "constant_option_name", "select_model_name", "criterion_name", "fitness_kind_name",
                        "print_flag_name"}));
    EXPECT_NE(settings.find("\"start\": \"3\""), std::string::npos);
    EXPECT_NE(settings.find("\"criterion_name\": \"Absolute\""), std::string::npos);
    EXPECT_NE(settings.find("\"constant_option_name\": \"Distinct Constant\""), std::string::npos);
    // One fitted value and one residual per estimation value, none before the first row of the fit.
    const std::string fitted = between(r.out, "\"fitted\": [", "\"residuals\"");
    EXPECT_TRUE(fitted.starts_with("\"fitted\": [null, null, ")) << fitted;
    EXPECT_FALSE(fitted.starts_with("\"fitted\": [null, null, null")) << fitted;
    std::size_t commas = 0;
    for (const char c : fitted) commas += c == ',';
    EXPECT_EQ(commas, 90u);  // 89 between the 90 values, one after the array
}

// The spreadsheet holds numbers as numbers, under named headers, in the named sheets.
TEST(BatchTables, SpreadsheetHoldsNumbers) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    gorva::test::TempDir dir;
    dir.write("lynx.csv", lynx_table());
    const Result r = batch(dir.path(), kTableRun + " --set course_file=lynx.csv --set column=2 --forecast 3 --xlsx out.xlsx");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto part = [&](const std::string& name) { return shell(dir.path(), "unzip -p out.xlsx " + name).out; };
    const std::string book = part("xl/workbook.xml");
    for (const char* sheet : {"Fit", "Held out", "Coefficients", "Summary", "Forecast"})
        EXPECT_NE(book.find("name=\"" + std::string(sheet) + "\""), std::string::npos) << sheet;
    const std::string strings = part("xl/sharedStrings.xml");
    for (const char* header : {"date", "value", "fitted", "residual", "regime", "standard_error", "n_observations"})
        EXPECT_NE(strings.find(std::string(">") + header + "<"), std::string::npos) << header;
    // Fit: the first value of the series as a number cell (no t="s"); the date as a string.
    const std::string fit = part("xl/worksheets/sheet1.xml");
    EXPECT_NE(fit.find("<c r=\"B2\"><v>2.42975228000241</v></c>"), std::string::npos) << fit.substr(0, 2000);
    EXPECT_NE(fit.find("<c r=\"A2\" t=\"s\">"), std::string::npos);
    EXPECT_NE(fit.find("<c r=\"E5\"><v>"), std::string::npos) << "the regime of the first fitted row";
    // A path that cannot be written: exit code 4, the other results are there.
    const Result bad = batch(dir.path(), kTableRun + " --set course_file=lynx.csv --set column=2 --xlsx no/such/out.xlsx");
    EXPECT_EQ(bad.exit_code, 4);
    EXPECT_NE(bad.err.find("gorva-batch: spreadsheet not written: out.xlsx"), std::string::npos) << bad.err;
    EXPECT_FALSE(bad.out.empty());
}

// A spreadsheet path that is not the run's to write is refused before the run, with exit code 2
// and nothing touched: the course file, a result file, the lock file, a device, a folder, a pipe.
TEST(BatchFaults, SpreadsheetPathsThatAreNotOursAreRefused) {
    PreviousResults prev;
    std::filesystem::create_directory(prev.dir.path() / "folder");
    ASSERT_EQ(::mkfifo((prev.dir.path() / "pipe").c_str(), 0644), 0);
    auto before = snapshot(prev.dir.path());
    struct Case {
        std::string path, refusal;
    };
    const Case cases[] = {
        {"LynxCanadian.txt", "is the course file"},
        {"./folder/../LynxCanadian.txt", "is the course file"},
        {"Output.xls", "is a result file of the run"},
        {"Predictions.txt", "is a result file of the run"},
        {"Residuals.txt", "is a result file of the run"},
        {".gorva.lock", "is the lock file of the result files"},
        {"/dev/null", "is not a regular file"},
        {"folder", "is not a regular file"},
        {"pipe", "is not a regular file"},
    };
    for (const Case& c : cases) {
        const Result r = batch(prev.dir.path(), kLynxRun + " --xlsx " + c.path);
        EXPECT_EQ(r.exit_code, 2) << c.path;
        EXPECT_EQ(r.err, "gorva-batch: --xlsx: " + c.path + " " + c.refusal + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(prev.dir.path()), before) << c.path;
    }
    // The working folder's files, named from outside it.
    const Result r = batch(prev.dir.path() / "folder", kLynxRun + " --workdir .. --xlsx ../Output.xls");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "gorva-batch: --xlsx: ../Output.xls is a result file of the run\n");
}

// The spreadsheet is built in a file of the run's own that has no name, then put in place as the
// result files are: a link at its name is replaced, not written through, and a build killed by
// SIGXFSZ (the file size limit) leaves nothing behind, not even its build file.
TEST(BatchFaults, SpreadsheetIsNeverWrittenThroughALinkNorLeftHalfBuilt) {
    gorva::test::TempDir dir;
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    dir.write("victim.txt", "not a spreadsheet\n");
    std::filesystem::create_symlink("victim.txt", dir.path() / "m.xlsx");
    const Result r = batch(dir.path(), kLynxRun + " --xlsx m.xlsx");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(gorva::test::read_file(dir.path() / "victim.txt"), "not a spreadsheet\n");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "m.xlsx"));
    EXPECT_TRUE(gorva::test::read_file(dir.path() / "m.xlsx").starts_with("PK"));
    std::set<std::string> expected = kResultSet;
    expected.insert({"m.xlsx", "victim.txt"});
    EXPECT_EQ(left_in(dir.path()), expected);

    // The result files fit in 16 KiB, the spreadsheet does not: the kill comes while it is built,
    // before any result file is replaced.
    PreviousResults prev;
    const Result killed = batch(prev.dir.path(), "--seed 7" + kLynxRun.substr(11) + " --xlsx big.xlsx; echo $?",
                                "ulimit -f 16;");
    EXPECT_EQ(killed.out, std::to_string(128 + SIGXFSZ) + "\n") << killed.err;
    EXPECT_EQ(snapshot(prev.dir.path()), prev.before);
    EXPECT_EQ(left_in(prev.dir.path()), kResultSet);
}

// A course file that is a pipe or a device: read once, as a file is. A start no pipe can reach
// is refused without allocating for it, a table on a pipe is read by its column, a device of
// zeros is refused at once, and a pipe that never ends gives way to the first stop signal.
TEST(BatchFaults, PipesAndDevicesAsCourseFiles) {
    PreviousResults prev;
    prev.dir.write("lynx.csv", lynx_table());
    auto before = snapshot(prev.dir.path());
    struct Case {
        std::string command;
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"cat LynxCanadian.txt | '" GORVA_BATCH "' " + kLynxRun +
             " --set course_file=/dev/stdin --set start=18446744073709551615",
         3, "start: \"18446744073709551615\" is not a value number\n"},
        {"cat LynxCanadian.txt | '" GORVA_BATCH "' " + kLynxRun +
             " --set course_file=/dev/stdin --set start=1000000000000",
         3, "Element of time series less of 1000000000113\n"},
        {"'" GORVA_BATCH "' " + kLynxRun + " --set course_file=/dev/zero", 3, "Element 1 could not be read\n"},
        {"'" GORVA_BATCH "' " + kLynxRun + " --set course_file=/dev/zero --set column=1", 3,
         "File /dev/zero holds a NUL byte: it is no text\n"},
        {"yes '' 2>/dev/null | '" GORVA_BATCH "' " + kLynxRun + " --set course_file=/dev/stdin & p=$!; sleep 0.5; kill -TERM $p; "
                                                     "wait $p",
         130, "gorva-batch: stopped by a signal; no file was touched\n"},
    };
    for (const Case& c : cases) {
        const Result r = shell(prev.dir.path(), c.command);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.command << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_EQ(snapshot(prev.dir.path()), before) << c.command;
    }
    // The table on a pipe gives the run of the table file.
    const Result file = batch(prev.dir.path(), kTableRun + " --set course_file=lynx.csv --set column=2 --json");
    const Result piped = shell(prev.dir.path(), "cat lynx.csv | '" GORVA_BATCH "' " + kTableRun +
                                                    " --set course_file=/dev/stdin --set column=2 --json");
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(between(piped.out, "\"model\"", "\"messages\""), between(file.out, "\"model\"", "\"messages\""));
}

// Names that are not well-formed UTF-8 or hold control characters (a column named in
// Windows-1252, a stray control byte) are written into the spreadsheet as valid XML text.
TEST(BatchFaults, SpreadsheetNamesAreValidXml) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    gorva::test::TempDir dir;
    std::string table = lynx_table();
    table.replace(table.find("\"lynx, log\""), 11, "Ums\xE4tze\x01x");
    dir.write("lynx.csv", table);
    const Result r = batch(dir.path(), kTableRun + " --set course_file=lynx.csv --set 'column=Ums\xE4tze\x01x' --xlsx out.xlsx");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string strings = shell(dir.path(), "unzip -p out.xlsx xl/sharedStrings.xml").out;
    EXPECT_NE(strings.find(">Ums\xEF\xBF\xBDtzex<"), std::string::npos) << strings;
    for (const char c : strings) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t');
    EXPECT_EQ(strings.find("\xE4t"), std::string::npos);
}

// Numbers split by a tab and a blank are a stream of values, as a plain file always was.
TEST(BatchTables, TabsAndBlanksBetweenNumbersAreAStreamOfValues) {
    gorva::test::TempDir dir;
    std::istringstream in(lynx_values(1));
    std::string mixed, value;
    for (int k = 0; in >> value; ++k) mixed += value + (k % 3 == 2 ? "\n" : k % 3 == 0 ? "\t" : " ");
    dir.write("mixed/values.txt", mixed);
    dir.write("plain/values.txt", lynx_values(1));
    const Result a = batch(dir.path() / "mixed", kTableRun + " --set course_file=values.txt");
    const Result b = batch(dir.path() / "plain", kTableRun + " --set course_file=values.txt");
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
}

// In a sticky folder (/tmp, a shared folder) another user's run cannot replace the files it does
// not own: exit code 4, every file as it was, and no backup left behind (a hard link to a file it
// does not own could never be removed by it, by no later run either).
TEST(BatchFaults, AnotherUsersRunInAStickyFolderLeavesNoBackup) {
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    PreviousResults prev;
    namespace fs = std::filesystem;
    fs::permissions(prev.dir.path(), fs::perms::all | fs::perms::sticky_bit);
    for (const char* name : {"Residuals.txt", "Output.xls", "Predictions.txt"})
        fs::permissions(prev.dir.path() / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                    fs::perms::group_write | fs::perms::others_read |
                                                    fs::perms::others_write);
    const auto before = snapshot(prev.dir.path());
    const Result r = batch(prev.dir.path(), "--seed 7" + kLynxRun.substr(11),
                           "setpriv --reuid=nobody --regid=nogroup --clear-groups");
    EXPECT_EQ(r.exit_code, 4) << r.err;
    EXPECT_EQ(snapshot(prev.dir.path()), before);
    EXPECT_EQ(left_in(prev.dir.path()), kResultSet);
}

// The model-choice options on series that break naive arithmetic: too short, constant, explosive,
// near the largest and the smallest doubles, with a value that is not a number. Each run ends with
// a model (exit 0) or a clear reason (exit 3 or 5, one line naming it), never a crash; a run that
// ends without a model leaves every file as it was; the JSON stays valid, with no "nan" or "inf".
TEST(BatchFaults, ModelChoiceOptionsOnHostileSeries) {
    const std::string lynx = gorva::test::read_file(GORVA_EXAMPLES "/LynxCanadian.txt");
    std::vector<double> values;
    {
        std::istringstream in(lynx);
        double v;
        while (in >> v) values.push_back(v);
    }
    ASSERT_GE(values.size(), 114u);
    const auto text = [&](const std::function<std::string(int, double)>& f) {
        std::string s;
        for (int t = 0; t < 114; ++t) s += f(t, values[static_cast<std::size_t>(t)]) + "\n";
        return s;
    };
    const auto g17 = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return std::string(buf);
    };
    double x = 1.0;
    const std::map<std::string, std::string> series{
        {"constant.txt", text([](int, double) { return std::string("2.5"); })},
        {"explosive.txt", text([&](int t, double v) { return g17(x = 1.3 * x + v - 3.0 + (t % 3)); })},
        {"big.txt", text([&](int, double v) { return g17(v * 1e300); })},
        {"small.txt", text([&](int, double v) { return g17(v * 1e-300); })},
        {"nan.txt", text([&](int t, double v) { return t == 40 ? std::string("nan") : g17(v); })},
    };
    PreviousResults prev;
    auto before = prev.before;
    for (const auto& [name, body] : series) {
        prev.dir.write(name, body);
        before[name] = body;
    }
    // The settings of each series, and the shortest sample with the fewest held out (50 and 1).
    std::vector<std::pair<std::string, std::string>> courses;
    for (const auto& [name, body] : series) courses.emplace_back(name, " --set course_file=" + name);
    courses.emplace_back("tiny", " --set n_observations=50 --set n_predictions=1");
    // Each option, the replication counts at their lowest.
    const char* options[] = {"--linearity-test 1", "--regime-tests 1", "--model-selection",
                             "--threshold-bootstrap 19", "--evaluate", "--robust --regime-tests 1 --linearity-test 1",
                             "--select-regimes --regime-tests 1"};
    for (const auto& [course, settings] : courses) {
        for (const char* option : options) {
            const std::string args = kLynxRun + settings + " --json " + option;
            SCOPED_TRACE(args);
            const Result r = batch(prev.dir.path(), args);
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 2 || r.exit_code == 3 || r.exit_code == 5) << r.exit_code << r.err;
            EXPECT_EQ(r.err.find("internal error"), std::string::npos) << r.err;
            if (r.exit_code != 0) {
                EXPECT_FALSE(r.err.empty());
                EXPECT_EQ(snapshot(prev.dir.path()), before);
            }
            if (r.exit_code == 0 || r.exit_code == 5) {
                EXPECT_TRUE(JsonCheck::valid(r.out)) << r.out;
                EXPECT_EQ(r.out.find("\"nan\""), std::string::npos);
                EXPECT_EQ(r.out.find("\"inf\""), std::string::npos);
            }
            if (r.exit_code == 0) {
                // Put the folder back as it was for the next case.
                for (const auto& [file, bytes] : prev.before) prev.dir.write(file, bytes);
            }
        }
    }
}

// A stop signal in the middle of each model-choice statistic ends the run with exit code 130 (or
// 0 when it was already done), one line saying so, and a folder holding a complete set of result
// files and no temporary.
TEST(BatchFaults, StopSignalsDuringModelChoiceStatistics) {
    const std::vector<std::vector<std::string>> options{
        {"--linearity-test", "100000"},     {"--regime-tests", "100000"}, {"--threshold-bootstrap", "9999"},
        {"--select-regimes", "--regime-tests", "100000"}, {"--evaluate", "--set", "n_iterations=200"}};
    for (const auto& option : options) {
        for (const int sig : {SIGTERM, SIGINT}) {
            gorva::test::TempDir dir;
            std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
            std::vector<std::string> args{"--seed", "1", "--set", "course_file=LynxCanadian.txt", "--set",
                                          "n_observations=100", "--set", "n_predictions=14", "--set", "min_obs=20",
                                          "--set", "delay=2", "--set", "max_ar_order=2"};
            args.insert(args.end(), option.begin(), option.end());
            SCOPED_TRACE(option.front() + (sig == SIGTERM ? " TERM" : " INT"));
            const pid_t pid = start_batch(dir.path(), args);
            ASSERT_GT(pid, 0);
            const int status = stop_when_ready(pid, {sig}, std::chrono::milliseconds(400));
            ASSERT_TRUE(WIFEXITED(status)) << status;
            const int code = WEXITSTATUS(status);
            const std::string err = gorva::test::read_file(dir.path() / ".stderr");
            EXPECT_TRUE(code == 130 || code == 0) << code << err;
            if (code == 130) {
                EXPECT_NE(err.find("stopped by a signal"), std::string::npos) << err;
            }
            std::set<std::string> names = left_in(dir.path());
            names.erase(".stdout");
            names.erase(".stderr");
            EXPECT_TRUE(names.empty() || names == kResultSet) << names.size();
        }
    }
}

// --charts naming a link: a link to a folder draws into that folder (the link stays a link); a
// dangling link or a link to a file is refused before the run with the reason, and nothing is made
// or written where it points.
TEST(BatchFaults, ChartsFolderThatIsALink) {
    PreviousResults prev;
    const auto& d = prev.dir.path();
    std::filesystem::create_directory(d / "real");
    std::filesystem::create_directory_symlink(d / "real", d / "to-folder");
    std::filesystem::create_symlink(d / "nowhere", d / "dangling");
    std::filesystem::create_symlink(d / "LynxCanadian.txt", d / "to-file");
    const Result ok = batch(d, kLynxRun + " --charts to-folder");
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_TRUE(std::filesystem::is_symlink(d / "to-folder"));
    EXPECT_GT(std::filesystem::file_size(d / "real" / "series.png"), 1000u);

    for (prev.before = snapshot(d); const char* link : {"dangling", "to-file"}) {
        const Result r = batch(d, kLynxRun + " --charts " + link);
        EXPECT_EQ(r.exit_code, 2) << link;
        EXPECT_NE(r.err.find(std::string("gorva-batch: --charts: ") + link), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(d / "nowhere"));
        EXPECT_EQ(snapshot(d), prev.before) << link;
    }
}
