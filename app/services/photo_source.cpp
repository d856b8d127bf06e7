/*
 * Turns a photo link into an image source by its scheme: data URIs are decoded here into memory,
 * https addresses are only checked and passed on. Limits apply twice, to the text before any
 * decoding and to the bytes after it. Every refusal is a FormatError.
 */
#include "services/photo_source.h"

#include "core/errors.h"

namespace orvanta {

namespace {

// The largest payload, 2,097,152 bytes, takes 2,796,204 base64 characters, which leaves 3,796 for
// the header.
constexpr qsizetype maxDataUriLength = 2'800'000;
constexpr qsizetype maxDataUriBytes = 2'097'152;

// The scheme as a URI names it: a letter, then letters, digits, "+", "-" or "."; none otherwise.
QStringView schemeOf(const QString& text)
{
    // The result is a view into `text` and must not outlive it.
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return {};
    const QStringView scheme = QStringView(text).left(colon);
    if (!(scheme[0].isLetter() && scheme[0].unicode() < 128))
        return {};
    for (const QChar c : scheme) {
        const char16_t u = c.unicode();
        const bool allowed = (u < 128 && c.isLetterOrNumber()) || u == u'+' || u == u'-' || u == u'.';
        if (!allowed)
            return {};
    }
    return scheme;
}

ImageSource dataSource(const QString& text)
{
    if (text.size() > maxDataUriLength)
        throw FormatError(QStringLiteral("Photo too large"));
    // data:[<media type>][;<parameter>…][;base64],<data>
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        throw FormatError(QStringLiteral("Photo URL"));
    // Skips the five characters of "data:", which photoSource has already matched in any letter
    // case.
    const QString header = text.mid(5, comma - 5);
    const QStringList parts = header.split(u';');
    const QString mimeType = QUrl::fromPercentEncoding(parts.first().trimmed().toLatin1()).toLower();
    if (mimeType != u"image/png" && mimeType != u"image/jpeg")
        throw FormatError(QStringLiteral("Photo type"));
    // Only the last parameter counts as the base64 mark; without it the payload is read as
    // percent-encoded bytes.
    const bool base64
        = parts.size() > 1 && parts.last().trimmed().compare(u"base64", Qt::CaseInsensitive) == 0;
    const QByteArray payload = QStringView(text).mid(comma + 1).toLatin1();
    QByteArray bytes;
    if (base64) {
        // Percent escapes are allowed inside a data URI's base64 text too.
        auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromPercentEncoding(payload), QByteArray::AbortOnBase64DecodingErrors);
        // Broken base64 holds no usable bytes, which is a size fault like an empty payload.
        if (!decoded)
            throw FormatError(QStringLiteral("Photo size"));
        bytes = std::move(*decoded);
    } else {
        bytes = QByteArray::fromPercentEncoding(payload);
    }
    if (bytes.isEmpty() || bytes.size() > maxDataUriBytes)
        throw FormatError(QStringLiteral("Photo size"));
    return ImageSource::inMemory(std::move(bytes));
}

} // namespace

ImageSource photoSource(const QString& url)
{
    const QStringView scheme = schemeOf(url);
    if (scheme.compare(u"data", Qt::CaseInsensitive) == 0)
        return dataSource(url);
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0) {
        // Strict parsing refuses malformed addresses instead of repairing them; those, and ones
        // with user information, fall through to the error below.
        const QUrl parsed(url, QUrl::StrictMode);
        if (parsed.isValid() && parsed.userInfo().isEmpty())
            return ImageSource::fromNetwork(parsed);
    }
    throw FormatError(QStringLiteral("Photo URL"));
}

} // namespace orvanta
