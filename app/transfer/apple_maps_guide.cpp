/*
 * Decodes a guide payload in two stages: tolerant base64 to bytes, then a strict reading of those
 * bytes as a Protocol Buffers message. One reader class splits a message level into fields and is
 * used again for each entry and for the coordinates nested in it. Its values are views into the
 * decoded buffer, which has to stay alive and unchanged until the places are built. An error
 * throws FormatError, so callers get a whole guide or none.
 */
#include "transfer/apple_maps_guide.h"

#include "core/errors.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QtEndian>
#include <cstring>
#include <map>
#include <vector>

namespace orvanta {

namespace {

// Counts the text before percent escapes are undone. Base64 holds 3 bytes in 4 characters, so
// 65536 characters give at most 49152 bytes.
constexpr qsizetype kGuideMaxCharacters = 65536;
constexpr qsizetype kGuideMaxBytes = 49152;
// Counted for each message level on its own, not for the guide as a whole.
constexpr int kGuideMaxFields = 3000;
constexpr int kGuideMaxPlaces = 200;
constexpr qsizetype kGuideMaxName = 500;
constexpr qsizetype kGuideMaxPlaceName = 1000;

[[noreturn]] void guideFailure(const char* code)
{
    throw FormatError(QString::fromLatin1(code));
}

// One value of a field, by its wire type. Byte values point into the one decoded buffer, so nested
// messages are read without copies.
struct WireValue {
    // Tells which of the members below holds the value; the others keep their defaults.
    enum class Kind { varint, fixed64, bytes, fixed32 } kind = Kind::varint;
    quint64 integer = 0; // varint, fixed32
    double real = 0; // fixed64
    QByteArrayView bytes;
};

// The fields of one message level: every value of each field number, in the order met.
class WireFields {
public:
    // Reads the whole message at once, so a damaged field throws even if nobody asks for it.
    // Fields with unknown numbers are stored and otherwise ignored.
    explicit WireFields(QByteArrayView message)
        : m_data(message)
    {
        int count = 0;
        while (m_position < m_data.size()) {
            if (++count > kGuideMaxFields)
                guideFailure("Guide fields");
            const quint64 key = varint();
            // The low three bits are the wire type and the rest is the field number: key 18 is
            // field 2 with type 2. A key below 8 would mean field number 0, which Protocol Buffers
            // does not allow.
            if (key >= (quint64(1) << 32) || key < 8)
                guideFailure("Guide field");
            WireValue value;
            switch (key & 7) {
            case 0:
                value.kind = WireValue::Kind::varint;
                value.integer = varint();
                break;
            case 1: {
                value.kind = WireValue::Kind::fixed64;
                const quint64 bits = qFromLittleEndian<quint64>(take(8).data());
                // Copies the bit pattern into the double; a plain assignment would convert the
                // integer's value instead.
                std::memcpy(&value.real, &bits, sizeof bits);
                break;
            }
            case 2: {
                value.kind = WireValue::Kind::bytes;
                const quint64 length = varint();
                // Compared while still unsigned, because a huge length could turn negative once
                // converted to qsizetype.
                if (length > quint64(m_data.size() - m_position))
                    guideFailure("Truncated guide");
                value.bytes = take(qsizetype(length));
                break;
            }
            case 5:
                value.kind = WireValue::Kind::fixed32;
                value.integer = qFromLittleEndian<quint32>(take(4).data());
                break;
            default:
                guideFailure("Unsupported guide wire");
            }
            m_values[quint32(key >> 3)].push_back(value);
        }
    }

    // The one value of field n; none when absent.
    std::optional<WireValue> single(quint32 n) const
    {
        const auto found = m_values.find(n);
        if (found == m_values.end())
            return std::nullopt;
        // A repeated field is refused instead of letting the last value win, as Protocol Buffers
        // readers commonly do.
        if (found->second.size() > 1)
            guideFailure("Ambiguous guide field");
        return found->second.front();
    }

    const std::vector<WireValue>& all(quint32 n) const
    {
        // Static, so the returned reference stays valid for an absent field. Otherwise the
        // reference points into this object and must not outlive it.
        static const std::vector<WireValue> none;
        const auto found = m_values.find(n);
        return found == m_values.end() ? none : found->second;
    }

    // The trimmed text of field n, empty when absent.
    QString text(quint32 n) const
    {
        const std::optional<WireValue> value = single(n);
        if (!value)
            return {};
        if (value->kind != WireValue::Kind::bytes)
            guideFailure("Guide text");
        // Stateless makes a character cut off at the end count as an error instead of being held
        // back for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Stored as a QString because decode() converts lazily; hasError() means something only
        // after the conversion has run.
        const QString decoded = decoder.decode(value->bytes);
        if (decoder.hasError())
            throw FormatError(QStringLiteral("Invalid UTF-8"));
        const QString trimmed = decoded.trimmed();
        // Runs after trimming, so a line break at either end is dropped while one inside the text
        // is refused.
        for (const QChar c : trimmed)
            if (c.unicode() < 0x20)
                guideFailure("Guide text");
        return trimmed;
    }

private:
    // Each byte adds seven bits, lowest first, and a high bit means that more follow: 0xAC 0x02
    // gives 44 + (2 << 7) = 300.
    quint64 varint()
    {
        quint64 result = 0;
        for (int i = 0; i < 10; ++i) {
            if (m_position >= m_data.size())
                guideFailure("Truncated guide");
            const auto byte = quint8(m_data[m_position++]);
            // The tenth byte holds the 64th bit only.
            if (i == 9 && byte > 1)
                guideFailure("Guide integer overflow");
            result |= quint64(byte & 0x7f) << (7 * i);
            if (byte < 0x80)
                return result;
        }
        guideFailure("Guide integer overflow");
    }

    // Checks the remaining size before slicing, since sliced() requires a range inside the view.
    QByteArrayView take(qsizetype count)
    {
        if (m_data.size() - m_position < count)
            guideFailure("Truncated guide");
        const QByteArrayView slice = m_data.sliced(m_position, count);
        m_position += count;
        return slice;
    }

    QByteArrayView m_data;
    qsizetype m_position = 0;
    std::map<quint32, std::vector<WireValue>> m_values;
};

// Accepts both alphabets, even mixed in one text; the caller handles "%" and "=" before asking.
bool guideBase64Character(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
        || c == '-' || c == '_';
}

int guideHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

[[noreturn]] void guideInvalidBase64()
{
    throw FormatError(QStringLiteral("Invalid base64"));
}

bool guideReviewFreeType(quint64 code)
{
    return code == 9902 || code == 7618 || code == 6489;
}

// Leaves the point unset. The identifier becomes "I" and 16 hexadecimal digits, so 255 gives
// "I00000000000000FF".
AppleGuidePlace guideIdentifiedPlace(
    const WireFields& entry, const WireValue& identifier, const std::optional<WireValue>& type)
{
    if (identifier.kind != WireValue::Kind::varint || identifier.integer == 0)
        guideFailure("Guide identifier");
    AppleGuidePlace place;
    place.appleId
        = QStringLiteral("I") + QString::number(identifier.integer, 16).toUpper().rightJustified(16, u'0');
    place.name = entry.text(3);
    // Only a varint type with one of the listed codes avoids the review. A missing type or one of
    // another kind is no error, but asks for it.
    place.needsReview
        = !(type && type->kind == WireValue::Kind::varint && guideReviewFreeType(type->integer));
    return place;
}

// Expects a nested message with latitude in field 1 and longitude in field 2, both as 64-bit
// doubles. Unlike an identified place, this one must have a name.
AppleGuidePlace guideLocatedPlace(const WireFields& entry, const std::optional<WireValue>& coordinates)
{
    if (!coordinates || coordinates->kind != WireValue::Kind::bytes)
        guideFailure("Unsupported guide entry");
    const WireFields position(coordinates->bytes);
    const std::optional<WireValue> latitude = position.single(1);
    const std::optional<WireValue> longitude = position.single(2);
    AppleGuidePlace place;
    place.name = entry.text(3);
    if (!latitude || latitude->kind != WireValue::Kind::fixed64 || !longitude
        || longitude->kind != WireValue::Kind::fixed64 || place.name.isEmpty()
        || place.name.size() > kGuideMaxPlaceName)
        guideFailure("Guide coordinate");
    const PlacePoint point { latitude->real, longitude->real };
    if (!point.isValid())
        guideFailure("Guide coordinate");
    place.point = point;
    return place;
}

} // namespace

QByteArray decodeGuideBase64(const QString& text)
{
    QByteArray normal;
    normal.reserve(text.size() + 3);
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Links escape the alphabet's "+", "/" and "=" more often than not.
        if (c == '%') {
            // An escape needs two hexadecimal digits after it: "%2B" gives 2 * 16 + 11 = 43, which
            // is "+". A failed first digit also leaves the second at -1, so one check covers both.
            const int high = i + 2 < text.size() ? guideHexDigit(text[i + 1]) : -1;
            const int low = high >= 0 ? guideHexDigit(text[i + 2]) : -1;
            if (low < 0)
                guideInvalidBase64();
            c = char32_t(high * 16 + low);
            i += 2;
        }
        // Reached by a plain "=" and by an escaped "%3D" alike. Padding is only counted here and
        // written again below.
        if (c == '=') {
            ++padding;
            continue;
        }
        // After the first "=" only more padding may follow.
        if (padding > 0 || !guideBase64Character(c))
            guideInvalidBase64();
        normal.append(c == '-' ? '+' : c == '_' ? '/' : char(c));
    }
    const qsizetype remainder = normal.size() % 4;
    // A single leftover character carries six bits, too few for a byte.
    if (remainder == 1 || padding > 2)
        guideInvalidBase64();
    const qsizetype needed = remainder == 0 ? 0 : 4 - remainder;
    // Padding may be left out, but if present it must be exact: 6 characters need 2, 7 need 1 and
    // 8 need none.
    if (padding != 0 && padding != needed)
        guideInvalidBase64();
    normal.append(needed, '=');
    auto decoded = QByteArray::fromBase64Encoding(normal, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        guideInvalidBase64();
    return *std::move(decoded);
}

AppleGuide decodeAppleGuide(const QString& payload)
{
    if (payload.size() > kGuideMaxCharacters)
        guideFailure("Guide too large");
    const QByteArray bytes = decodeGuideBase64(payload);
    if (bytes.size() > kGuideMaxBytes)
        guideFailure("Guide too large");

    // Only views are kept of these bytes, so the buffer must outlive this object and the entries
    // read from it.
    const WireFields guide { QByteArrayView(bytes) };
    AppleGuide result;
    result.name = guide.text(1);
    if (result.name.isEmpty() || result.name.size() > kGuideMaxName)
        guideFailure("Guide name");
    const std::vector<WireValue>& entries = guide.all(2);
    if (entries.empty() || entries.size() > size_t(kGuideMaxPlaces))
        guideFailure("Guide size");
    result.places.reserve(qsizetype(entries.size()));
    for (const WireValue& value : entries) {
        if (value.kind != WireValue::Kind::bytes)
            guideFailure("Guide entry");
        const WireFields entry(value.bytes);
        const std::optional<WireValue> identifier = entry.single(2);
        const std::optional<WireValue> type = entry.single(1);
        const std::optional<WireValue> coordinates = entry.single(4);
        // The identifier wins when an entry has both, and the coordinates are then ignored; this
        // keeps a place from carrying both forms.
        result.places.append(identifier ? guideIdentifiedPlace(entry, *identifier, type)
                                        : guideLocatedPlace(entry, coordinates));
    }
    return result;
}

} // namespace orvanta
