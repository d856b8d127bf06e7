/*
 * Turns a stored venue document, a map point or a place's name and address into links and texts
 * that can be shown or opened. The document functions read members through documentMember, which
 * folds a missing key and a document that is no object into one null result. Phone and website
 * must also pass listedAsSource and safeOutsideLink before they are returned. Nothing is kept
 * between calls except the compiled patterns for phone numbers.
 */
#include "ui/place_pieces/venue_contact.h"

#include "core/text.h"
#include "services/outside_link.h"

#include <QRegularExpression>
#include <QUrlQuery>

#ifndef ORVANTA_DIRECTIONS_URL
// A definition given by the build takes precedence. It has to be a string literal, because
// QStringLiteral wraps it below.
#define ORVANTA_DIRECTIONS_URL "https://maps.apple.com/directions"
#endif
#ifndef ORVANTA_IMAGE_SEARCH_URL
#define ORVANTA_IMAGE_SEARCH_URL "https://www.google.com/search"
#endif

namespace orvanta {

namespace {

// The pointer leads into the document itself, so it must not be used after the document changes or
// goes away.
const Json* documentMember(const Json& document, const char* key)
{
    if (!document.is_object())
        return nullptr;
    const auto found = document.find(key);
    return found == document.end() ? nullptr : &*found;
}

// Whether the document's `sources` is a list holding exactly the string `text`.
bool listedAsSource(const Json& document, const Json& text)
{
    // The comparison is exact: an address that differs from its entry only by a trailing slash
    // does not count as listed.
    const Json* sources = documentMember(document, "sources");
    if (!sources || !sources->is_array() || !text.is_string())
        return false;
    return std::find(sources->begin(), sources->end(), text) != sources->end();
}

} // namespace

std::optional<QUrl> safeOutsideLink(const QString& text)
{
    // Strict parsing makes malformed text an invalid URL, where QUrl's tolerant mode would try to
    // repair it.
    const QUrl url(text, QUrl::StrictMode);
    return isOpenableLink(url) ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<QUrl> safeOutsideLink(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return safeOutsideLink(toQString(value));
}

std::optional<QString> venuePhoneNumber(const Json& document)
{
    const Json* phone = documentMember(document, "phone");
    const Json* source = documentMember(document, "phone_source");
    if (!phone || !source || !phone->is_string() || !source->is_string())
        return std::nullopt;
    // The page the number came from must itself be listed and openable; the number alone is not
    // enough.
    if (!listedAsSource(document, *source) || !safeOutsideLink(*source))
        return std::nullopt;
    // White space in any script (a no-break space between digit groups, say) separates digits.
    static const QRegularExpression written(
        QStringLiteral("^\\+[0-9\\s().-]{6,35}$"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression separators(
        QStringLiteral("[\\s().-]"), QRegularExpression::UseUnicodePropertiesOption);
    // Checked after the separators are gone, since the first pattern also accepts text with too
    // few or too many digits. "+1 (212) 555-0100" becomes "+12125550100", 11 digits starting with
    // 1, and passes; "+(0) 123456" becomes "+0123456" and is refused for its leading zero.
    static const QRegularExpression normalised(QStringLiteral("^\\+[1-9][0-9]{5,14}$"));
    const QString text = trimText(toQString(*phone));
    if (!written.match(text).hasMatch())
        return std::nullopt;
    QString digits = text;
    digits.remove(separators);
    if (!normalised.match(digits).hasMatch())
        return std::nullopt;
    return digits;
}

std::optional<QUrl> venueCallUri(const Json& document)
{
    const std::optional<QString> number = venuePhoneNumber(document);
    if (!number)
        return std::nullopt;
    QUrl call;
    // Scheme and path without a host give the form "tel:+12125550100", with no slashes.
    call.setScheme(QStringLiteral("tel"));
    call.setPath(*number);
    return call;
}

std::optional<QUrl> venueWebsiteUri(const Json& document)
{
    const Json* website = documentMember(document, "website");
    if (!website || !listedAsSource(document, *website))
        return std::nullopt;
    return safeOutsideLink(*website);
}

std::optional<QUrl> venueDirectionsUri(const std::optional<PlacePoint>& point)
{
    if (!point || !point->isValid())
        return std::nullopt;
    QUrl url(QStringLiteral(ORVANTA_DIRECTIONS_URL));
    QUrlQuery query;
    // Latitude comes first, then a comma and the longitude; swapping them would name another
    // point.
    query.addQueryItem(QStringLiteral("destination"),
        numberText(point->latitude) + QLatin1Char(',') + numberText(point->longitude));
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("driving"));
    url.setQuery(query);
    return url;
}

QList<QUrl> venueSources(const Json& document)
{
    QList<QUrl> usable;
    const Json* sources = documentMember(document, "sources");
    if (!sources || !sources->is_array())
        return usable;
    // An unusable entry is skipped without giving up the rest, and an address listed twice is
    // returned twice.
    for (const Json& source : *sources)
        if (std::optional<QUrl> link = safeOutsideLink(source))
            usable.append(*link);
    return usable;
}

std::optional<QDateTime> venueCheckedAt(const Json& document)
{
    const Json* checked = documentMember(document, "checked_at");
    if (!checked || !checked->is_string())
        return std::nullopt;
    return parseIso8601(toQString(*checked));
}

QString venueText(const Json& document, const char* key)
{
    const Json* value = documentMember(document, key);
    return value && value->is_string() ? toQString(*value) : QString();
}

QUrl locationImagesUri(const QString& name, const QString& address)
{
    QUrl url(QStringLiteral(ORVANTA_IMAGE_SEARCH_URL));
    // Encoded by hand: a query item keeps "+" as it is, which the search page would read as a space.
    const QByteArray text = QUrl::toPercentEncoding(name + QLatin1Char(' ') + address);
    // The name "A+B" with the address "Main 1" gives "q=A%2BB%20Main%201". The encoded text is
    // plain ASCII, so reading it as Latin-1 loses nothing.
    url.setQuery(QStringLiteral("tbm=isch&q=") + QString::fromLatin1(text));
    return url;
}

} // namespace orvanta
