/*
 * Checks the option and statistic tables, the builder that turns named text values into a Request,
 * and the order and repeatability of an analysis report. The tables come first, because
 * find_option and the builder's defaults rest on them. Then build_request is fed bad and good
 * values, and finally its requests go through analyse, whose result is read both as rendered JSON
 * and text and as plain fields. GORVA_DATASETS and GORVA_EXAMPLES must be string literals set by
 * the build, since they are joined to file names at compile time.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "analysis/analysis.hpp"
#include "analysis/catalogue.hpp"
#include "base/error.hpp"
#include "request_cases.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

// Turns the outcome of build_request into a string, so that a refusal can be compared word for
// word. Input that is wrongly let through yields "accepted", which then shows up in the failed
// comparison. The kind check does not stop the test, so the text is still compared when the kind
// differs.
std::string refusal(const NamedValues& settings, const NamedValues& options) {
    try {
        build_request(settings, options);
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::BadSetting);
        return e.what();
    }
    return "accepted";
}

}  // namespace

// Every statistic is asked by an option of its own name; names, flags and JSON keys are unique;
// the statistics' progress labels name what they count.
TEST(Catalogue, RowsAreConsistent) {
    // The sets hold views, so the rows must outlive them; insert reports false in second for a
    // duplicate.
    std::set<std::string_view> names, flags, keys;
    for (const OptionRow& o : option_rows()) {
        EXPECT_TRUE(names.insert(o.name).second) << o.name;
        // Several options may lack a flag, and without this test the second empty one would count
        // as a duplicate.
        if (!o.flag.empty()) {
            EXPECT_TRUE(flags.insert(o.flag).second) << o.flag;
        }
        if (o.kind == OptionKind::Count || o.kind == OptionKind::OptionalCount) {
            EXPECT_LE(o.lo, o.hi) << o.name;
            if (o.default_value) {
                EXPECT_TRUE(o.default_value >= o.lo && o.default_value <= o.hi) << o.name;
            }
        }
        // Compares addresses, not contents: the lookup must return the very row in the table, so a
        // copy would fail.
        EXPECT_EQ(find_option(o.name), &o);
    }
    for (const StatisticRow& s : statistic_rows()) {
        EXPECT_NE(find_option(s.name), nullptr) << s.name;
        EXPECT_TRUE(keys.insert(s.json_key).second) << s.json_key;
        // Both sides are booleans, so this holds in both directions: a Run row has no compute
        // function, and a row of any other stage must have one.
        EXPECT_EQ(s.compute == nullptr, s.stage == StatisticStage::Run) << s.name;
        // Likewise, a json function is present exactly when the stage is After.
        EXPECT_EQ(s.json != nullptr, s.stage == StatisticStage::After) << s.name;
        if (s.tells_no_model && s.stage != StatisticStage::Run) {
            EXPECT_FALSE(s.progress_label.empty()) << s.name;
        }
        EXPECT_EQ(find_statistic(s.name), &s);
        // Sets the statistic's own option alone, at its default, which must be enough to ask for
        // it; an empty Options must ask for none.
        Options given;
        given.set(s.name, find_option(s.name)->default_value);
        EXPECT_TRUE(s.asked(given)) << s.name;
        EXPECT_FALSE(s.asked(Options{})) << s.name;
    }
    // An unknown name throws instead of answering false, so a misspelt name can't pass for an
    // option that was not given.
    EXPECT_THROW(Options{}.has("no_such_option"), Error);
}

// The refusals all faces share, and the values the builder records.
TEST(Catalogue, RequestBuilderRefusesOnceForEveryFace) {
    for (const auto& c : test::request_refusals(GORVA_DATASETS "/request_refusals.txt"))
        EXPECT_EQ(refusal(c.settings, c.options), c.text);
    // Edge cases of single options: the seed has twenty digits, more than a 64-bit integer can
    // hold, and 0 for regime_tests lies just below its lowest allowed value, 1.
    const std::pair<NamedValues, std::string> more[] = {
        {{{"forecast", ""}}, "forecast needs a value"},
        {{{"seed", "99999999999999999999"}}, "seed: \"99999999999999999999\" is out of range"},
        {{{"robust", "yes"}}, "robust takes no value, not \"yes\""},
        {{{"xlsx", ""}}, "xlsx needs a file name"},
        {{{"workdir", ""}}, "workdir needs a folder"},
        {{{"colour", "1"}}, "unknown option \"colour\""},
        {{{"regime_tests", "0"}}, "regime_tests: 0 is outside the allowed range 1 to 100000"},
    };
    for (const auto& [options, text] : more) EXPECT_EQ(refusal({}, options), text);

    const Request r = build_request({{"max_ar_order", "2"}},
                                    {{"linearity_test", ""}, {"forecast", "7"}, {"exhaustive", ""}, {"seed", "-5"}});
    EXPECT_EQ(r.settings.model.max_ar_order, 2);
    // The exhaustive option is given among the options, yet its effect is read from the model
    // settings.
    EXPECT_EQ(model_selection_of(r.settings.model), ModelSelection::Exhaustive);
    // Given without a value, linearity_test takes the default of its row, whereas forecast is
    // refused above in the same case.
    EXPECT_EQ(r.options.number("linearity_test"), find_option("linearity_test")->default_value);
    EXPECT_EQ(r.options.number("forecast"), 7);
    EXPECT_EQ(r.options.number("forecast_paths"), find_option("forecast_paths")->default_value);
    // number falls back to the row's default for an option that was not given, so only has tells
    // whether it was asked for.
    EXPECT_FALSE(r.options.has("forecast_paths"));
    EXPECT_EQ(r.options.number("seed"), -5);
    // The upper bound is inclusive: 100 passes and 101 throws.
    EXPECT_EQ(checked_count("forecast", 100, "h"), 100);
    EXPECT_THROW(checked_count("forecast", 101, "h"), Error);
    try {
        // The third argument is the label used in the message, which is why the text says "paths"
        // and not "forecast_paths".
        checked_count("forecast_paths", 0, "paths");
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "paths: 0 is outside the allowed range 1 to 1000000");
    }
}

// One analysis asking every statistic reports them in the catalogue's order, in the text as in
// the JSON, and draws each from the statistics seed whatever else is asked beside it.
TEST(Catalogue, ReportOrderIsTheRowOrder) {
    const NamedValues settings = {{"course_file", GORVA_EXAMPLES "/LynxCanadian.txt"},
                                  {"n_observations", "100"},
                                  {"n_predictions", "14"},
                                  {"min_obs", "20"},
                                  {"max_ar_order", "2"},
                                  {"delay", "2"},
                                  {"select_model", "0"},
                                  {"n_thresholds", "1"},
                                  {"user_thresholds", "2.8668778143375002"}};
    // The counts and the seed given here must be repeated in the smaller requests below, or their
    // results could not be compared.
    const NamedValues all = {{"standard_errors", ""}, {"robust", ""},          {"threshold_bootstrap", "19"},
                             {"forecast", "3"},        {"forecast_paths", "50"}, {"linearity_test", "9"},
                             {"regime_tests", "9"},    {"model_selection", ""}, {"evaluate", ""},
                             {"girf", "3"},            {"girf_histories", "20"}, {"girf_draws", "30"},
                             {"girf_shocks", "1"},     {"simulate", "40"},       {"skeleton", ""},
                             {"seed", "5"}};
    Request request = build_request(settings, all);
    request.replace_result_files = false;
    Observer quiet;
    const Analysis a = analyse(request, quiet);
    ASSERT_TRUE(a.report.model);
    const std::string json = analysis_json(a), text = analysis_text(a);
    // Each search starts where the previous key was found, so a key that appears only earlier
    // gives npos and fails. This checks order as well as presence.
    std::size_t last = 0;
    for (const char* key : {"\"statistics_seed\"", "\"forecast\"", "\"linearity\"", "\"regime_tests\"",
                            "\"model_selection\"", "\"forecast_evaluation\"", "\"girf\": [", "\"history_regime\": 1",
                            "\"girf_info\": {", "\"simulation\": {", "\"skeleton\": {", "\"kind\": "}) {
        const auto at = json.find(key, last);
        ASSERT_NE(at, std::string::npos) << key;
        last = at;
    }
    // The text is searched afresh from its start. Its seed line comes last, while the JSON puts
    // statistics_seed first.
    last = 0;
    for (const char* heading : {"Standard errors (", "Standard errors robust", "Threshold bootstrap intervals",
                                "Forecast (origin", "Linearity test (AR", "Model selection (",
                                "Generalized impulse responses (", "Simulated series (", "Skeleton (the model without noise)",
                                "Statistics seed"}) {
        const auto at = text.find(heading, last);
        ASSERT_NE(at, std::string::npos) << heading;
        last = at;
    }
    // The forecast alone gives the same paths as beside every other statistic.
    Request alone = build_request(settings, {{"forecast", "3"}, {"forecast_paths", "50"}, {"seed", "5"}});
    alone.replace_result_files = false;
    const Analysis b = analyse(alone, quiet);
    ASSERT_TRUE(a.report.statistics.forecast && b.report.statistics.forecast);
    EXPECT_EQ(a.report.statistics.forecast->steps.size(), b.report.statistics.forecast->steps.size());
    // Medians are compared exactly, without a tolerance, because the same seed must give identical
    // draws.
    for (std::size_t i = 0; i < b.report.statistics.forecast->steps.size(); ++i)
        EXPECT_EQ(a.report.statistics.forecast->steps[i].median, b.report.statistics.forecast->steps[i].median);
    // So do the simulation and the impulse responses: each has a stream of its own.
    Request dynamics = build_request(
        settings, {{"girf", "3"}, {"girf_histories", "20"}, {"girf_draws", "30"}, {"girf_shocks", "1"},
                   {"simulate", "40"}, {"seed", "5"}});
    dynamics.replace_result_files = false;
    const Analysis c = analyse(dynamics, quiet);
    ASSERT_TRUE(a.report.statistics.simulation && c.report.statistics.simulation);
    EXPECT_EQ(a.report.statistics.simulation->values, c.report.statistics.simulation->values);
    EXPECT_EQ(c.report.statistics.simulation->values.size(), 40u);
    EXPECT_EQ(c.report.statistics.simulation->seed, 5u);
    ASSERT_TRUE(a.report.statistics.girf && c.report.statistics.girf);
    // Stops the test on a mismatch, since the loop indexes the groups of both reports by one
    // count.
    ASSERT_EQ(a.report.statistics.girf->groups.size(), c.report.statistics.girf->groups.size());
    for (std::size_t g = 0; g < c.report.statistics.girf->groups.size(); ++g) {
        const ResponseGroup& x = a.report.statistics.girf->groups[g];
        const ResponseGroup& y = c.report.statistics.girf->groups[g];
        EXPECT_EQ(x.shock, y.shock);
        // Three steps follow from girf being "3" in both requests.
        ASSERT_EQ(x.steps.size(), 3u);
        for (std::size_t h = 0; h < x.steps.size(); ++h) EXPECT_EQ(x.steps[h].mean, y.steps[h].mean);
    }
    EXPECT_EQ(c.report.statistics.girf->draws, 30);
}
