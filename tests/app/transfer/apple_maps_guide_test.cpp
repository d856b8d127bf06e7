// Guide payloads built with a small wire writer: what decodes, into what, and the one code each
// malformed payload fails with.
#include "core/errors.h"
#include "support/apple_guide_writer.h"
#include "transfer/apple_maps_guide.h"

#include <functional>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::coordinateEntry;
using orvanta::test::identifierEntry;
using orvanta::test::ProtoWriter;

namespace {

// Builds guide payloads field by field and checks what decodeAppleGuide makes of them. On the top
// level field 1 is the guide's name and each field 2 an entry; inside an entry field 1 is a type
// code, 2 an identifier, 3 a name and 4 a position. guideOf() and oneEntry() put well-formed parts
// around the one under test, so that a failure comes from that part alone. failure() turns the
// decoder's exception into its message for comparison. The last test goes below the guide and
// checks the Base64 step by itself.
ProtoWriter guideOf(const QString& name, const QList<ProtoWriter>& entries)
{
    ProtoWriter guide;
    guide.text(1, name);
    for (const ProtoWriter& entry : entries)
        guide.message(2, entry);
    return guide;
}

ProtoWriter oneEntry(const ProtoWriter& entry)
{
    return guideOf(QStringLiteral("Rome"), { entry });
}

// A payload that decodes gives a text that matches no error code, so a missing failure shows up as
// a plain mismatch. Exceptions other than FormatError pass through and fail the test.
QString failure(const QString& payload)
{
    try {
        decodeAppleGuide(payload);
    } catch (const FormatError& error) {
        return error.message();
    }
    return QStringLiteral("(decoded)");
}

} // namespace

TEST(AppleGuide, DecodesPlacesOfBothKindsInOrder)
{
    ProtoWriter unknownInner;
    unknownInner.varint(7, 1);
    ProtoWriter located = coordinateEntry(QStringLiteral(" Colosseum\n"), 41.89, 12.49);
    // Unknown fields inside an entry, one of each wire type the decoder accepts, with field 10
    // given twice. Repeating is refused only for fields the decoder knows.
    located.fixed32(9, 5).varint(10, 3).message(11, unknownInner).fixed64(12, 1.5).varint(10, 4);
    ProtoWriter guide = guideOf(QStringLiteral("  Rome in a day "),
        { located, identifierEntry(1, 9902, QStringLiteral("Pantheon")), identifierEntry(~quint64(0), 42),
            identifierEntry(0xabc, 7618) });
    // Unknown top-level fields of every wire type, repeated, are skipped.
    guide.varint(3, 1).varint(3, 2).fixed64(4, 0).fixed32(5, 1).bytes(6, "x");

    const AppleGuide decoded = decodeAppleGuide(guide.base64());
    EXPECT_EQ(decoded.name, QStringLiteral("Rome in a day"));
    ASSERT_EQ(decoded.places.size(), 4);
    // The space before and the line break after the name are trimmed; a line break in the middle
    // of a name is an error instead.
    EXPECT_EQ(decoded.places[0].name, QStringLiteral("Colosseum"));
    EXPECT_EQ(decoded.places[0].point, (PlacePoint { 41.89, 12.49 }));
    EXPECT_FALSE(decoded.places[0].appleId);
    EXPECT_FALSE(decoded.places[0].needsReview);
    // An identifier becomes "I" and 16 upper-case hex digits padded with zeros, so 0xabc reads
    // I0000000000000ABC.
    EXPECT_EQ(decoded.places[1].appleId, QStringLiteral("I0000000000000001"));
    EXPECT_EQ(decoded.places[1].name, QStringLiteral("Pantheon"));
    EXPECT_FALSE(decoded.places[1].point);
    EXPECT_FALSE(decoded.places[1].needsReview);
    EXPECT_EQ(decoded.places[2].appleId, QStringLiteral("IFFFFFFFFFFFFFFFF"));
    EXPECT_TRUE(decoded.places[2].name.isEmpty());
    // The type code decides this, not the missing name: code 42 asks for a review, while 9902 and
    // 7618 do not.
    EXPECT_TRUE(decoded.places[2].needsReview);
    EXPECT_EQ(decoded.places[3].appleId, QStringLiteral("I0000000000000ABC"));
    EXPECT_FALSE(decoded.places[3].needsReview);
}

TEST(AppleGuide, IdentifierWinsOverCoordinatesAndTypeCodesCountOnlyAsVarints)
{
    // Latitude is field 1 and longitude field 2 of a position, both as fixed64.
    ProtoWriter position;
    position.fixed64(1, 1).fixed64(2, 2);
    ProtoWriter both = identifierEntry(5);
    both.message(4, position);
    const AppleGuide decoded = decodeAppleGuide(oneEntry(both).base64());
    EXPECT_EQ(decoded.places[0].appleId, QStringLiteral("I0000000000000005"));
    // The position beside an identifier is dropped, not kept as a fallback.
    EXPECT_FALSE(decoded.places[0].point);

    // The code 9902 needs no review as a varint. As a fixed32 it is treated like a missing code:
    // the entry still decodes but has to be reviewed.
    ProtoWriter fixedType;
    fixedType.fixed32(1, 9902).varint(2, 5);
    EXPECT_TRUE(decodeAppleGuide(oneEntry(fixedType).base64()).places[0].needsReview);
    ProtoWriter untyped;
    untyped.varint(2, 5);
    EXPECT_TRUE(decodeAppleGuide(oneEntry(untyped).base64()).places[0].needsReview);

    // The bounds themselves are valid: latitude 90 and longitude -180 pass, while 90.5 and -180.1
    // are refused in the table of malformed payloads.
    const AppleGuide corner
        = decodeAppleGuide(oneEntry(coordinateEntry(QStringLiteral("Edge"), 90, -180)).base64());
    EXPECT_EQ(corner.places[0].point, (PlacePoint { 90, -180 }));
}

TEST(AppleGuide, LimitsOfNamesAndEntries)
{
    const ProtoWriter entry = coordinateEntry(QStringLiteral("A"), 1, 2);
    EXPECT_EQ(
        decodeAppleGuide(guideOf(QStringLiteral("G"), QList<ProtoWriter>(200, entry)).base64()).places.size(),
        200);
    // One entry over the limit and no entry at all share a code.
    EXPECT_EQ(failure(guideOf(QStringLiteral("G"), QList<ProtoWriter>(201, entry)).base64()),
        QStringLiteral("Guide size"));
    EXPECT_EQ(failure(guideOf(QStringLiteral("G"), {}).base64()), QStringLiteral("Guide size"));
    EXPECT_EQ(decodeAppleGuide(guideOf(QString(500, u'n'), { entry }).base64()).name.size(), 500);
    EXPECT_EQ(failure(guideOf(QString(501, u'n'), { entry }).base64()), QStringLiteral("Guide name"));
    // Trimming leaves nothing of the three spaces, so a blank name fails just like the absent one
    // below.
    EXPECT_EQ(failure(guideOf(QStringLiteral("   "), { entry }).base64()), QStringLiteral("Guide name"));
    EXPECT_EQ(failure(ProtoWriter().message(2, entry).base64()), QStringLiteral("Guide name"));
}

TEST(AppleGuide, EachMalformedPayloadFailsWithItsCode)
{
    const ProtoWriter entry = coordinateEntry(QStringLiteral("A"), 1, 2);
    ProtoWriter ambiguousName = guideOf(QStringLiteral("G"), { entry });
    // A second field 1 is refused rather than letting the first or the last one win.
    ambiguousName.text(1, QStringLiteral("H"));
    ProtoWriter twoPositions = identifierEntry(5);
    // Both positions are empty and the identifier would win over them anyway, yet the repetition
    // alone is enough to fail.
    twoPositions.message(4, ProtoWriter()).message(4, ProtoWriter());
    ProtoWriter fixedIdentifier;
    fixedIdentifier.fixed32(2, 5);
    ProtoWriter fixedCoordinates;
    // The numbers themselves are in range; only the wire type of the two coordinates is wrong.
    fixedCoordinates.text(3, QStringLiteral("A")).message(4, ProtoWriter().fixed32(1, 1).fixed32(2, 2));
    ProtoWriter nameless;
    // A place known by coordinates alone needs a name, whereas one with an identifier may go
    // without.
    nameless.message(4, ProtoWriter().fixed64(1, 1).fixed64(2, 2));
    ProtoWriter controlInName;
    controlInName.text(3, QStringLiteral("A\nB")).message(4, ProtoWriter().fixed64(1, 1).fixed64(2, 2));
    ProtoWriter textAsVarint;
    // The identifier is valid, so the name's wire type is the only thing that can fail here.
    textAsVarint.varint(3, 1).varint(2, 9);
    ProtoWriter withoutPosition;
    withoutPosition.text(3, QStringLiteral("A"));
    ProtoWriter badUtf8;
    // The bytes 0xFF and 0xFE never occur in UTF-8.
    badUtf8.bytes(3, QByteArray("\xff\xfe")).varint(2, 9);

    struct Case {
        const char* name;
        QString payload;
        const char* code;
    };
    // The cut payloads each stop one byte short: a length of 3 before two bytes, 7 of 8 bytes, 3
    // of 4, and a varint byte announcing another that never comes. Nine varint bytes carry 63
    // bits, so the tenth may only add 1; a 2 there would need a 65th bit. In the field count,
    // "\x18\x01" is field 3 holding 1, and 3,000 of these plus the name make 3,001.
    const QList<Case> cases {
        { "repeated top-level name", ambiguousName.base64(), "Ambiguous guide field" },
        { "second position beside an identifier", oneEntry(twoPositions).base64(), "Ambiguous guide field" },
        { "identifier 0", oneEntry(identifierEntry(0)).base64(), "Guide identifier" },
        { "identifier as wire type 5", oneEntry(fixedIdentifier).base64(), "Guide identifier" },
        { "coordinates as wire type 5", oneEntry(fixedCoordinates).base64(), "Guide coordinate" },
        { "nameless coordinate place", oneEntry(nameless).base64(), "Guide coordinate" },
        { "latitude 90.5", oneEntry(coordinateEntry(QStringLiteral("A"), 90.5, 0)).base64(),
            "Guide coordinate" },
        { "longitude -180.1", oneEntry(coordinateEntry(QStringLiteral("A"), 0, -180.1)).base64(),
            "Guide coordinate" },
        { "line break inside a name", oneEntry(controlInName).base64(), "Guide text" },
        { "name as a varint", oneEntry(textAsVarint).base64(), "Guide text" },
        { "entry without field 2 or 4", oneEntry(withoutPosition).base64(), "Unsupported guide entry" },
        { "entry as a varint", ProtoWriter().text(1, QStringLiteral("G")).varint(2, 1).base64(),
            "Guide entry" },
        { "field number 0", ProtoWriter().text(1, QStringLiteral("G")).key(0, 0).raw(1).base64(),
            "Guide field" },
        { "key of 2^32", ProtoWriter().text(1, QStringLiteral("G")).raw(quint64(1) << 32).raw(1).base64(),
            "Guide field" },
        { "wire type 3", ProtoWriter().text(1, QStringLiteral("G")).key(9, 3).base64(),
            "Unsupported guide wire" },
        { "wire type 4", ProtoWriter().text(1, QStringLiteral("G")).key(9, 4).base64(),
            "Unsupported guide wire" },
        { "length one past the end",
            ProtoWriter().text(1, QStringLiteral("G")).key(9, 2).raw(3).append("ab").base64(),
            "Truncated guide" },
        { "fixed64 cut short",
            ProtoWriter().text(1, QStringLiteral("G")).key(9, 1).append("1234567").base64(),
            "Truncated guide" },
        { "fixed32 cut short", ProtoWriter().text(1, QStringLiteral("G")).key(9, 5).append("123").base64(),
            "Truncated guide" },
        { "varint cut short", ProtoWriter().text(1, QStringLiteral("G")).key(9, 0).append("\x80").base64(),
            "Truncated guide" },
        { "ten continuation bytes",
            ProtoWriter()
                .text(1, QStringLiteral("G"))
                .key(9, 0)
                .append(QByteArray(10, '\x80'))
                .append("\x01")
                .base64(),
            "Guide integer overflow" },
        { "tenth byte of 2",
            ProtoWriter()
                .text(1, QStringLiteral("G"))
                .key(9, 0)
                .append(QByteArray(9, '\xff'))
                .append("\x02")
                .base64(),
            "Guide integer overflow" },
        { "3,001 fields on one level",
            ProtoWriter()
                .text(1, QStringLiteral("G"))
                .append(QByteArray(3000 * 2, '\0').replace(QByteArray(2, '\0'), QByteArray("\x18\x01")))
                .base64(),
            "Guide fields" },
        { "name not UTF-8", oneEntry(badUtf8).base64(), "Invalid UTF-8" },
        { "payload over 65,536 characters", QString(65537, u'A'), "Guide too large" },
        { "more than 49,152 bytes",
            ProtoWriter().text(1, QStringLiteral("G")).bytes(9, QByteArray(49152, 'x')).base64(),
            "Guide too large" },
    };
    // The case's name goes into the message because many cases share a code.
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.payload), QString::fromLatin1(c.code)) << c.name;
}

TEST(AppleGuide, TenByteVarintOfTheLargestValueIsRead)
{
    // The largest 64-bit value takes ten bytes, nine with 7 bits each and a last byte of 1, and is
    // the highest that must not count as an overflow.
    ProtoWriter guide = oneEntry(identifierEntry(~quint64(0)));
    // The same value in an unknown field shows that skipping a varint allows the full length too.
    guide.varint(9, ~quint64(0));
    EXPECT_EQ(decodeAppleGuide(guide.base64()).places[0].appleId, QStringLiteral("IFFFFFFFFFFFFFFFF"));
}

TEST(AppleGuide, Base64Forms)
{
    // Bytes chosen so the standard form holds "+", "/" and padding.
    const QByteArray bytes("\xfb\xff\xbf\x01\x02", 5);
    // The five bytes give "+/+/AQI=", and "-_-_AQI" in the URL-safe form below.
    const QString standard = QString::fromLatin1(bytes.toBase64());
    // Without all three characters the forms below would partly coincide and prove less.
    ASSERT_TRUE(standard.contains(u'+') && standard.contains(u'/') && standard.endsWith(u'='));
    const QString urlSafe
        = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The escapes mix "%2B" with "%2f", so hex digits of either case have to be understood.
    QString escaped = standard;
    escaped.replace(QStringLiteral("+"), QStringLiteral("%2B"))
        .replace(QStringLiteral("/"), QStringLiteral("%2f"))
        .replace(QStringLiteral("="), QStringLiteral("%3D"));
    for (const QString& form : { standard, urlSafe, escaped })
        EXPECT_EQ(decodeGuideBase64(form), bytes) << form.toStdString();

    // A whole guide in URL-safe unpadded form decodes exactly like its standard padded form.
    const ProtoWriter guide
        = guideOf(QStringLiteral("Ünïcode ✓"), { coordinateEntry(QStringLiteral("Ø"), -33.5, 151.25) });
    const AppleGuide fromStandard = decodeAppleGuide(guide.base64());
    const AppleGuide fromUrlSafe = decodeAppleGuide(QString::fromLatin1(
        guide.data().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    EXPECT_EQ(fromStandard.name, fromUrlSafe.name);
    EXPECT_EQ(fromStandard.places[0].point, fromUrlSafe.places[0].point);

    // In order: padding after a complete group, too much padding, a lone last character that
    // cannot fill a byte, a space, an escape that yields "%", an escape cut short, padding in the
    // middle, and a character outside the alphabet.
    for (const char* broken :
        { "QUJD=", "QUJDRA===", "QUJDR", "QU JD", "QUJD%25", "QUJD%4", "QU=JD", "QUJ*" }) {
        EXPECT_THROW(decodeGuideBase64(QString::fromLatin1(broken)), FormatError) << broken;
    }
}
