/*
 * Checks the text helpers against characters where simple per-unit handling goes wrong, such as
 * surrogate pairs, combining marks and letters whose case change alters the length.
 */
#include "core/text.h"

#include <gtest/gtest.h>

using namespace orvanta;

TEST(Text, TrimStripsUnicodeSpaceAndByteOrderMark)
{
    EXPECT_EQ(trimText(QStringLiteral("\uFEFF  Rome \u00A0\u2003\n")), QStringLiteral("Rome"));
    EXPECT_EQ(trimText(QStringLiteral(" \uFEFF ")), QString());
    // Only the ends are stripped; the same characters between letters stay.
    EXPECT_EQ(trimText(QStringLiteral("a \uFEFF b")), QStringLiteral("a \uFEFF b"));
}

TEST(Text, LengthsCountUnitsCodePointsAndGraphemes)
{
    struct Case {
        QString text;
        qsizetype units, codePoints, graphemes;
    } cases[] = {
        { QStringLiteral("Rome"), 4, 4, 4 },
        { QStringLiteral("🏔️"), 3, 2, 1 }, // astral + variation selector
        { QStringLiteral("e\u0301"), 2, 2, 1 }, // combining acute accent
        { QStringLiteral("👩‍👩‍👧"), 8, 5, 1 }, // joined family
        { QStringLiteral("🇮🇹x"), 5, 3, 2 }, // flag pair + letter
        { QString(), 0, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The family is three emoji of two units each plus two joiners of one: 8 units, 5 code
        // points, 1 grapheme.
        EXPECT_EQ(utf16Length(c.text), c.units);
        EXPECT_EQ(codePointCount(c.text), c.codePoints);
        EXPECT_EQ(graphemeCount(c.text), c.graphemes);
    }
    // Two code points are three units here, so a cut by units would split the emoji's surrogate
    // pair.
    EXPECT_EQ(leftCodePoints(QStringLiteral("a😀b"), 2), QStringLiteral("a😀"));
    EXPECT_EQ(leftCodePoints(QStringLiteral("ab"), 5), QStringLiteral("ab"));
}

TEST(Text, FoldingAndLowerCasingFollowUnicode)
{
    EXPECT_EQ(foldCase(QStringLiteral("Straße")), QStringLiteral("strasse"));
    EXPECT_EQ(foldCase(QStringLiteral("GROẞ")), QStringLiteral("gross"));
    // The capital Σ has two small forms, σ and the word-final ς, so both sides are folded before
    // comparing.
    EXPECT_EQ(foldCase(QStringLiteral("ΣΊΣΥΦΟΣ")), foldCase(QStringLiteral("σίσυφος")));
    // The dot survives as a separate combining mark, so the lower-case text is one unit longer.
    EXPECT_EQ(lowerCase(QStringLiteral("İstanbul")), QStringLiteral("i\u0307stanbul"));
    EXPECT_EQ(lowerCase(QStringLiteral("ẞ")), QStringLiteral("ß"));
    EXPECT_EQ(upperCase(QStringLiteral("straße")), QStringLiteral("STRASSE"));
}

TEST(Text, LetterAndDigitTestsPerCodePoint)
{
    EXPECT_TRUE(isLetter(U'é'));
    EXPECT_TRUE(isLetter(U'語'));
    EXPECT_TRUE(isLetter(U'𐐀')); // astral letter
    EXPECT_FALSE(isLetter(U'1'));
    EXPECT_TRUE(isDigit(U'٣')); // Arabic-Indic three
    EXPECT_TRUE(isLetterOrDigit(U'7'));
    EXPECT_FALSE(isLetterOrDigit(U'-'));
    EXPECT_FALSE(isLetterOrDigit(U'😀'));
}
