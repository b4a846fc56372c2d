/*
 * Pins down the settings records: their opening and starting values, the rule that fills them
 * before a first run, and the tables that describe their fields. The rule works on each record
 * separately, guided by the counters model_set and ga_set, and a non-zero counter keeps that
 * record as it is. The field tables supply names, reading order and optional ranges, which are
 * looked up by name and tested at their limits.
 */
#include <gtest/gtest.h>

#include "base/settings.hpp"

using namespace gorva;

TEST(Settings, OpeningValues) {
    const ModelParameters m = model_opening_values();
    EXPECT_EQ(m.n_observations, 450);
    EXPECT_EQ(m.max_regimes, 4);
    EXPECT_EQ(m.max_ar_order, 4);
    EXPECT_EQ(m.delay, 1);
    EXPECT_EQ(m.min_obs, 30);
    EXPECT_EQ(m.course_file, "ExchangeRate.txt");
    EXPECT_EQ(m.select_model, 1);
    EXPECT_EQ(m.n_thresholds, 0);
    // Three slots are one fewer than the opening max_regimes of 4, since k thresholds separate k +
    // 1 regimes.
    EXPECT_EQ(m.user_thresholds, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(m.constant_option, 2);
    EXPECT_EQ(m.n_autocorrelations, 10);
    EXPECT_EQ(m.n_predictions, 50);

    const GaParameters g = ga_opening_values();
    EXPECT_EQ(g.p_crossover, 0.9);
    EXPECT_EQ(g.p_mutation, 0.01);
    EXPECT_EQ(g.p_selection, 0.6);
    EXPECT_EQ(g.n_iterations, 100);
    EXPECT_EQ(g.n_chromosomes, 30);
    EXPECT_EQ(g.adjusting_constant, 100);
    EXPECT_EQ(g.print_flag, 0);
    EXPECT_EQ(g.criterion, 1);
    EXPECT_EQ(g.fitness_kind, 0);
}

// Sizes and probabilities start at zero and the file name empty, while the coded choices already
// hold the same codes as the opening values.
TEST(Settings, StartingValues) {
    const ModelParameters m = model_starting_values();
    EXPECT_EQ(m.n_observations, 0);
    EXPECT_EQ(m.course_file, "");
    EXPECT_EQ(m.select_model, 1);
    EXPECT_EQ(m.constant_option, 2);
    const GaParameters g = ga_starting_values();
    EXPECT_EQ(g.p_selection, 0.0);
    EXPECT_EQ(g.n_chromosomes, 0);
    EXPECT_EQ(g.criterion, 1);
}

TEST(Settings, FirstRunRuleAppliesOnlyWhileADialogWasNeverClosed) {
    Settings s;
    // Set to something other than the opening value 0, so that the rule would be caught if it
    // overwrote the thresholds.
    s.model.n_thresholds = 2;
    s.model.user_thresholds = {1.5, 2.5, 0.0};
    s.apply_first_run_rule();
    ModelParameters expected = model_opening_values();
    expected.n_thresholds = 2;  // no first-run value: left as it was
    expected.user_thresholds = {1.5, 2.5, 0.0};
    EXPECT_EQ(s.model, expected);
    GaParameters ga_expected = ga_opening_values();
    ga_expected.p_selection = 0.9;  // the one field whose first-run value differs
    EXPECT_EQ(s.ga, ga_expected);

    // A closed dialog (counter non-zero) keeps its record through later runs.
    s.ga = ga_opening_values();
    s.ga_set = 1;
    s.model.n_observations = 800;
    s.model_set = 1;
    // Both records now differ from what the rule would write: without the counters, p_selection
    // would become 0.9 and n_observations 450.
    s.apply_first_run_rule();
    EXPECT_EQ(s.ga.p_selection, 0.6);
    EXPECT_EQ(s.model.n_observations, 800);
}

// The comparison covers sequence as well as content, so adding, removing or moving a field fails
// here. The threshold array appears as three separate fields.
TEST(Settings, FieldTablesFollowTheDialogReadingOrder) {
    std::vector<std::string_view> model_order, ga_order;
    for (const auto& f : model_fields()) model_order.push_back(f.name);
    for (const auto& f : ga_fields()) ga_order.push_back(f.name);
    EXPECT_EQ(model_order, (std::vector<std::string_view>{
                               "delay", "n_observations", "max_ar_order", "max_regimes", "min_obs", "n_thresholds",
                               "select_model", "user_thresholds[0]", "user_thresholds[1]", "user_thresholds[2]",
                               "course_file", "constant_option", "n_autocorrelations", "n_predictions"}));
    EXPECT_EQ(ga_order, (std::vector<std::string_view>{"n_chromosomes", "n_iterations", "p_crossover", "p_mutation",
                                                       "p_selection", "adjusting_constant", "print_flag",
                                                       "fitness_kind", "criterion"}));
}

TEST(Settings, RangesAreInclusive) {
    struct Case {
        std::string_view field;
        double value;
        bool accepted;
    };
    // Rows sit on a limit or just beyond it: 1000000 observations pass and 1000001 do not, and
    // 1.0001 is refused as a probability without being rounded to 1.
    const Case cases[] = {
        {"n_observations", 50, true},   {"n_observations", 1000000, true}, {"n_observations", 1000001, false},
        {"max_regimes", 0, true},       {"delay", 0, false},            {"min_obs", 200, true},
        {"n_chromosomes", 0, false},    {"n_chromosomes", 301, false},  {"n_iterations", 0, true},
        {"p_mutation", 1.0, true},      {"p_mutation", 0.0, true},      {"p_mutation", 1.0001, false},
        {"p_crossover", -0.1, false},   {"adjusting_constant", 1000, true},
    };
    for (const auto& c : cases) {
        // A name is looked up in both tables, and a lookup without a match gives null. The
        // assertion below stops the test if both are null, so gf is dereferenced only when it is
        // set.
        const auto* mf = find_model_field(c.field);
        const auto* gf = find_ga_field(c.field);
        ASSERT_TRUE(mf || gf) << c.field;
        const auto& range = mf ? mf->range : gf->range;
        // A field may have no range, so this must hold before the range is dereferenced.
        ASSERT_TRUE(range.has_value()) << c.field;
        EXPECT_EQ(range->contains(c.value), c.accepted) << c.field << " " << c.value;
    }
    // The number of thresholds is a known field without limits of its own.
    EXPECT_FALSE(find_model_field("n_thresholds")->range.has_value());
    // The field kind governs how the limits are written: whole numbers appear in full, without an
    // exponent.
    EXPECT_EQ(describe_range(*find_model_field("n_observations")->range, FieldKind::Int), "50 to 1000000");
    EXPECT_EQ(describe_range(*find_ga_field("p_selection")->range, FieldKind::Real), "0 to 1");
}
