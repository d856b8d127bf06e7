// How an entry of a message table becomes its text, on small tables: the placeholders of a
// template, the argument a plural counts by, and the base tables that answer empty entries. The
// catalogue tests check the same code through every real message.

#include "message_format.h"

#include <QVariant>
#include <gtest/gtest.h>

namespace orvanta::l10n {
namespace {

constexpr MessageCase kLegs[] = { { u"one", u"1 leg" }, { u"other", u"{count} legs of {total}" } };
constexpr MessageCase kKinds[] = { { u"place", u"Location" }, { u"other", u"Content" } };

constexpr MessageText kBaseTexts[] = {
    { u"Hello" },
    { u"Day {day}" },
    plural(kLegs),
    select(u"{kind} from {sender}", kKinds),
    { u"Bye" },
};
constexpr MessageTable kBase { kBaseTexts };

constexpr MessageText kLanguageTexts[] = { { u"Hallo" }, {}, {}, {}, { u"" } };
constexpr MessageTable kLanguage { kLanguageTexts, &kBase };

constexpr MessageText kVariantTexts[] = { {}, { u"{day}. Tag" }, {}, {}, {} };
constexpr MessageTable kVariant { kVariantTexts, &kLanguage };

TEST(MessageTable, EmptyEntriesAnswerFromTheNearestBaseThatGivesThem)
{
    EXPECT_EQ(plainText(kVariant, 0), u"Hallo");
    EXPECT_EQ(formatMessage(kVariant, 1, u"de", { { u"day", 3 } }), u"3. Tag");
    EXPECT_EQ(formatMessage(kLanguage, 1, u"de", { { u"day", 3 } }), u"Day 3");
    // An empty text is a text of its own, not a gap.
    EXPECT_EQ(plainText(kVariant, 4), u"");
    // A borrowed plural still counts by the rules of the catalogue asking: 0 is "one" in French,
    // but the literal "1 leg" serves the count 1 alone.
    EXPECT_EQ(formatMessage(kVariant, 2, u"fr", { { u"total", 9 }, { u"count", 0 } }), u"0 legs of 9");
    EXPECT_EQ(formatMessage(kVariant, 2, u"fr", { { u"total", 9 }, { u"count", 1 } }), u"1 leg");
    const QString sender = QStringLiteral("Ana");
    EXPECT_EQ(
        formatMessage(kVariant, 3, u"de", { { u"kind", QStringLiteral("x.place") }, { u"sender", sender } }),
        u"Location from Ana");
}

TEST(MessageTable, PlaceholdersAreBracedArgumentNamesAndNothingElse)
{
    const QString text = QStringLiteral("X");
    const QVariant value(2.5);
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        { u"{a}", u"X" },
        { u"{a}{a} and {n}, {v}", u"XX and 7, 2.5" },
        { u"{{a}}", u"{X}" },
        { u"{1} { a} {a {b}", u"{1} { a} {a {b}" }, // {b} names no argument of this call
        { u"{a", u"{a" },
        { u"no placeholder", u"no placeholder" },
        { u"", u"" },
    };
    for (const auto& [pattern, expected] : cases) {
        const MessageText entry[] = { { pattern } };
        const MessageTable table { entry };
        EXPECT_EQ(formatMessage(table, 0, u"en", { { u"a", text }, { u"n", 7 }, { u"v", value } }),
            QStringView(expected))
            << QString::fromUtf16(pattern).toStdString();
    }
}

} // namespace
} // namespace orvanta::l10n
