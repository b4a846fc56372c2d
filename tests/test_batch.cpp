#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// Runs gorva-batch with `args` in `dir`.
Result batch(const std::filesystem::path& dir, const std::string& args) {
    return shell(dir, "'" GORVA_BATCH "' " + args);
}

const std::string kLynxRun =
    "--seed 2026 --set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 "
    "--set n_iterations=5 --set n_chromosomes=10 --set min_obs=20 --set delay=2 --set max_ar_order=2";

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
    std::filesystem::copy_file(GORVA_EXAMPLES "/LynxCanadian.txt", dir.path() / "LynxCanadian.txt");
    struct Case {
        std::string args;
        int exit_code;
        std::string err;  // start of standard error
    };
    const Case cases[] = {
        {"--help", 0, ""},
        {"--frobnicate", 2, "gorva-batch: unknown argument \"--frobnicate\""},
        {"--set n_observations=1001", 2, "gorva-batch: n_observations: 1001 is outside the allowed range 50 to 1000"},
        {"--set p_crossover=1.0001", 2, "gorva-batch: p_crossover: 1.0001 is outside the allowed range 0 to 1"},
        {"--set max_regimes=x", 2, "gorva-batch: max_regimes: \"x\" is not an integer"},
        {"--set colour=blue", 2, "gorva-batch: unknown setting \"colour\""},
        {"--set select_model=3", 2, "gorva-batch: select_model: 3 is outside the allowed range 0 to 2"},
        // Refused in the dialogs' order: delay before n_observations.
        {"--set n_observations=20 --set delay=0", 2, "gorva-batch: delay: 0 is outside the allowed range 1 to 10"},
        {"--set n_chromosomes=0 --set p_crossover=2", 2,
         "gorva-batch: n_chromosomes: 0 is outside the allowed range 1 to 300"},
        {"--set course_file=missing.txt", 3, "File missing.txt could not be opened\n"},
        {"--set course_file=short.txt", 3, "Element of time series less of 500\n"},
        {"--set course_file=missing.txt --set select_model=0", 3, "File missing.txt could not be opened\n"},
        {"--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set select_model=0", 3,
         "The number of threshold should be at least 1\n"},
        {"--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set select_model=0 "
         "--set n_thresholds=4", 3,
         "The number of threshold should be at most 3\n"},
        {"--set course_file=LynxCanadian.txt --set n_observations=100 --set n_predictions=14 --set select_model=0 "
         "--set n_thresholds=1 --set user_thresholds=3.1",
         3, "Element of series do not exist\n"},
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
    EXPECT_NE(r.out.find("The exhaustive search tries at most two thresholds"), std::string::npos);  // max_regimes 4
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Residuals.txt"));

    // --exhaustive is select_model 2, and its best is at least as fit as the seeded search's.
    const Result same = batch(dir.path(), lynx + "--set select_model=2");
    EXPECT_EQ(same.out, r.out);
    const Result search = batch(dir.path(), lynx + "--seed 2026 --set n_iterations=5 --set n_chromosomes=10");
    ASSERT_EQ(search.exit_code, 0);
    EXPECT_EQ(json_value(search.out, "candidates"), "null");
    EXPECT_GE(std::stod(json_value(r.out, "best_fitness")), std::stod(json_value(search.out, "best_fitness")));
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
        EXPECT_EQ(line, flat) << name;
        // The result files of each series stay in its own folder.
        EXPECT_EQ(gorva::test::read_file(dir.path() / "out" / name.substr(0, 2) / "Output.xls"),
                  gorva::test::read_file(dir.path() / "single" / name / "Output.xls"));
    }
}
