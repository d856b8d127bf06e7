/*
 * Checks the money functions, which hold amounts as whole numbers of a currency's smallest unit
 * and so depend on its number of digits. Tables cover formatting, parsing typed text, converting
 * by a decimal rate and splitting a total by weights. Calls that may refuse their input run
 * through outcome, so that a refusal is a table value like any other result. The edge cases guard
 * exactness: halves, remainders, padding and values near the 64-bit limits.
 */
#include "journeys/logic/journey_money.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace orvanta;

namespace {

// The outcome of a call that may fail with the money error: the value, or none.
template <typename Call> auto outcome(Call call) -> std::optional<decltype(call())>
{
    // Only the money error counts as a refusal. Any other exception passes through and fails the
    // test, so a crash in parsing cannot look like an expected refusal.
    try {
        return call();
    } catch (const JourneyMoneyError&) {
        return std::nullopt;
    }
}

// An empty optional keeps a refusal apart from a valid zero: "000" in JPY parses to 0, while an
// empty text is refused.
constexpr std::optional<qint64> refused = std::nullopt;

TEST(JourneyMoney, CurrenciesAndTheirDigits)
{
    ASSERT_EQ(journeyCurrencies.size(), 45);
    EXPECT_EQ(journeyCurrencies.first(), u"EUR");
    EXPECT_EQ(journeyCurrencies.at(6), u"JPY");
    EXPECT_EQ(journeyCurrencies.last(), u"TND");
    // A set drops repeats, so an equal size proves that no code is listed twice.
    EXPECT_EQ(QSet<QString>(journeyCurrencies.begin(), journeyCurrencies.end()).size(), 45);

    const struct {
        const char* code;
        // Codes outside the list fall back to 2 digits instead of failing, and the lookup is
        // case-sensitive: "jpy" gets 2 where "JPY" gets 0.
        int digits;
    } cases[]
        = { { "JPY", 0 }, { "KRW", 0 }, { "VND", 0 }, { "CLP", 0 }, { "ISK", 0 }, { "KWD", 3 }, { "BHD", 3 },
              { "JOD", 3 }, { "OMR", 3 }, { "TND", 3 }, { "EUR", 2 }, { "XYZ", 2 }, { "", 2 }, { "jpy", 2 } };
    for (const auto& c : cases)
        EXPECT_EQ(currencyDigits(QString::fromLatin1(c.code)), c.digits) << c.code;
}

// Small amounts need zeros on the left, so 5 cents become "0.05" and 1 unit of KWD "0.001". The
// lowest 64-bit value is included because its negation does not fit the type, which breaks code
// that flips the sign before splitting off the digits.
TEST(JourneyMoney, DecimalText)
{
    const struct {
        qint64 amount;
        const char* code;
        const char* text;
    } cases[] = {
        { 5, "EUR", "0.05" },
        { -1234, "EUR", "-12.34" },
        { 1234, "JPY", "1234" },
        { 1, "KWD", "0.001" },
        { 0, "EUR", "0.00" },
        { 0, "JPY", "0" },
        { -5, "EUR", "-0.05" },
        { 7, "TND", "0.007" },
        { 123456789, "XYZ", "1234567.89" },
        { std::numeric_limits<qint64>::min(), "EUR", "-92233720368547758.08" },
        { std::numeric_limits<qint64>::max(), "JPY", "9223372036854775807" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JourneyMoney::decimal(c.amount, QString::fromLatin1(c.code)), QString::fromLatin1(c.text))
            << c.amount << " " << c.code;
}

// Accepts ASCII digits with one comma or dot, with whitespace around them ignored. Signs, grouping
// and exponents are refused, as is a separator without digits on both sides.
TEST(JourneyMoney, ParseTypedAmounts)
{
    const struct {
        QString text;
        const char* code;
        // In smallest units: " 1,5 " in EUR is 150. More decimals than the currency has are
        // refused rather than rounded, so "1.234" fails in EUR but gives 1234 in KWD. The ceiling
        // of 999'999'999'999 counts these units, which is 9999999999.99 in EUR. An unlisted code
        // is refused here, although currencyDigits answers 2 for it.
        std::optional<qint64> amount;
    } cases[] = {
        { QStringLiteral(" 1,5 "), "EUR", 150 },
        { QStringLiteral("12.50"), "EUR", 1250 },
        { QStringLiteral("\t7\n"), "EUR", 700 },
        { QStringLiteral("1.234,5"), "EUR", refused },
        { QStringLiteral("-3"), "EUR", refused },
        { QStringLiteral("+3"), "EUR", refused },
        { QStringLiteral(".5"), "EUR", refused },
        { QStringLiteral("5."), "EUR", refused },
        { QStringLiteral("1 000"), "EUR", refused },
        { QStringLiteral(""), "EUR", refused },
        { QStringLiteral("1e3"), "EUR", refused },
        { QStringLiteral("１２"), "EUR", refused }, // full-width digits
        { QStringLiteral("١٢"), "EUR", refused }, // Arabic-Indic digits
        { QStringLiteral("12"), "XYZ", refused },
        { QStringLiteral("000"), "JPY", 0 },
        { QStringLiteral("0.00"), "EUR", 0 },
        { QStringLiteral("0.5"), "JPY", refused },
        { QStringLiteral("10.5"), "JPY", refused },
        { QStringLiteral("1.234"), "EUR", refused },
        { QStringLiteral("1.234"), "KWD", 1234 },
        { QStringLiteral("1.2345"), "KWD", refused },
        { QStringLiteral("999999999999"), "JPY", 999'999'999'999 },
        { QStringLiteral("1000000000000"), "JPY", refused },
        { QStringLiteral("9999999999.99"), "EUR", 999'999'999'999 },
        { QStringLiteral("10000000000.00"), "EUR", refused },
        // Leading zeros count as nothing (and never as an octal prefix).
        { QString(40, u'0') + u'1', "EUR", 100 },
        { QStringLiteral("010"), "JPY", 10 },
        { QString(10000, u'9'), "EUR", refused },
        { QStringLiteral("1.") + QString(10000, u'0'), "EUR", refused },
    };
    for (const auto& c : cases) {
        const QString code = QString::fromLatin1(c.code);
        // The label shows just the start of the text, since some cases are thousands of characters
        // long.
        EXPECT_EQ(outcome([&] { return JourneyMoney::parse(c.text, code); }), c.amount)
            << c.text.left(20).toStdString() << " " << c.code;
    }
}

// The rate applies to whole currency units, so the digits of both currencies enter the result:
// 123.45 EUR at 161.5 is 19937.175 JPY and rounds to 19937. Half a cent rounds up to 1, while a
// rate of 0.49999999 gives 0; a rate read with too little precision would get that wrong.
TEST(JourneyMoney, ConvertRoundsHalfUpExactly)
{
    const struct {
        qint64 amount;
        const char* source;
        const char* target;
        // Stricter than a typed amount: no surrounding space, no comma, at most eight decimals and
        // not zero. Leading zeros are fine.
        QString rate;
        // The limit applies to the result, not to the length of the rate: forty nines times 0 is
        // 0. One cent at twenty nines would give about 10^18 JPY, which still fits 64 bits but is
        // refused.
        std::optional<qint64> result;
    } cases[] = {
        { 1000, "USD", "EUR", QStringLiteral("0.9"), 900 },
        { 1000, "JPY", "EUR", QStringLiteral("0.0061"), 610 },
        { 1, "EUR", "USD", QStringLiteral("0.5"), 1 },
        { 1, "EUR", "USD", QStringLiteral("0.49999999"), 0 },
        { 12345, "EUR", "JPY", QStringLiteral("161.5"), 19937 },
        { 1, "JPY", "KWD", QStringLiteral("0.0021"), 2 },
        { 0, "EUR", "USD", QStringLiteral("1.1"), 0 },
        { 0, "EUR", "USD", QString(40, u'9'), 0 },
        { 100, "EUR", "EUR", QStringLiteral("1"), 100 },
        { 100, "EUR", "EUR", QStringLiteral("0001.00000000"), 100 },
        { 999'999'999'999, "EUR", "EUR", QStringLiteral("1"), 999'999'999'999 },
        { 1, "EUR", "JPY", QStringLiteral("99999999999999999999"), refused },
        { 1, "EUR", "JPY", QString(10000, u'7'), refused },
        { 100, "EUR", "USD", QStringLiteral("0"), refused },
        { 100, "EUR", "USD", QStringLiteral("0.00000000"), refused },
        { 100, "EUR", "USD", QStringLiteral(" 0.9"), refused },
        { 100, "EUR", "USD", QStringLiteral("0,9"), refused },
        { 100, "EUR", "USD", QStringLiteral("1e3"), refused },
        { 100, "EUR", "USD", QStringLiteral("0.123456789"), refused },
        { 100, "EUR", "USD", QStringLiteral(".9"), refused },
        { 100, "EUR", "USD", QStringLiteral("-1"), refused },
        { 100, "EUR", "XYZ", QStringLiteral("1"), refused },
        { 100, "XYZ", "EUR", QStringLiteral("1"), refused },
        { -1, "EUR", "USD", QStringLiteral("1"), refused },
    };
    for (const auto& c : cases) {
        const auto result = outcome([&] {
            return JourneyMoney::convert(
                c.amount, QString::fromLatin1(c.source), QString::fromLatin1(c.target), c.rate);
        });
        EXPECT_EQ(result, c.result) << c.amount << " " << c.source << "→" << c.target << " at "
                                    << c.rate.left(24).toStdString();
    }
}

// Every member first gets the rounded-down share, then the leftover units go one each to the
// largest remainders, with ties going to the lower id. For 5 over 3, 0 and 1 the exact shares are
// 3.75, 0 and 1.25, so the spare unit makes x 4.
TEST(JourneyMoney, AllocateByLargestRemainder)
{
    const QString smallKana = QString(QChar(0xFF61)); // "｡": above every surrogate in UTF-16
    const QString emoji = QStringLiteral("😀"); // a surrogate pair, above U+FF61 in UTF-8 and code points
    const struct {
        qint64 total;
        // Ids must be unique, and weights must be zero or more with at least one above zero. The
        // largest pair multiplies to nearly 2^126, so the arithmetic has to be wider than 64 bits.
        JourneyAmounts weights;
        // Keeps the order of the weights even though ties are settled by id: b, a, c yields 33,
        // 34, 33.
        std::optional<JourneyAmounts> shares;
    } cases[] = {
        { 100, { { "b", 1 }, { "a", 1 }, { "c", 1 } },
            JourneyAmounts { { "b", 33 }, { "a", 34 }, { "c", 33 } } },
        { 1000, { { "m1", 50 }, { "m2", 25 }, { "m3", 25 } },
            JourneyAmounts { { "m1", 500 }, { "m2", 250 }, { "m3", 250 } } },
        { 5, { { "x", 3 }, { "y", 0 }, { "z", 1 } }, JourneyAmounts { { "x", 4 }, { "y", 0 }, { "z", 1 } } },
        { 1, { { "a", 1 }, { "b", 1 } }, JourneyAmounts { { "a", 1 }, { "b", 0 } } },
        { 1001, { { "q", 5000 }, { "p", 5000 } }, JourneyAmounts { { "q", 500 }, { "p", 501 } } },
        { 999'999'999'999, { { "a", 999'999'999'998 }, { "b", 1 } },
            JourneyAmounts { { "a", 999'999'999'998 }, { "b", 1 } } },
        { 1, { { smallKana, 1 }, { emoji, 1 } }, JourneyAmounts { { smallKana, 0 }, { emoji, 1 } } },
        { std::numeric_limits<qint64>::max(),
            { { "a", std::numeric_limits<qint64>::max() }, { "b", std::numeric_limits<qint64>::max() } },
            JourneyAmounts { { "a", 4611686018427387904 }, { "b", 4611686018427387903 } } },
        { 0, { { "a", 1 } }, std::nullopt },
        { -5, { { "a", 1 } }, std::nullopt },
        { 10, {}, std::nullopt },
        { 10, { { "a", 0 } }, std::nullopt },
        { 10, { { "a", -1 }, { "b", 2 } }, std::nullopt },
        { 10, { { "a", 1 }, { "a", 2 } }, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto shares = outcome([&] { return JourneyMoney::allocate(c.total, c.weights); });
        EXPECT_EQ(shares, c.shares) << c.total << " over " << c.weights.size() << " weights";
    }
}

TEST(JourneyMoney, SplitsAlwaysAddUp)
{
    // Weights of every shape, including large and lopsided ones: the shares add up exactly.
    const JourneyAmounts weightSets[] = {
        { { "a", 1 }, { "b", 2 }, { "c", 3 }, { "d", 4 }, { "e", 5 }, { "f", 6 }, { "g", 7 } },
        { { "a", 999'999'999'998 }, { "b", 1 }, { "c", 0 } },
        { { "a", 3 }, { "b", 3 }, { "c", 3 } },
    };
    for (const JourneyAmounts& weights : weightSets) {
        for (const qint64 total :
            { qint64(1), qint64(2), qint64(97), qint64(1'000'003), qint64(999'999'999'999) }) {
            // With 97 over the weights 1 to 7, which total 28, rounding down gives 3, 6, 10, 13,
            // 17, 20 and 24, or 93. The four missing units must be handed out for the sum to
            // match.
            qint64 sum = 0;
            for (const auto& share : JourneyMoney::allocate(total, weights))
                sum += share.second;
            EXPECT_EQ(sum, total);
        }
    }
}

// Catching the base type shows that callers who handle FormatError also receive money failures;
// the cast then confirms the specific type. The message is empty, so there is no text from it to
// show a user.
TEST(JourneyMoney, FailuresAreOneTypeWithoutMessage)
{
    try {
        JourneyMoney::parse(QStringLiteral("abc"), QStringLiteral("EUR"));
        FAIL() << "no failure";
    } catch (const FormatError& error) {
        EXPECT_NE(dynamic_cast<const JourneyMoneyError*>(&error), nullptr);
        EXPECT_TRUE(error.message().isEmpty());
    }
}

} // namespace
