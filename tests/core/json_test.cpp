/*
 * Pins down the exact texts for numbers and timestamps, and how JSON values are read and written.
 * Tables of cases feed the number and timestamp functions, and the remaining tests call the JSON
 * helpers directly. Integers and reals are kept apart throughout, in the output text as well as in
 * the typed readers.
 */
#include "core/errors.h"
#include "core/json.h"

#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace orvanta;

TEST(NumberText, ShortestRoundTripInTheProgramsForm)
{
    // The two texts differ only for whole numbers written without an exponent: 4.0 gives "4.0" and
    // "4". Plain digits are used below 1e21, so 123456789012345680000 is written out, and small
    // values switch to an exponent between 0.000001 and 1e-7.
    struct Case {
        double value;
        const char* text;
        const char* compact;
    } cases[] = {
        { 4.0, "4.0", "4" },
        { 0.1, "0.1", "0.1" },
        { -0.0, "-0.0", "-0" },
        { 0.0, "0.0", "0" },
        { 48.858370, "48.85837", "48.85837" },
        { 2.294481, "2.294481", "2.294481" },
        { 0.1 + 0.2, "0.30000000000000004", "0.30000000000000004" },
        { -122.4194155, "-122.4194155", "-122.4194155" },
        { 1e21, "1e+21", "1e+21" },
        { 1.5e21, "1.5e+21", "1.5e+21" },
        { 123456789012345680000.0, "123456789012345680000.0", "123456789012345680000" },
        { 0.000001, "0.000001", "0.000001" },
        { 1e-7, "1e-7", "1e-7" },
        { 1.25e-7, "1.25e-7", "1.25e-7" },
        { 5e-324, "5e-324", "5e-324" },
        { 1.7976931348623157e308, "1.7976931348623157e+308", "1.7976931348623157e+308" },
        { std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN" },
        { std::numeric_limits<double>::infinity(), "Infinity", "Infinity" },
        { -std::numeric_limits<double>::infinity(), "-Infinity", "-Infinity" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberText(c.value), QString::fromLatin1(c.text));
        EXPECT_EQ(compactNumberText(c.value), QString::fromLatin1(c.compact));
        // NaN is not equal to itself and infinities are left out, so only finite values are read
        // back. The comparison treats -0.0 and 0.0 as equal; the sign of zero is checked by the
        // text alone.
        if (std::isfinite(c.value))
            EXPECT_EQ(numberText(c.value).toDouble(), c.value);
    }
}

// The forms the backend sends (PostgreSQL's timestamptz as JSON and as text) and the program's
// own files write.
TEST(Iso8601, ReadsTheBackendsAndTheStoredFilesForms)
{
    // An offset is subtracted to reach UTC: 12:20:30+02:00 and 08:20:30-02 are both 10:20:30Z, and
    // 05:50:30.5-04:30 is 10:20:30.5Z. Digits beyond milliseconds are cut off, so .123456 becomes
    // 123.
    struct Case {
        const char* text;
        // The two markers would also be real instants just before 1970, so no case may expect
        // those times.
        qint64 utcMs; // -1: local time, checked separately; -2: invalid
    } cases[] = {
        { "2024-05-01T10:20:30Z", 1714558830000 },
        { "2024-05-01T10:20:30.123Z", 1714558830123 },
        { "2024-05-01T10:20:30.123000Z", 1714558830123 },
        { "2024-05-01T10:20:30.123456+00:00", 1714558830123 },
        { "2024-05-01T10:20:30.999999+00:00", 1714558830999 }, // never rounded into the next second
        { "2024-05-01T10:20:30.1Z", 1714558830100 },
        { "2024-05-01T10:20:30+00", 1714558830000 },
        { "2024-05-01 10:20:30.123456+00", 1714558830123 },
        { "2024-05-01T12:20:30+02:00", 1714558830000 },
        { "2024-05-01T12:20:30+0200", 1714558830000 },
        { "2024-05-01T08:20:30-02", 1714558830000 },
        { "2024-05-01T05:50:30.5-04:30", 1714558830500 },
        { " 2024-05-01T10:20:30Z\n", 1714558830000 },
        { "2024-05-01", -1 },
        { "2024-05-01T10:20:30", -1 },
        { "2024-05-01T10:20:30.000", -1 },
        { "2024-02-30T10:00:00Z", -2 },
        { "2024-05-01T25:00:00Z", -2 },
        { "2024-05-01T10:20:30.Z", -2 },
        { "2024-5-01", -2 },
        { "2024-05-01T", -2 },
        { "yesterday", -2 },
        { "", -2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseIso8601(QString::fromLatin1(c.text));
        if (c.utcMs == -2) {
            EXPECT_FALSE(parsed.has_value());
        } else if (c.utcMs == -1) {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);
        } else {
            ASSERT_TRUE(parsed.has_value());
            // Text with an offset comes back converted to UTC, not as a time that carries its
            // offset.
            EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.utcMs);
        }
    }
}

TEST(Iso8601, PrintsUtcWithThreeOrSixDigitsAndLocalWithoutZone)
{
    QDateTime utc = QDateTime::fromMSecsSinceEpoch(1714558830123, Qt::UTC);
    EXPECT_EQ(formatIso8601(utc), "2024-05-01T10:20:30.123Z");
    // QDateTime holds milliseconds, so the last three of six digits are always zeros.
    EXPECT_EQ(formatIso8601(utc, 6), "2024-05-01T10:20:30.123000Z");
    QDateTime local(QDate(2024, 5, 1), QTime(8, 0), Qt::LocalTime);
    EXPECT_EQ(formatIso8601(local), "2024-05-01T08:00:00.000");
    EXPECT_EQ(parseIso8601(formatIso8601(utc))->toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
    EXPECT_EQ(formatIsoDate(*parseIsoDate("2024-02-29")), "2024-02-29");
    // 2023 is not a leap year, so the day does not exist and is refused rather than moved to 1
    // March.
    EXPECT_FALSE(parseIsoDate("2023-02-29").has_value());
}

TEST(JsonHelpers, KeepKeyOrderAndIntegerKinds)
{
    // The keys are added out of alphabetical order on purpose: a sorting object would print "a"
    // first. The real 1.0 must keep its ".0", or it would read back as an integer.
    Json body;
    body["z"] = 1;
    body["a"] = 1.0;
    body["m"] = toJson(QStringLiteral("Zürich"));
    EXPECT_EQ(dumpJson(body), QStringLiteral("{\"z\":1,\"a\":1.0,\"m\":\"Zürich\"}"));
    Json parsed = parseJson(R"({"n": 3, "x": 3.0, "s": "t"})");
    EXPECT_TRUE(parsed["n"].is_number_integer());
    EXPECT_FALSE(parsed["x"].is_number_integer());
    EXPECT_THROW(parseJson("{oops"), FormatError);
}

TEST(JsonHelpers, TypedReadersFailWithTheGivenMessage)
{
    Json row = parseJson(R"({"id": "a", "n": 2, "f": 2.5, "b": true, "nil": null})");
    EXPECT_EQ(requireString(row, "id", "Invalid row"), "a");
    EXPECT_EQ(requireInt(row, "n", "Invalid row"), 2);
    // An integer is accepted where a number is wanted, but not the reverse: 2.5 is refused as an
    // integer below.
    EXPECT_EQ(requireNumber(row, "n", "Invalid row"), 2.0);
    try {
        requireInt(row, "f", "Invalid row");
        FAIL() << "a real is not an integer";
    } catch (const TypeError& e) {
        EXPECT_EQ(e.message(), "Invalid row");
    }
    EXPECT_THROW(requireString(row, "missing", "Invalid row"), TypeError);
    EXPECT_THROW(requireBool(row, "nil", "Invalid row"), TypeError);
    EXPECT_FALSE(optionalString(row, "nil").has_value());
    // A value of the wrong kind counts as absent for the optional readers, just like null or a
    // missing key.
    EXPECT_FALSE(optionalInt(row, "f").has_value());
    EXPECT_EQ(optionalBool(row, "b"), true);
    // The same holds when the row is not an object at all: no value, and no exception.
    EXPECT_FALSE(optionalString(Json::array(), "id").has_value());
}
