// How an entry of a message table becomes its text, on small tables: the placeholders of a
// template, the argument a plural counts by, and the base tables that answer empty entries. The
// catalogue tests check the same code through every real message.

#include "message_format.h"

#include <QVariant>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::l10n {
namespace {

// A table laid out as the generator writes one: texts in a pool, entries and cases holding places.
class TableBuilder {
public:
    using Cases = std::initializer_list<std::pair<std::u16string_view, std::u16string_view>>;

    TableBuilder& text(std::u16string_view text)
    {
        const PooledText place = add(text);
        m_texts.push_back(textEntry(place.offset, place.size));
        return *this;
    }
    TableBuilder& missing()
    {
        m_texts.push_back({});
        return *this;
    }
    TableBuilder& plural(Cases forms)
    {
        const auto [first, count] = addCases(forms);
        m_texts.push_back(pluralEntry(first, count));
        return *this;
    }
    TableBuilder& select(std::u16string_view frame, Cases cases)
    {
        const PooledText place = add(frame);
        const auto [first, count] = addCases(cases);
        m_texts.push_back(selectEntry(place.offset, place.size, first, count));
        return *this;
    }
    // Refers to the builder, which must stay as it is while the table is used.
    MessageTable table(const MessageTable* base = nullptr) const
    {
        return { m_pool.data(), m_texts, m_cases, base };
    }

private:
    PooledText add(std::u16string_view text)
    {
        const PooledText place { std::uint32_t(m_pool.size()), std::uint32_t(text.size()) };
        m_pool += text;
        return place;
    }
    std::pair<std::uint16_t, std::uint16_t> addCases(Cases cases)
    {
        const auto first = std::uint16_t(m_cases.size());
        for (const auto& [name, text] : cases)
            m_cases.push_back({ add(name), add(text) });
        return { first, std::uint16_t(cases.size()) };
    }

    std::u16string m_pool;
    std::vector<MessageText> m_texts;
    std::vector<MessageCase> m_cases;
};

TableBuilder baseTexts()
{
    TableBuilder b;
    b.text(u"Hello")
        .text(u"Day {day}")
        .plural({ { u"one", u"1 leg" }, { u"other", u"{count} legs of {total}" } })
        .select(u"{kind} from {sender}", { { u"place", u"Location" }, { u"other", u"Content" } })
        .text(u"Bye");
    return b;
}

TEST(MessageTable, EmptyEntriesAnswerFromTheNearestBaseThatGivesThem)
{
    const TableBuilder baseTable = baseTexts();
    const MessageTable base = baseTable.table();
    TableBuilder languageTable;
    languageTable.text(u"Hallo").missing().missing().missing().text(u"");
    const MessageTable language = languageTable.table(&base);
    TableBuilder variantTable;
    variantTable.missing().text(u"{day}. Tag").missing().missing().missing();
    const MessageTable variant = variantTable.table(&language);

    EXPECT_EQ(plainText(variant, 0), u"Hallo");
    EXPECT_EQ(formatMessage(variant, 1, u"de", { { u"day", 3 } }), u"3. Tag");
    EXPECT_EQ(formatMessage(language, 1, u"de", { { u"day", 3 } }), u"Day 3");
    // An empty text is a text of its own, not a gap.
    EXPECT_EQ(plainText(variant, 4), u"");
    // A borrowed plural still counts by the rules of the catalogue asking: 0 is "one" in French,
    // but the literal "1 leg" serves the count 1 alone.
    EXPECT_EQ(formatMessage(variant, 2, u"fr", { { u"total", 9 }, { u"count", 0 } }), u"0 legs of 9");
    EXPECT_EQ(formatMessage(variant, 2, u"fr", { { u"total", 9 }, { u"count", 1 } }), u"1 leg");
    const QString sender = QStringLiteral("Ana");
    EXPECT_EQ(
        formatMessage(variant, 3, u"de", { { u"kind", QStringLiteral("x.place") }, { u"sender", sender } }),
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
        TableBuilder builder;
        builder.text(pattern);
        const MessageTable table = builder.table();
        EXPECT_EQ(formatMessage(table, 0, u"en", { { u"a", text }, { u"n", 7 }, { u"v", value } }),
            QStringView(expected))
            << QString::fromUtf16(pattern).toStdString();
    }
}

} // namespace
} // namespace orvanta::l10n
