// The plural and select rules that every catalogue's messages share.

#include "app_localizations.h"
#include "message_rules.h"

#include <array>
#include <gtest/gtest.h>
#include <string_view>

namespace orvanta::l10n {
namespace {

using F = PluralForm;

struct PluralCase {
    const char* localeName;
    PluralForms forms;
    // Outcomes for the counts 0, 1, 2, 3, 5, 11, 21, 22, 100, 101.
    std::array<PluralForm, 10> expected;
};

constexpr std::array<int, 10> kCounts { 0, 1, 2, 3, 5, 11, 21, 22, 100, 101 };

const char* name(PluralForm f)
{
    switch (f) {
    case F::Zero:
        return "zero";
    case F::One:
        return "one";
    case F::Two:
        return "two";
    case F::Few:
        return "few";
    case F::Many:
        return "many";
    case F::Other:
        return "other";
    }
    return "?";
}

TEST(PluralRule, ChoosesTheFormEachLanguageSupplies)
{
    // The forms each language's leg count supplies; a "one" form without {count} serves 1 alone.
    const PluralForms oneOther { .oneMeansExactlyOne = true };
    const PluralCase cases[] = {
        // Arabic: 0 is "zero" but there is no zero form; 11–99 are "many", shown with "other".
        { "ar", { .two = true, .few = true, .oneMeansExactlyOne = true },
            { F::Other, F::One, F::Two, F::Few, F::Few, F::Other, F::Other, F::Other, F::Other, F::Other } },
        { "cs", { .few = true, .oneMeansExactlyOne = true },
            { F::Other, F::One, F::Few, F::Few, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        // French and Hindi put 0 into "one", Filipino most counts: a literal "1 …" form is not for them.
        { "fr", oneOther,
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        { "hi", oneOther,
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        { "fil", oneOther,
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        // Hebrew's 2 is "two"; without a two form it shows "other".
        { "he", oneOther,
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        { "pl", { .few = true, .oneMeansExactlyOne = true },
            { F::Other, F::One, F::Few, F::Few, F::Other, F::Other, F::Other, F::Few, F::Other, F::Other } },
        // Russian's one form carries the count, so 21 and 101 take it.
        { "ru", { .few = true },
            { F::Other, F::One, F::Few, F::Few, F::Other, F::Other, F::One, F::Few, F::Other, F::One } },
        { "uk", { .few = true },
            { F::Other, F::One, F::Few, F::Few, F::Other, F::Other, F::One, F::Few, F::Other, F::One } },
        { "en", oneOther,
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        { "pt", oneOther,
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        { "ro", oneOther,
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        // The variant's name has no rules of its own; Chinese has only "other", and 1 is still "one".
        { "zh_Hans", {},
            { F::Other, F::One, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        // Given zero and two forms, 0 and 2 take them even where the rules have no such category.
        { "en", { .zero = true, .two = true },
            { F::Zero, F::One, F::Two, F::Other, F::Other, F::Other, F::Other, F::Other, F::Other,
                F::Other } },
        { "ar", { .zero = true, .two = true, .few = true, .many = true },
            { F::Zero, F::One, F::Two, F::Few, F::Few, F::Many, F::Many, F::Many, F::Other, F::Other } },
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < kCounts.size(); ++i) {
            const PluralForm got = choosePluralForm(QString::fromLatin1(c.localeName), kCounts[i], c.forms);
            EXPECT_EQ(got, c.expected[i]) << c.localeName << " count " << kCounts[i] << ": got " << name(got)
                                          << ", expected " << name(c.expected[i]);
        }
    }
}

TEST(PluralRule, OneFormWithTheCountServesEveryCountTheRulesCallOne)
{
    // French 0 and Filipino counts not ending in 4, 6 or 9 are "one".
    EXPECT_EQ(choosePluralForm(u"fr", 0, {}), F::One);
    const std::pair<int, PluralForm> filipino[] = { { 0, F::One }, { 2, F::One }, { 3, F::One },
        { 4, F::Other }, { 6, F::Other }, { 9, F::Other }, { 11, F::One }, { 24, F::Other } };
    for (const auto& [count, expected] : filipino)
        EXPECT_EQ(choosePluralForm(u"fil", count, {}), expected) << count;
    // Portuguese 0 is "one" too; with a literal "1 …" form it shows "other" like every count but 1.
    EXPECT_EQ(choosePluralForm(u"pt", 0, {}), F::One);
    EXPECT_EQ(choosePluralForm(u"pt", 0, { .oneMeansExactlyOne = true }), F::Other);
    // A "two" category without a two form falls to the few form (Slovenian 102), then to "other".
    EXPECT_EQ(choosePluralForm(u"sl", 102, { .few = true }), F::Few);
    EXPECT_EQ(choosePluralForm(u"sl", 102, {}), F::Other);
    // Negative counts follow the category of their size, never the literal one form.
    EXPECT_EQ(choosePluralForm(u"en", -1, { .oneMeansExactlyOne = true }), F::Other);
    EXPECT_EQ(choosePluralForm(u"ru", -21, { .few = true }), F::One);
}

TEST(PluralRule, CategoriesComeFromCldr)
{
    EXPECT_EQ(pluralCategory(u"ar", 0), u"zero");
    EXPECT_EQ(pluralCategory(u"ar", 103), u"few");
    EXPECT_EQ(pluralCategory(u"ar", 111), u"many");
    EXPECT_EQ(pluralCategory(u"pl", 25), u"many");
    EXPECT_EQ(pluralCategory(u"ro", 119), u"few");
    EXPECT_EQ(pluralCategory(u"pt", 1000000), u"many");
    EXPECT_EQ(pluralCategory(u"ja", 1), u"other");
    // A locale name with no rules of its own uses its language's, and an unknown language "other".
    EXPECT_EQ(pluralCategory(u"zh_Hans", 1), u"other");
    EXPECT_EQ(pluralCategory(u"ru_RU", 21), u"one");
    EXPECT_EQ(pluralCategory(u"xx", 1), u"other");
}

TEST(SelectRule, WholeValueThenPartAfterLastDotThenOther)
{
    static constexpr std::u16string_view cases[] = { u"place", u"tour_stop", u"a.b", u"other" };
    const std::pair<const char16_t*, int> table[] = {
        { u"place", 0 },
        { u"tour_stop", 1 },
        { u"a.b", 2 }, // a case that holds a dot matches as a whole
        { u"x.place", 0 }, // the part after the last dot
        { u"x.y.tour_stop", 1 },
        { u"place.x", -1 },
        { u"Place", -1 }, // case-sensitive
        { u"", -1 },
        { u"x.", -1 },
        { u"unknown", -1 },
        { u"other", 3 },
    };
    for (const auto& [value, expected] : table)
        EXPECT_EQ(selectCase(QStringView(value), cases), expected) << QString::fromUtf16(value).toStdString();
}

TEST(SelectRule, EnglishSelectMessagesFallBackToOther)
{
    using namespace Qt::StringLiterals;
    const auto en = lookupAppLocalizations({ "en" });
    EXPECT_EQ(en->activityKind(u"tour_stop"_s), u"Stop");
    EXPECT_EQ(en->activityKind(QString()), u"Activity");
    EXPECT_EQ(en->activityKind(u"unheard_of"_s), u"Activity");
    EXPECT_EQ(en->activityKind(u"x.place"_s), u"Location");
    EXPECT_EQ(en->activityVerb(u"copied"_s), u"Copy saved");
    EXPECT_EQ(en->activityDetail(u"phone"_s), u"Call requested");
    EXPECT_EQ(en->activityDetail(u"directions"_s), u"Directions requested");
    EXPECT_EQ(en->activityField(u"longitude"_s), u"Position");
    EXPECT_EQ(en->receivedShareSummary(u"tour"_s, u"Ana"_s), u"Tour \u00B7 Ana");
    EXPECT_EQ(en->receivedShareSummary(QString(), u"Ana"_s), u"Content \u00B7 Ana");
    EXPECT_EQ(en->receivedShareSummary(u"shared.collection"_s, QString()), u"Collection \u00B7 ");
}

} // namespace
} // namespace orvanta::l10n
