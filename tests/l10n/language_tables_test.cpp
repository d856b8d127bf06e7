// Each language's own checks, one table per language (languages/<code>.cpp): the texts it gives,
// the forms its counts take and the rules that hold across its messages.

#include "language_checks.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace orvanta::catalogue_checks {

namespace {

// Gathers the table makers that the language files register and runs every table they build
// through one parameterised suite. Registration only stores a maker; languageChecks() calls the
// makers, sorts the tables and hands them to the suite as its parameters. Each test then walks one
// part of its table: texts, counts or rules. The list is a function-local static, so it exists by
// the first registration, whichever source file is initialised first.
std::vector<std::function<LanguageChecks()>>& registry()
{
    static std::vector<std::function<LanguageChecks()>> makers;
    return makers;
}

} // namespace

bool registerLanguageChecks(std::function<LanguageChecks()> make)
{
    registry().push_back(std::move(make));
    return true;
}

std::vector<LanguageChecks> languageChecks()
{
    std::vector<LanguageChecks> out;
    for (const auto& make : registry())
        out.push_back(make());
    // Registration follows the initialisation order across source files, which the language leaves
    // open. strcmp orders by the codes' text; < would compare pointers.
    std::sort(out.begin(), out.end(),
        [](const LanguageChecks& a, const LanguageChecks& b) { return std::strcmp(a.code, b.code) < 0; });
    return out;
}

namespace {

class LanguageCatalogue : public ::testing::TestWithParam<LanguageChecks> { };

TEST_P(LanguageCatalogue, GivesItsTexts)
{
    for (const TextRows& table : GetParam().texts) {
        SCOPED_TRACE(table.what);
        const auto l = table.catalogue();
        // Ends the whole test, so the tables after this one are not run.
        ASSERT_TRUE(l);
        for (const Case& row : table.rows)
            EXPECT_EQ(row.render(*l), QString::fromUtf8(row.expected)) << row.name;
    }
}

TEST_P(LanguageCatalogue, CountsTakeTheirForms)
{
    for (const CountTable& table : GetParam().countTables) {
        SCOPED_TRACE(table.what);
        const auto l = table.catalogue();
        ASSERT_TRUE(l);
        for (const CountRow& row : table.rows) {
            // A failed EXPECT does not stop the test, so min() below keeps a row of the wrong
            // width within both vectors.
            EXPECT_EQ(row.expected.size(), table.messages.size()) << row.count;
            for (size_t column = 0; column < std::min(table.messages.size(), row.expected.size()); ++column)
                EXPECT_EQ(table.messages[column](*l, row.count), QString::fromUtf8(row.expected[column]))
                    << row.count << " in column " << column;
        }
    }
    for (const CountList& list : GetParam().countLists) {
        SCOPED_TRACE(list.what);
        const auto l = list.catalogue();
        ASSERT_TRUE(l);
        for (const CountCase& row : list.rows)
            EXPECT_EQ(list.message(*l, row.count), QString::fromUtf8(row.expected)) << row.count;
    }
}

TEST_P(LanguageCatalogue, KeepsItsRules)
{
    for (const Rule& rule : GetParam().rules) {
        SCOPED_TRACE(rule.what);
        rule.check();
    }
}

// The code becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageCatalogue, ::testing::ValuesIn(languageChecks()),
    [](const ::testing::TestParamInfo<LanguageChecks>& info) { return std::string(info.param.code); });

} // namespace
} // namespace orvanta::catalogue_checks
