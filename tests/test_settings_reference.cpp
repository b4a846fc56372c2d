#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "base/setting_values.hpp"
#include "base/settings.hpp"
#include "analysis/catalogue.hpp"
#include "base/settings_reference.hpp"
#include "test_util.hpp"

using namespace gorva;

namespace {

std::map<std::string, SettingReference> by_name() {
    std::map<std::string, SettingReference> out;
    for (const auto& r : settings_reference()) out.emplace(r.name, r);
    return out;
}

// The part of `path` between the line `begin` and the line `end`. With GORVA_UPDATE_DOCS set the
// part is replaced by `expected` (the file rewritten whole) before it is compared.
std::string generated_part(const std::filesystem::path& path, const std::string& begin, const std::string& end,
                           const std::string& expected) {
    std::string text = gorva::test::read_file(path);
    const auto b = text.find(begin + "\n");
    const auto e = text.find(end + "\n");
    if (b == std::string::npos || e == std::string::npos || e < b) {
        ADD_FAILURE() << path << " lacks the lines " << begin << " and " << end;
        return {};
    }
    const auto from = b + begin.size() + 1;
    if (std::getenv("GORVA_UPDATE_DOCS")) {
        text.replace(from, e - from, expected);
        const std::filesystem::path temp = path.string() + ".new";
        {
            std::ofstream out(temp, std::ios::binary);
            out << text;
            out.flush();
            EXPECT_TRUE(out.good()) << temp;
        }
        std::filesystem::rename(temp, path);
        return expected;
    }
    return text.substr(from, e - from);
}

}  // namespace

// Every name --set takes has one entry, and nothing else has one.
TEST(SettingsReference, ListsEverySettingOnce) {
    const auto entries = settings_reference();
    const auto names = by_name();
    EXPECT_EQ(names.size(), entries.size());
    for (const auto& [name, r] : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(known_setting(name));
        EXPECT_FALSE(r.meaning.empty());
    }
    for (const auto* name : {"n_observations", "user_thresholds", "threshold_variable", "column", "start",
                             "fitness_kind", "adjusting_constant"})
        EXPECT_EQ(names.count(name), 1U) << name;
}

// Defaults are the first-run values; values are the table's ranges or the names of its codes.
TEST(SettingsReference, DefaultsRangesAndCodeNames) {
    const auto names = by_name();
    const struct {
        const char* name;
        const char* default_text;
        const char* values;
    } cases[] = {
        {"n_observations", "450", "50 to 1000000"},
        {"p_selection", "0.9", "0 to 1"},
        {"course_file", "ExchangeRate.txt", "any text"},
        {"column", "empty", "any text"},
        {"n_thresholds", "0", "any integer"},
        {"constant_option", "2 (Distinct Constant)", "-1 Remove Mean, 0 No Constant, 1 Unique Constant, 2 Distinct Constant"},
        {"select_model", "1 (Genetic Search)", "0 User Thresholds, 1 Genetic Search, 2 Exhaustive"},
        {"print_flag", "0 (Yes)", "0 Yes, 1 No"},
        {"criterion", "1 (Relative)", "0 Absolute, 1 Relative"},
        {"fitness_kind", "0 (AIC)", "0 AIC, 1 MSE"},
        {"threshold_variable", "lag",
         "lag: Lagged series x[t-d]; difference: Change of the series x[t-d] - x[t-d-1]; column:NAME: Column NAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingReference& r = names.at(c.name);
        EXPECT_EQ(r.default_text, c.default_text);
        EXPECT_EQ(r.values, c.values);
    }
    // The range shown is the one --set enforces.
    const Field<ModelParameters>& n = *find_model_field("n_observations");
    EXPECT_EQ(names.at("n_observations").values, describe_range(*n.valid, FieldKind::Int));
}

// The names the JSON and the spreadsheet give the coded settings are those of the codes.
TEST(SettingsReference, CodeNamesAreTheNamedSettingsTexts) {
    EXPECT_EQ(constant_option_name(ConstantOption::RemoveMean), "Remove Mean");
    EXPECT_EQ(constant_option_name(ConstantOption::Distinct), "Distinct Constant");
    EXPECT_EQ(select_model_name(ModelSelection::UserThresholds), "User Thresholds");
    EXPECT_EQ(select_model_name(ModelSelection::Exhaustive), "Exhaustive");
    EXPECT_EQ(select_model_name(static_cast<ModelSelection>(7)), "Genetic Search");
    EXPECT_EQ(criterion_name(Criterion::Absolute), "Absolute");
    EXPECT_EQ(criterion_name(Criterion::Relative), "Relative");
    EXPECT_EQ(fitness_kind_name(FitnessKind::Mse), "MSE");
    EXPECT_EQ(print_flag_name(0), "Yes");
    EXPECT_EQ(print_flag_name(3), "No");  // every value but 0 writes no rows
}

// The guide and the manual page hold the reference as the table makes it
// (GORVA_UPDATE_DOCS=1 rewrites them: scripts/update-settings-docs.sh).
TEST(SettingsReference, DocumentsAgreeWithTheTable) {
    const std::filesystem::path source = GORVA_SOURCE_DIR;
    EXPECT_EQ(generated_part(source / "docs/guide.md", "<!-- settings: made from the settings table -->",
                             "<!-- end of settings -->", settings_markdown()),
              settings_markdown());
    EXPECT_EQ(generated_part(source / "packaging/gorva-batch.1.in", ".\\\" settings: made from the settings table",
                             ".\\\" end of settings", settings_roff()),
              settings_roff());
}

// The guide, the manual page and the Rd page hold the options as the catalogue makes them
// (GORVA_UPDATE_DOCS=1 rewrites them: scripts/update-settings-docs.sh).
TEST(OptionsReference, DocumentsAgreeWithTheCatalogue) {
    const std::filesystem::path source = GORVA_SOURCE_DIR;
    EXPECT_EQ(generated_part(source / "docs/guide.md", "<!-- options: made from the catalogue of the options -->",
                             "<!-- end of options -->", options_markdown()),
              options_markdown());
    EXPECT_EQ(generated_part(source / "packaging/gorva-batch.1.in", ".\\\" options: made from the catalogue of the options",
                             ".\\\" end of options", options_roff()),
              options_roff());
    EXPECT_EQ(generated_part(source / "r/man/gorva_analyse.Rd", "% options: made from the catalogue of the options",
                             "% end of options", options_rd()),
              options_rd());
    // The usage names every option of gorva-batch at a line start, within 100 columns.
    const std::string help = options_help_text();
    for (const auto& o : option_rows())
        if (!o.flag.empty()) {
            EXPECT_NE(help.find("  " + std::string(o.flag)), std::string::npos) << o.name;
        }
    std::size_t start = 0;
    while (start < help.size()) {
        const auto end = help.find('\n', start);
        EXPECT_LE(end - start, 100U) << help.substr(start, end - start);
        start = end + 1;
    }
}

// The help text keeps its lines within 100 columns and names each setting at the line start.
TEST(SettingsReference, HelpTextIsWrapped) {
    const std::string help = settings_help_text();
    std::size_t start = 0;
    while (start < help.size()) {
        const auto end = help.find('\n', start);
        EXPECT_LE(end - start, 100U) << help.substr(start, end - start);
        start = end + 1;
    }
    for (const auto& r : settings_reference()) EXPECT_NE(help.find("\n  " + r.name + " "), std::string::npos) << r.name;
}
