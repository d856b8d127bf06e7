/*
 * Finds freely licensed, credited photos for destinations and saved places by asking an
 * encyclopedia, a knowledge base and a media repository over their MediaWiki interfaces. The entry
 * methods check their input, build a text key and go through cached(), where callers with the same
 * key share one pending lookup and a miss is forgotten. The lookups try close matches before
 * looser ones, and the photos they return are built in creditedPhotos(), which checks file type,
 * licence, author and hosts. A failed request ends as an empty answer to the caller. Rotating
 * covers keep their own lists on top of the destination lookup.
 */
#include "routes/destination_photos.h"

#include "core/clock.h"
#include "core/errors.h"
#include "routes/travel_distance.h"
#include "services/place_geography_service.h"
#include "shell/build_settings.h"
#include "supabase/http.h"
#include "ui/place_pieces/location_context_thumbnail.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

#ifndef ORVANTA_ENCYCLOPEDIA_URL
#error "ORVANTA_ENCYCLOPEDIA_URL must be set by the build"
#endif

namespace orvanta {

namespace {

using DpParameters = QList<QPair<QString, QString>>;

// creditedPhotos() depends on these four: url brings the thumbnail and description addresses, size
// the width and height, mime the file type and extmetadata the licence and credits. Without one of
// them its pages would be refused.
const QString kDpImageInfo = QStringLiteral("url|mime|size|extmetadata");
// This filter limits which metadata comes back. A lookup that judges categories or descriptions
// has to add those names itself, or dpMetadata() reads them as empty.
const QString kDpCreditMetadata = QStringLiteral("Artist|LicenseShortName|ObjectName|Credit|Attribution");

// Keys of pending lookups are texts; the absent point writes this in place of each coordinate.
const QString kDpNoCoordinate = QStringLiteral("-");

QString dpCoordinateText(double value)
{
    return numberText(value);
}

// The pointer leads into `object` and is valid only as long as that value lives unchanged. A
// missing key and a value that is no object both give null, so lookups can be chained. A member
// holding JSON null is still found, which is why callers test the type as well.
const Json* dpMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

QString dpText(const Json& object, const char* key)
{
    const Json* value = dpMember(object, key);
    return value && value->is_string() ? toQString(*value) : QString();
}

bool dpIsText(const Json* value)
{
    return value && value->is_string();
}

// Only the first entry counts. An empty list is the same as no position.
const Json* dpFirstCoordinate(const Json& page)
{
    const Json* list = dpMember(page, "coordinates");
    if (!list || !list->is_array() || list->empty())
        return nullptr;
    const Json& first = list->front();
    return first.is_object() ? &first : nullptr;
}

// The numbers are taken as they come; the range is checked by the callers through isValid().
std::optional<PlacePoint> dpPagePoint(const Json& page)
{
    const Json* coordinate = dpFirstCoordinate(page);
    if (!coordinate)
        return std::nullopt;
    const Json* lat = dpMember(*coordinate, "lat");
    const Json* lon = dpMember(*coordinate, "lon");
    if (!lat || !lon || !lat->is_number() || !lon->is_number())
        return std::nullopt;
    return PlacePoint { lat->get<double>(), lon->get<double>() };
}

// Without a point there is nothing to compare, so the page passes even if it has no position. With
// a point, a page lacking a valid position is refused, and a distance equal to the limit still
// passes.
bool dpIsNear(const Json& page, std::optional<PlacePoint> point, double limit = 50000)
{
    if (!point)
        return true;
    const std::optional<PlacePoint> at = dpPagePoint(page);
    if (!at || !at->isValid() || !point->isValid())
        return false;
    return TravelDistance::airportEstimate(*at, *point) <= limit;
}

bool dpIsDisambiguation(const Json& page)
{
    const Json* props = dpMember(page, "pageprops");
    // The presence of the key decides, whatever value it carries.
    return props && props->is_object() && props->contains("disambiguation");
}

// Follows extmetadata, then the name, then "value". A gap at any step gives an empty text, so
// callers treat missing and empty metadata alike.
QString dpMetadata(const Json& info, const char* name)
{
    const Json* meta = dpMember(info, "extmetadata");
    const Json* entry = meta ? dpMember(*meta, name) : nullptr;
    const Json* value = entry ? dpMember(*entry, "value") : nullptr;
    return value ? destination_photo_checks::plainText(*value) : QString();
}

// English follows as the second edition: "it" gives "it" and "en", while "en" gives one entry, so
// the same edition is not asked twice.
QStringList dpLanguages(const QString& language)
{
    QStringList languages { language };
    if (language != QLatin1String("en"))
        languages.append(QStringLiteral("en"));
    return languages;
}

// Keeps the place of the first occurrence, because list order is the order in which titles and
// entities are tried.
void dpAddOnce(QStringList& list, const QString& value)
{
    if (!list.contains(value))
        list.append(value);
}

// The destination's leading part: up to the first comma, semicolon, slash, arrow, dash or a
// hyphen standing between spaces ("Rome, Lazio" → "Rome").
QString dpFirstPart(const QString& destination)
{
    // A plain hyphen cuts only with white space on both sides: "Rome - Lazio" gives "Rome", while
    // "Aix-en-Provence" stays whole. The longer dashes cut without spaces too. A text that starts
    // with a separator gives an empty part, which lookup() removes from its titles.
    static const QRegularExpression separator(QStringLiteral("[,;/→–—]|\\s-\\s"));
    const QRegularExpressionMatch match = separator.match(destination);
    return (match.hasMatch() ? destination.left(match.capturedStart()) : destination).trimmed();
}

// The prefix keeps these keys apart from the "map:" and "map-title:" ones held in the same cache.
// The exactOnly part is needed because the two modes accept different pages and ask for different
// widths, so one must not be answered with the other's photo.
QString dpPlaceKey(bool exactOnly, const QString& language, const SavedPlace& place)
{
    return QStringLiteral("place:") + (exactOnly ? QStringLiteral("true") : QStringLiteral("false"))
        + QLatin1Char(':') + language + QLatin1Char(':') + place.name + QLatin1Char(':') + place.city
        + QLatin1Char(':') + dpCoordinateText(place.point.latitude) + QLatin1Char(',')
        + dpCoordinateText(place.point.longitude);
}

QString dpMapKey(const QString& language, const SavedPlace& place)
{
    return QStringLiteral("map:") + language + QLatin1Char(':') + place.name + QLatin1Char(':') + place.city
        + QLatin1Char(':') + dpCoordinateText(place.point.latitude) + QLatin1Char(':')
        + dpCoordinateText(place.point.longitude);
}

// The venue name without a company suffix that would keep the search from matching file titles.
QString dpVenueName(const QString& name)
{
    // "Casa Verde (CIN: 123)" gives "Casa Verde", and "Verdi Soc. Agricola" is cut before "Soc.".
    // A space left at the end is dropped by normalized() later. A name that begins with such a
    // suffix becomes empty, and searchVenue() then refuses it for its length.
    static const QRegularExpression suffix(
        QStringLiteral("\\s*\\((CIN|CIR)\\s*:|\\bSoc\\.(?=\\s|$)|\\bProduzione e vendita\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = suffix.match(name);
    return match.hasMatch() ? name.left(match.capturedStart()) : name;
}

QString dpWithoutDescriptionPrefix(const QString& description)
{
    // Both groups are optional, so the pattern matches any text, if need be with length 0, and
    // nothing is cut then. It is written in lower case for normalized descriptions: "english
    // vineyards of villa verde" gives "villa verde".
    static const QRegularExpression prefix(
        QStringLiteral("^((italiano|english|français) )?((vigneti di|vineyards of|panorama di|facciata "
                       "di|entrance to|ingresso di) )?"));
    return description.mid(prefix.match(description).capturedLength());
}

} // namespace

namespace destination_photo_checks {

bool fileNameAccepted(const QString& name)
{
    // Only the ending is compared in lower case. Names ending in .svg or .png, for instance, are
    // refused here, before a request is spent on them.
    const QString lower = name.toLower();
    if (!lower.endsWith(QLatin1String(".jpg")) && !lower.endsWith(QLatin1String(".jpeg"))
        && !lower.endsWith(QLatin1String(".webp")))
        return false;
    // The word boundaries matter: "Map of Rome.jpg" is refused, while "Mapello.jpg" passes.
    static const QRegularExpression banned(QStringLiteral("\\b(flag|logo|coat of arms|map|iss\\d+)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // An underscore counts as a word character, so in "Flag_of_Italy.jpg" no boundary would follow
    // "Flag" and the name would pass. It also lets "coat_of_arms" match the spaced form.
    QString spaced = name;
    spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
    return !banned.match(spaced).hasMatch();
}

// The whole text has to match. "CC BY-SA 4.0" passes; "CC BY-NC 4.0" and "CC BY-SA 3.0 de" do not.
// A missing licence arrives as an empty text and is refused as well.
bool licenseAccepted(const QString& license)
{
    static const QRegularExpression accepted(
        QStringLiteral("^(CC BY(-SA)? \\d+\\.\\d+|CC0( 1\\.0)?|Public domain)$"),
        QRegularExpression::CaseInsensitiveOption);
    return accepted.match(license).hasMatch();
}

// The kind of work must be followed by one of the listed prepositions: "Paintings of Venice"
// matches, "Paintings" alone does not.
bool artworkCategory(const QString& categories)
{
    static const QRegularExpression artwork(
        QStringLiteral("\\b(paintings|engravings|lithographs|watercolors|watercolours|drawings|postcards) "
                       "(by|of|depicting|in|from)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return artwork.match(categories).hasMatch();
}

// An empty text fails too, so a page without a linked entity needs no check of its own in the
// callers.
bool entityId(const QString& text)
{
    static const QRegularExpression id(QStringLiteral("^Q[0-9]+$"));
    return id.match(text).hasMatch();
}

QString normalized(const QString& text)
{
    // Works on whole code points, because a letter outside the basic plane would otherwise be seen
    // as two surrogates, neither of them a letter.
    const QList<uint> codePoints = text.toLower().toUcs4();
    QString out;
    out.reserve(text.size());
    // A run of other characters is only remembered here and written as one space before the next
    // letter or digit, so neither end gets a space. "St. Peter's (Rome)" gives "st peter s rome".
    // Comparisons and whole-word searches rely on this form.
    bool gap = false;
    for (const uint codePoint : codePoints) {
        const auto c = char32_t(codePoint);
        if (QChar::isLetter(c) || QChar::isDigit(c)) {
            if (gap && !out.isEmpty())
                out.append(QLatin1Char(' '));
            gap = false;
            out.append(QString::fromUcs4(&c, 1));
        } else {
            gap = true;
        }
    }
    return out;
}

// Metadata values come as HTML fragments. The tags are removed, a few entities decoded, and white
// space is folded at the end: "<b>Own  work</b>" gives "Own work". A value that is no string gives
// an empty text.
QString plainText(const Json& value)
{
    if (!value.is_string())
        return {};
    QString text = toQString(value);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    text.remove(tag);
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Turned into an ordinary space before simplified() runs, so that it is folded and trimmed
    // with the others.
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return text.simplified();
}

std::optional<QUrl> trustedUri(const Json& value, const QString& host)
{
    // An empty host must be refused here, since it would otherwise equal the host of an address
    // that has none.
    if (!value.is_string() || host.isEmpty())
        return std::nullopt;
    const QUrl url(toQString(value), QUrl::StrictMode);
    // The host has to be the same apart from letter case, so a subdomain of it does not pass.
    // Strict parsing refuses a malformed address instead of repairing it.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()
        || url.host().compare(host, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url;
}

// The result becomes part of the encyclopedia's address and of the cache keys. Two codes are
// translated to the ones that encyclopedia editions use; whatever is not two or three small
// letters falls back to English, so "zh-Hans" gives "en".
QString mappedLanguage(const QString& language)
{
    if (language == QLatin1String("nb"))
        return QStringLiteral("no");
    if (language == QLatin1String("fil"))
        return QStringLiteral("tl");
    static const QRegularExpression plain(QStringLiteral("^[a-z]{2,3}$"));
    return plain.match(language).hasMatch() ? language : QStringLiteral("en");
}

// Case and white space are folded, so " Rome " and "rome" share one entry: in Italian and without
// a point, "it:rome:-:-". forRotatingDestination() builds the same key to find the position a
// lookup has stored, so both must go on using this function.
QString destinationKey(
    const QString& mappedLanguage, const QString& destination, std::optional<PlacePoint> point)
{
    return mappedLanguage + QLatin1Char(':') + destination.simplified().toLower() + QLatin1Char(':')
        + (point ? dpCoordinateText(point->latitude) : kDpNoCoordinate) + QLatin1Char(':')
        + (point ? dpCoordinateText(point->longitude) : kDpNoCoordinate);
}

} // namespace destination_photo_checks

namespace dpc = destination_photo_checks;

// Returns copies of the pages. An answer without the expected list, such as a service error sent
// with status 200, gives no pages rather than a failure.
QList<Json> destinationPhotoPages(const Json& answer)
{
    QList<Json> pages;
    const Json* query = dpMember(answer, "query");
    const Json* list = query ? dpMember(*query, "pages") : nullptr;
    if (!list || !list->is_array())
        return pages;
    for (const Json& page : *list)
        if (page.is_object())
            pages.append(page);
    return pages;
}

QUrl PhotoServiceEndpoints::encyclopediaFor(const QString& language) const
{
    // A pattern without the placeholder stays as it is and then serves all languages from one
    // address.
    QString text = encyclopedia;
    text.replace(QLatin1String("{language}"), language);
    return QUrl(text);
}

PhotoServiceEndpoints PhotoServiceEndpoints::compiledIn()
{
    PhotoServiceEndpoints endpoints;
    endpoints.encyclopedia = QStringLiteral(ORVANTA_ENCYCLOPEDIA_URL);
    endpoints.knowledgeBase = QUrl(QStringLiteral(ORVANTA_KNOWLEDGE_BASE_URL));
    endpoints.mediaRepository = QUrl(QStringLiteral(ORVANTA_MEDIA_REPOSITORY_URL));
    endpoints.uploadHost = QStringLiteral(ORVANTA_UPLOAD_HOST);
    endpoints.thumbnailHost = QStringLiteral(ORVANTA_THUMBNAIL_HOST);
    endpoints.mediaHost = QStringLiteral(ORVANTA_COMMONS_HOST);
    endpoints.userAgent = publicImageUserAgent();
    return endpoints;
}

PhotoServiceEndpoints PhotoServiceEndpoints::forThisRun()
{
    PhotoServiceEndpoints endpoints = compiledIn();
    const BuildSettings compiled = BuildSettings::compiledIn();
    const BuildSettings run = BuildSettings::forThisRun();
    // Addresses are moved only in a development build whose backend differs from the compiled one;
    // otherwise the compiled endpoints apply unchanged.
    if (!compiled.developmentBuild || run.backendUrl == compiled.backendUrl)
        return endpoints;
    // A development run pointed at another stand-in asks that stand-in's photo services too.
    const QString from = compiled.backendUrl.toString(QUrl::StripTrailingSlash);
    const QString to = run.backendUrl.toString(QUrl::StripTrailingSlash);
    // Replaces the leading backend address and keeps the rest of the path. Both sides lost their
    // closing slash above, so the slash that starts the path is neither doubled nor lost. An
    // address that begins differently is returned as it is.
    const auto moved = [&from, &to](const QString& address) {
        return address.startsWith(from) ? to + address.mid(from.size()) : address;
    };
    endpoints.encyclopedia = moved(endpoints.encyclopedia);
    endpoints.knowledgeBase = QUrl(moved(endpoints.knowledgeBase.toString()));
    endpoints.mediaRepository = QUrl(moved(endpoints.mediaRepository.toString()));
    // These fields hold bare host names, so they are compared whole instead of by prefix. They
    // have to move along with the addresses, or trustedUri() would refuse the pictures the moved
    // services deliver.
    for (QString* host : { &endpoints.uploadHost, &endpoints.thumbnailHost, &endpoints.mediaHost })
        if (*host == compiled.backendUrl.host())
            *host = run.backendUrl.host();
    return endpoints;
}

namespace {
std::shared_ptr<supabase::HttpTransport>& sharedTransport()
{
    static std::shared_ptr<supabase::HttpTransport> transport;
    return transport;
}
} // namespace

// Has an effect only before the first call of shared(): the instance takes its transport when it
// is created and does not look here again.
void TourDestinationPhotos::setSharedTransport(std::shared_ptr<supabase::HttpTransport> transport)
{
    sharedTransport() = std::move(transport);
}

TourDestinationPhotos& TourDestinationPhotos::shared()
{
    if (!sharedTransport())
        sharedTransport() = std::make_shared<supabase::NetworkTransport>();
    // A local static is built once, on the first call, so endpoints, clock and random seed are
    // fixed from then on.
    static TourDestinationPhotos instance(
        sharedTransport(), PhotoServiceEndpoints::forThisRun(), Clock::system(), std::random_device {}());
    return instance;
}

TourDestinationPhotos::TourDestinationPhotos(std::shared_ptr<supabase::HttpTransport> transport,
    PhotoServiceEndpoints endpoints, Clock& clock, quint32 seed, GeographyResolver geography)
    : m_transport(std::move(transport))
    , m_endpoints(std::move(endpoints))
    , m_clock(clock)
    , m_geography(std::move(geography))
    , m_random(seed)
{
    if (!m_geography) {
        // The default resolver captures nothing, and its service is a local of the coroutine, so
        // it lives until the answer has arrived.
        m_geography = [](PlacePoint point) -> QCoro::Task<PlaceGeography> {
            const PlaceGeographyService service;
            co_return co_await service.resolve(point);
        };
    }
}

TourDestinationPhotos::~TourDestinationPhotos() = default;

// Sends one GET-style query and returns its JSON object; a bad status, unreadable text or another
// JSON type throws. Callers catch at the level where one failed source should be given up.
QCoro::Task<Json> TourDestinationPhotos::request(QUrl endpoint, DpParameters parameters)
{
    DpParameters query { { QStringLiteral("action"), QStringLiteral("query") },
        { QStringLiteral("format"), QStringLiteral("json") },
        { QStringLiteral("formatversion"), QStringLiteral("2") },
        { QStringLiteral("origin"), QStringLiteral("*") } };
    for (const auto& parameter : parameters) {
        // "action" replaces the default, which therefore has to stay the first entry; the
        // knowledge base is asked with "wbgetclaims" this way. Other names are appended without a
        // check for repeats.
        if (parameter.first == QLatin1String("action"))
            query[0].second = parameter.second;
        else
            query.append(parameter);
    }
    // Percent-encoded by hand: a "+" left as it is would reach the service as a space.
    QStringList pairs;
    for (const auto& [name, value] : query)
        pairs.append(
            QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    QUrl url = endpoint;
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);

    supabase::HttpRequest http;
    http.url = url;
    const QByteArray agent = m_endpoints.userAgent.toUtf8();
    http.setHeader("Api-User-Agent", agent);
    http.setHeader("User-Agent", agent);
    // The send function holds its own copies of the transport and the request, so it does not
    // reach back into this object while it runs.
    const std::shared_ptr<supabase::HttpTransport> transport = m_transport;
    std::function<QCoro::Task<supabase::HttpResponse>(std::shared_ptr<supabase::AbortSignal>)> send
        = [transport, http](
              std::shared_ptr<supabase::AbortSignal> abort) { return transport->send(http, abort); };
    const supabase::HttpResponse response = co_await supabase::withDeadline<supabase::HttpResponse>(
        std::move(send), std::chrono::milliseconds(kRequestTimeoutMs), m_clock);
    if (response.status != 200)
        throw StateError(QStringLiteral("Photo lookup unavailable"));
    // UTF-8 whatever the answer declares: the services always send it, and a wrong label must not
    // garble names.
    const Json answer = Json::parse(
        response.body.constData(), response.body.constData() + response.body.size(), nullptr, false);
    // Parsing was told not to throw, so broken text shows up as a discarded value and is turned
    // into an exception here.
    if (answer.is_discarded() || !answer.is_object())
        throw FormatError(QStringLiteral("Unexpected photo response"));
    co_return answer;
}

// Walks the pages in the given order and collects up to `limit` photos that pass the checks. A
// page that fails one is skipped without ending the search, so the caller's order is the order of
// preference.
QList<TourDestinationPhoto> TourDestinationPhotos::creditedPhotos(
    const QList<Json>& pages, bool landscape, bool photographsOnly, int limit) const
{
    QList<TourDestinationPhoto> photos;
    for (const Json& page : pages) {
        if (photos.size() >= limit)
            break;
        const Json* title = dpMember(page, "title");
        if (!dpIsText(title) || !dpc::fileNameAccepted(toQString(*title)))
            continue;
        const Json* infos = dpMember(page, "imageinfo");
        if (!infos || !infos->is_array() || infos->empty() || !infos->front().is_object())
            continue;
        const Json& info = infos->front();
        // The title's ending has been checked already; this checks the type the service itself
        // reports.
        const QString mime = dpText(info, "mime");
        if (mime != QLatin1String("image/jpeg") && mime != QLatin1String("image/webp"))
            continue;
        if (landscape) {
            const Json* width = dpMember(info, "width");
            const Json* height = dpMember(info, "height");
            if (!width || !height || !width->is_number() || !height->is_number())
                continue;
            const double w = width->get<double>();
            const double h = height->get<double>();
            // Needs a width of 720 and a clear landscape shape. At 1000 by 800 the bound is 944
            // and the page passes; at 1000 by 900 it is 1062 and the page is skipped.
            if (!(w >= 720) || !(w >= 1.18 * h))
                continue;
        }
        // Relies on the request having asked for "Categories". Without them the text is empty and
        // this test lets every page through.
        if (photographsOnly && dpc::artworkCategory(dpMetadata(info, "Categories")))
            continue;
        const QString license = dpMetadata(info, "LicenseShortName");
        if (!dpc::licenseAccepted(license))
            continue;
        const QString artist = dpMetadata(info, "Artist");
        // CC BY licences require naming the author, so such a photo without one cannot be shown.
        // CC0 and public domain files pass without an artist. Upper case is used because
        // licenseAccepted() ignores letter case.
        if (artist.isEmpty() && license.toUpper().startsWith(QLatin1String("CC BY")))
            continue;
        // Stands in for a missing address. It is declared here so that the reference below has
        // something that lives long enough, and trustedUri() refuses it because it is no string.
        const Json empty;
        const Json& thumb = dpMember(info, "thumburl") ? *dpMember(info, "thumburl") : empty;
        std::optional<QUrl> image = dpc::trustedUri(thumb, m_endpoints.uploadHost);
        if (!image)
            image = dpc::trustedUri(thumb, m_endpoints.thumbnailHost);
        const std::optional<QUrl> description
            = dpc::trustedUri(dpMember(info, "descriptionurl") ? *dpMember(info, "descriptionurl") : empty,
                m_endpoints.mediaHost);
        if (!image || !description)
            continue;
        TourDestinationPhoto photo;
        photo.imageUri = *image;
        photo.descriptionUri = *description;
        photo.artist = artist;
        photo.license = license;
        photo.objectName = dpMetadata(info, "ObjectName");
        QStringList credits;
        // A credit that repeats the artist or the other field is dropped; what remains is joined
        // with line breaks.
        for (const char* name : { "Credit", "Attribution" }) {
            const QString text = dpMetadata(info, name);
            if (!text.isEmpty() && text != artist && !credits.contains(text))
                credits.append(text);
        }
        photo.credit = credits.join(QLatin1Char('\n'));
        photos.append(photo);
    }
    return photos;
}

DestinationPhotoAnswer TourDestinationPhotos::creditedPhoto(
    const Json& answer, bool landscape, bool photographsOnly) const
{
    const QList<TourDestinationPhoto> photos
        = creditedPhotos(destinationPhotoPages(answer), landscape, photographsOnly, 1);
    if (photos.isEmpty())
        return std::nullopt;
    return photos.front();
}

// Asks for all named files in one request and takes the first page of the answer that passes. An
// empty list costs no request, which lets callers pass on whatever they have collected.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::licensedPhoto(
    QStringList names, int width, bool photographsOnly)
{
    if (names.isEmpty())
        co_return std::nullopt;
    QStringList titles;
    for (const QString& name : names)
        titles.append(QStringLiteral("File:") + name);
    // The width is needed for more than size: it makes the service add the thumbnail address that
    // creditedPhotos() requires. The categories are requested just when photographsOnly will judge
    // them.
    const Json answer = co_await request(m_endpoints.mediaRepository,
        { { QStringLiteral("titles"), titles.join(QLatin1Char('|')) },
            { QStringLiteral("prop"), QStringLiteral("imageinfo") },
            { QStringLiteral("iiprop"), kDpImageInfo },
            { QStringLiteral("iiurlwidth"), QString::number(width) },
            { QStringLiteral("iiextmetadatafilter"),
                photographsOnly ? kDpCreditMetadata + QStringLiteral("|Categories") : kDpCreditMetadata } });
    co_return creditedPhoto(answer, false, photographsOnly);
}

// Reads the files that an entity names under one property and has them checked by licensedPhoto().
// Files of preferred rank replace the normal ones instead of joining them: with one preferred and
// three normal files, only the preferred one is asked for.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::wikidataPhoto(
    QString entity, QString property, bool photographsOnly, int width)
{
    QStringList preferred;
    QStringList normal;
    try {
        const Json answer = co_await request(m_endpoints.knowledgeBase,
            { { QStringLiteral("action"), QStringLiteral("wbgetclaims") },
                { QStringLiteral("entity"), entity }, { QStringLiteral("property"), property } });
        const Json* claims = dpMember(answer, "claims");
        const Json* list = claims ? dpMember(*claims, property.toUtf8().constData()) : nullptr;
        if (list && list->is_array()) {
            for (const Json& claim : *list) {
                if (!claim.is_object())
                    continue;
                const QString rank = dpText(claim, "rank");
                if (rank == QLatin1String("deprecated"))
                    continue;
                const Json* snak = dpMember(claim, "mainsnak");
                const Json* data = snak ? dpMember(*snak, "datavalue") : nullptr;
                const Json* value = data ? dpMember(*data, "value") : nullptr;
                if (!dpIsText(value) || !dpc::fileNameAccepted(toQString(*value)))
                    continue;
                dpAddOnce(rank == QLatin1String("preferred") ? preferred : normal, toQString(*value));
            }
        }
        // Awaited inside the try block, so a failed file request is caught here like a failed
        // claim request.
        co_return co_await licensedPhoto(preferred.isEmpty() ? normal : preferred, width, photographsOnly);
    } catch (...) {
        // The knowledge base is one source among several: its failure skips this entity only.
    }
    co_return std::nullopt;
}

// Collects the page images worth asking for, each once. With a destination the titles must fit it;
// with an empty one, as editionPhoto() passes, the title test is left out because those pages were
// asked for by title.
QStringList TourDestinationPhotos::images(
    const Json& answer, std::optional<PlacePoint> point, const QString& destination) const
{
    QStringList names;
    const QString wanted = destination.toLower();
    for (const Json& page : destinationPhotoPages(answer)) {
        if (!dpIsNear(page, point))
            continue;
        const Json* title = dpMember(page, "title");
        if (!destination.isEmpty() && dpIsText(title)) {
            const QString lower = toQString(*title).toLower();
            // The bracketed part is cut before comparing, so "Rome (city)" counts as "rome".
            const qsizetype bracket = lower.indexOf(QLatin1String(" ("));
            const QString base = bracket >= 0 ? lower.left(bracket) : lower;
            // Either text may contain the other. For "rome, lazio" the title "Rome" passes, being
            // contained in it. A title of one or two letters is not accepted that way, since it
            // would turn up inside many words.
            if (!((base.size() >= 3 && wanted.contains(base)) || base.contains(wanted)))
                continue;
        }
        // Needed even without a point, where dpIsNear() lets a page through that has no position.
        // Articles not tied to a location drop out here.
        const Json* coordinates = dpMember(page, "coordinates");
        if (!coordinates || !coordinates->is_array() || coordinates->empty())
            continue;
        if (dpIsDisambiguation(page))
            continue;
        const Json* image = dpMember(page, "pageimage");
        if (!dpIsText(image) || !dpc::fileNameAccepted(toQString(*image)))
            continue;
        dpAddOnce(names, toQString(*image));
    }
    return names;
}

// Returns the answer for a key, starting the lookup only if no entry exists. A caller that arrives
// while the lookup is still running waits for the same result. `leastRecentlyUsed` decides whether
// a hit renews the entry; without it, hits leave its place in the order unchanged.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::cached(
    QString key, bool leastRecentlyUsed, bool dropCoordinate, Lookup lookup)
{
    if (const auto found = m_photos.constFind(key); found != m_photos.constEnd()) {
        // A copy is awaited, because the entry may be removed from the map during the wait.
        Cached pending = found.value();
        if (leastRecentlyUsed) {
            m_order.removeOne(key);
            m_order.append(key);
        }
        co_return co_await pending;
    }
    // Makes room before inserting, so the cache does not grow past kCacheLimit. Callers already
    // waiting for the removed entry hold their own handle and still get their answer.
    if (m_order.size() >= kCacheLimit) {
        const QString oldest = m_order.takeFirst();
        m_photos.remove(oldest);
        if (dropCoordinate)
            m_coordinates.remove(oldest);
    }
    Cached pending;
    m_order.append(key);
    // The entry must be in the map before track() is called: track() starts running at once, and
    // if it ends with a miss it looks for this entry to remove it.
    m_photos.insert(key, pending);
    track(key, pending, std::move(lookup));
    co_return co_await pending;
}

// Runs the lookup and settles the shared result. It is not awaited by cached(), so the lookup does
// not depend on a single caller. `lookup` is held in this coroutine's frame, which keeps what it
// captured alive until it has finished.
QCoro::Task<void> TourDestinationPhotos::track(QString key, Cached pending, Lookup lookup)
{
    const AliveToken alive = m_alive.token();
    DestinationPhotoAnswer answer;
    try {
        answer = co_await lookup();
    } catch (...) {
        // A failure counts as a miss: callers get no photo instead of an exception, and the entry
        // is dropped below.
        answer.reset();
    }
    // A miss is never kept, so the next caller asks again.
    if (!answer && alive) {
        const auto found = m_photos.constFind(key);
        // During the wait the key may have been evicted and entered again by a newer lookup. Only
        // the entry that still belongs to this one may go.
        if (found != m_photos.constEnd() && found.value().sameAs(pending)) {
            m_photos.remove(key);
            m_order.removeOne(key);
        }
    }
    // Comes last and without the alive test: waiting callers must be released even if this object
    // is gone, and a caller that asks again at once must no longer find the failed entry.
    pending.setValue(answer);
}

QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::forDestination(
    QString destination, QString language, std::optional<PlacePoint> point, bool matchTitleOnly)
{
    const QString trimmed = destination.simplified();
    // "|" separates titles in a request, so a destination containing it would be read as several.
    // Empty or overlong texts and an invalid point end here without a request or a cache entry.
    if (trimmed.isEmpty() || trimmed.size() > 120 || trimmed.contains(QLatin1Char('|'))
        || (point && !point->isValid()))
        co_return std::nullopt;
    const QString mapped = dpc::mappedLanguage(language);
    QString key = dpc::destinationKey(mapped, trimmed, point);
    // Title-only answers are narrower pictures chosen by stricter rules, so they must not be mixed
    // with the ordinary answers for the same destination.
    if (matchTitleOnly)
        key.prepend(QStringLiteral("map-title:"));
    Lookup start = [this, trimmed, mapped, key, matchTitleOnly, point] {
        return lookup(trimmed, mapped, key, matchTitleOnly, point);
    };
    co_return co_await cached(key, true, true, std::move(start));
}

// What one lookup carries from one encyclopedia page to the next.
struct TourDestinationPhotos::LookupRun {
    // The cache key under which the first page's position is stored for the rotating covers.
    QString key;
    bool matchTitleOnly = false;
    std::optional<PlacePoint> point;
    // The first page's position, as the encyclopedia wrote it: the media search takes the same text.
    std::optional<QString> coordinate;
    // Spans all titles and editions of the run, so an entity reached from both the local and the
    // English article is asked only once.
    QSet<QString> triedEntities;
    // The English title the last page linked to, asked in the English edition.
    std::optional<QString> englishTitle;
};

// Tries the sources from closest to loosest: articles under the destination's titles in each
// edition, then files near the first position found, then a text search in the user's edition.
// Title-only lookups stop after the articles. An exception that reaches this method ends the whole
// lookup without a photo.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::lookup(
    QString destination, QString language, QString key, bool matchTitleOnly, std::optional<PlacePoint> point)
{
    try {
        QStringList titles;
        dpAddOnce(titles, destination);
        // "Rome, Lazio" is asked in full first and then as "Rome". A title-only lookup keeps to
        // the full text, because a shortened title could name something else.
        if (!matchTitleOnly)
            dpAddOnce(titles, dpFirstPart(destination));
        titles.removeAll(QString());

        LookupRun run { key, matchTitleOnly, point, std::nullopt, {}, std::nullopt };
        for (const QString& title : titles) {
            // The English link belongs to the article of the previous title and would send this
            // title's English request to the wrong page.
            run.englishTitle.reset();
            for (const QString& edition : dpLanguages(language)) {
                // An Italian article "Firenze" linking to "Florence" makes the English edition be
                // asked for "Florence". Without such a link the same title is used again.
                const QString asked
                    = edition == QLatin1String("en") && run.englishTitle ? *run.englishTitle : title;
                if (DestinationPhotoAnswer photo = co_await editionPhoto(run, edition, asked))
                    co_return photo;
            }
        }
        if (matchTitleOnly)
            co_return std::nullopt;
        if (run.coordinate) {
            if (DestinationPhotoAnswer photo = co_await nearbyMediaPhoto(*run.coordinate))
                co_return photo;
        }
        const Json answer = co_await request(m_endpoints.encyclopediaFor(language),
            { { QStringLiteral("generator"), QStringLiteral("search") },
                { QStringLiteral("gsrsearch"), destination },
                { QStringLiteral("gsrnamespace"), QStringLiteral("0") },
                { QStringLiteral("gsrlimit"), QStringLiteral("5") },
                { QStringLiteral("prop"), QStringLiteral("pageimages|coordinates|pageprops") },
                { QStringLiteral("piprop"), QStringLiteral("name") },
                { QStringLiteral("pilicense"), QStringLiteral("free") } });
        // A text search may return loosely related articles, so here the destination is passed on
        // and their titles have to fit it.
        co_return co_await licensedPhoto(images(answer, point, destination), 960, false);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Asks one edition for one title, following redirects. The pages are tried through their entities
// first; afterwards an ordinary lookup falls back to the pages' own images, while a title-only
// lookup has already tried them in pagePhoto().
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::editionPhoto(
    LookupRun& run, QString edition, QString asked)
{
    const Json answer = co_await request(m_endpoints.encyclopediaFor(edition),
        { { QStringLiteral("titles"), asked }, { QStringLiteral("redirects"), QStringLiteral("1") },
            { QStringLiteral("prop"), QStringLiteral("pageimages|coordinates|pageprops|langlinks") },
            { QStringLiteral("lllang"), QStringLiteral("en") },
            { QStringLiteral("piprop"), QStringLiteral("name") },
            { QStringLiteral("pilicense"), QStringLiteral("free") } });
    // The loop keeps the returned list alive until it ends, so `page` stays valid while
    // pagePhoto() waits.
    for (const Json& page : destinationPhotoPages(answer)) {
        if (DestinationPhotoAnswer photo = co_await pagePhoto(run, page, asked))
            co_return photo;
    }
    if (!run.matchTitleOnly)
        co_return co_await licensedPhoto(images(answer, run.point), 960, false);
    co_return std::nullopt;
}

// Tries one article and also updates `run` for the steps that follow: the first position, the
// entities tried and the English title. The last is reached only when the entity gave no photo.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::pagePhoto(
    LookupRun& run, const Json& page, QString asked)
{
    // The title-only mode works for a single venue, so it allows a tenth of the distance that a
    // whole destination gets.
    if (!dpIsNear(page, run.point, run.matchTitleOnly ? 5000 : 50000) || dpIsDisambiguation(page))
        co_return std::nullopt;
    if (run.matchTitleOnly) {
        const Json* pageTitle = dpMember(page, "title");
        // A redirect can lead to a broader article. If "Bar Roma" ends at "Roma", the titles
        // differ and the page is refused.
        if (!dpIsText(pageTitle) || dpc::normalized(toQString(*pageTitle)) != dpc::normalized(asked))
            co_return std::nullopt;
    }
    const Json* first = dpFirstCoordinate(page);
    const Json* lat = first ? dpMember(*first, "lat") : nullptr;
    const Json* lon = first ? dpMember(*first, "lon") : nullptr;
    if (!lat || !lon || !lat->is_number() || !lon->is_number())
        co_return std::nullopt;
    if (!run.coordinate) {
        // The first accepted page sets the position for the run; later pages leave it alone. The
        // parts are joined with "|" as the coordinate search expects, for instance "41.9|12.5".
        run.coordinate
            = QString::fromStdString(lat->dump()) + QLatin1Char('|') + QString::fromStdString(lon->dump());
        if (!run.matchTitleOnly)
            m_coordinates.insert(run.key, *run.coordinate);
    }
    const Json* props = dpMember(page, "pageprops");
    const QString entity = props ? dpText(*props, "wikibase_item") : QString();
    if (dpc::entityId(entity) && !run.triedEntities.contains(entity)) {
        // Marked before the wait, so a failed entity is not asked again from another edition.
        run.triedEntities.insert(entity);
        const DestinationPhotoAnswer photo = run.matchTitleOnly
            ? co_await wikidataPhoto(entity, QStringLiteral("P18"), true, 330)
            : co_await wikidataPhoto(entity, QStringLiteral("P948"), false, 960);
        if (photo)
            co_return photo;
    }
    const Json* links = dpMember(page, "langlinks");
    if (links && links->is_array() && !links->empty() && links->front().is_object()) {
        const Json* english = dpMember(links->front(), "title");
        if (dpIsText(english))
            run.englishTitle = toQString(*english);
    }
    if (run.matchTitleOnly) {
        const Json* image = dpMember(page, "pageimage");
        if (dpIsText(image) && dpc::fileNameAccepted(toQString(*image)))
            co_return co_await licensedPhoto({ toQString(*image) }, 330, true);
    }
    co_return std::nullopt;
}

// Searches files around the position directly, so the answer already carries image details and
// needs no second request. With nothing but closeness to go by, it asks for landscape shapes.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::nearbyMediaPhoto(QString coordinate)
{
    const Json answer = co_await request(m_endpoints.mediaRepository,
        { { QStringLiteral("generator"), QStringLiteral("geosearch") },
            { QStringLiteral("ggscoord"), coordinate },
            { QStringLiteral("ggsradius"), QStringLiteral("10000") },
            { QStringLiteral("ggsnamespace"), QStringLiteral("6") },
            { QStringLiteral("ggslimit"), QStringLiteral("18") },
            { QStringLiteral("prop"), QStringLiteral("imageinfo") },
            { QStringLiteral("iiprop"), kDpImageInfo },
            { QStringLiteral("iiurlwidth"), QStringLiteral("960") },
            { QStringLiteral("iiextmetadatafilter"), kDpCreditMetadata } });
    co_return creditedPhoto(answer, true, false);
}

// Works like nearbyMediaPhoto() with a tenth of its radius and keeps up to four photos instead of
// one. Failures are left to extendRotation().
QCoro::Task<QList<TourDestinationPhoto>> TourDestinationPhotos::nearbyCovers(QString coordinate)
{
    const Json answer = co_await request(m_endpoints.mediaRepository,
        { { QStringLiteral("generator"), QStringLiteral("geosearch") },
            { QStringLiteral("ggscoord"), coordinate },
            { QStringLiteral("ggsradius"), QStringLiteral("1000") },
            { QStringLiteral("ggsnamespace"), QStringLiteral("6") },
            { QStringLiteral("ggslimit"), QStringLiteral("12") },
            { QStringLiteral("prop"), QStringLiteral("imageinfo") },
            { QStringLiteral("iiprop"), kDpImageInfo },
            { QStringLiteral("iiurlwidth"), QStringLiteral("960") },
            { QStringLiteral("iiextmetadatafilter"), kDpCreditMetadata } });
    co_return creditedPhotos(destinationPhotoPages(answer), true, false, 4);
}

// Adds nearby photos to a destination's list in the background. `first` stays at the front, and
// the list is replaced in one step at the end, so a draw made meanwhile sees the old list whole.
QCoro::Task<void> TourDestinationPhotos::extendRotation(
    QString key, QString coordinate, TourDestinationPhoto first)
{
    const AliveToken alive = m_alive.token();
    QList<TourDestinationPhoto> nearby;
    try {
        nearby = co_await nearbyCovers(coordinate);
    } catch (...) {
        co_return; // the list keeps its one photo; the key stays marked, so no second attempt
    }
    // The key may have been evicted during the wait. Inserting it again would leave a list that
    // m_rotationOrder does not know and therefore never removes.
    if (!alive || !m_rotations.contains(key))
        co_return;
    QList<TourDestinationPhoto> list { first };
    for (const TourDestinationPhoto& photo : nearby) {
        if (list.size() >= kRotationLimit)
            break;
        // The description page identifies a file, so the first photo is not added a second time
        // when the nearby search finds it too.
        const bool known = std::any_of(list.begin(), list.end(), [&photo](const TourDestinationPhoto& held) {
            return held.descriptionUri == photo.descriptionUri;
        });
        if (!known)
            list.append(photo);
    }
    m_rotations.insert(key, list);
}

// Gets the destination's photo through the normal cache, then draws from a list that grows once
// nearby photos have arrived. The first answers may therefore repeat the one photo.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::forRotatingDestination(
    QString destination, QString language)
{
    const AliveToken alive = m_alive.token();
    const DestinationPhotoAnswer photo = co_await forDestination(destination, language);
    if (!photo || !alive)
        co_return std::nullopt;
    const QString key
        = dpc::destinationKey(dpc::mappedLanguage(language), destination.simplified(), std::nullopt);
    if (!m_rotations.contains(key)) {
        // The four records of a key belong together. When the oldest key leaves, its list, request
        // mark and last shown photo go with it, so that it starts afresh if asked again.
        if (m_rotationOrder.size() >= kCacheLimit) {
            const QString oldest = m_rotationOrder.takeFirst();
            m_rotations.remove(oldest);
            m_nearbyRequested.remove(oldest);
            m_lastShown.remove(oldest);
        }
        m_rotationOrder.append(key);
        m_rotations.insert(key, { *photo });
    }
    if (m_coordinates.contains(key) && !m_nearbyRequested.contains(key)) {
        // Marked before the call and not awaited: this answer does not wait for the nearby search,
        // and further calls do not start it again.
        m_nearbyRequested.insert(key);
        extendRotation(key, m_coordinates.value(key), *photo);
    }
    const QList<TourDestinationPhoto> list = m_rotations.value(key);
    const QString last = m_lastShown.value(key);
    QList<TourDestinationPhoto> candidates;
    // Leaves out the photo shown last: with A, B and C held and B shown before, the draw is
    // between A and C.
    for (const TourDestinationPhoto& held : list)
        if (held.descriptionUri.toString() != last)
            candidates.append(held);
    // With a single photo nothing is left after that, so it is shown again. The list itself holds
    // at least the photo entered above, which keeps the upper bound of the draw from going below
    // 0.
    if (candidates.isEmpty())
        candidates = list;
    std::uniform_int_distribution<int> draw(0, int(candidates.size()) - 1);
    const TourDestinationPhoto chosen = candidates.at(draw(m_random));
    m_lastShown.insert(key, chosen.descriptionUri.toString());
    co_return chosen;
}

QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::forPlace(
    SavedPlace place, QString language, bool exactOnly)
{
    // Names of one or two characters would match too much, and without a valid point there is
    // nothing to search around.
    if (!place.point.isValid() || place.name.trimmed().size() < 3)
        co_return std::nullopt;
    const QString key = dpPlaceKey(exactOnly, language, place);
    Lookup start = [this, place, language, exactOnly] { return placePhoto(place, language, exactOnly); };
    co_return co_await cached(key, true, false, std::move(start));
}

// Looks for encyclopedia articles right around the place, in the local and then the English
// edition. An article whose title is the place's name is used first, through its image and then
// its entity. Images of similarly named articles are collected on the way and asked for only when
// no edition had an exact match.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::placePhoto(
    SavedPlace place, QString language, bool exactOnly)
{
    try {
        const QString mapped = dpc::mappedLanguage(language);
        const QString name = dpc::normalized(place.name);
        const QString city = dpc::normalized(place.city);
        const int width = exactOnly ? 330 : 960;
        bool exactMatch = false;
        QStringList loose;
        QSet<QString> triedEntities;
        for (const QString& edition : dpLanguages(mapped)) {
            const Json answer = co_await request(m_endpoints.encyclopediaFor(edition),
                { { QStringLiteral("generator"), QStringLiteral("geosearch") },
                    { QStringLiteral("ggscoord"),
                        dpCoordinateText(place.point.latitude) + QLatin1Char('|')
                            + dpCoordinateText(place.point.longitude) },
                    { QStringLiteral("ggsradius"), QStringLiteral("250") },
                    { QStringLiteral("ggslimit"), QStringLiteral("10") },
                    { QStringLiteral("prop"), QStringLiteral("pageimages|coordinates|pageprops") },
                    { QStringLiteral("piprop"), QStringLiteral("name") },
                    { QStringLiteral("pilicense"), QStringLiteral("free") },
                    { QStringLiteral("colimit"), QStringLiteral("max") } });
            QStringList exactImages;
            QStringList exactEntities;
            for (const Json& page : destinationPhotoPages(answer)) {
                const Json* titleValue = dpMember(page, "title");
                if (!dpIsText(titleValue) || dpIsDisambiguation(page))
                    continue;
                const std::optional<PlacePoint> at = dpPagePoint(page);
                // The search is limited to the same radius already; measuring again also drops
                // pages whose position is missing or out of range.
                if (!at || !at->isValid() || TravelDistance::airportEstimate(*at, place.point) > 250)
                    continue;
                const QString title = toQString(*titleValue);
                const QString t = dpc::normalized(title);
                const qsizetype bracket = title.indexOf(QLatin1String(" ("));
                // The second form accepts the city as a qualifier: for "Duomo" in Milano, "Duomo
                // (Milano)" matches. Skipping two characters passes the space and the opening
                // bracket, and normalized() drops the closing one.
                const bool exact = t == name
                    || (!city.isEmpty() && bracket >= 1 && dpc::normalized(title.left(bracket)) == name
                        && dpc::normalized(title.mid(bracket + 2)) == city);
                const Json* imageValue = dpMember(page, "pageimage");
                const bool usableImage
                    = dpIsText(imageValue) && dpc::fileNameAccepted(toQString(*imageValue));
                if (exact) {
                    const Json* props = dpMember(page, "pageprops");
                    const QString entity = props ? dpText(*props, "wikibase_item") : QString();
                    if (dpc::entityId(entity))
                        dpAddOnce(exactEntities, entity);
                    if (usableImage)
                        dpAddOnce(exactImages, toQString(*imageValue));
                    // Set even when the article offers no usable image, since its mere existence
                    // rules out the loose matches below.
                    exactMatch = true;
                } else if (!exactOnly && bracket < 0 && usableImage) {
                    // The added spaces make contains() compare whole words. The contained text
                    // needs six characters: the title "Castello Verde" fits the name "Museo
                    // Castello Verde", while a short title such as "Arco" does not count.
                    const QString spacedName = QLatin1Char(' ') + name + QLatin1Char(' ');
                    const QString spacedTitle = QLatin1Char(' ') + t + QLatin1Char(' ');
                    if ((t.size() >= 6 && spacedName.contains(spacedTitle))
                        || (name.size() >= 6 && spacedTitle.contains(spacedName)))
                        dpAddOnce(loose, toQString(*imageValue));
                }
            }
            if (DestinationPhotoAnswer photo = co_await licensedPhoto(exactImages, width, exactOnly))
                co_return photo;
            for (const QString& entity : exactEntities) {
                if (triedEntities.contains(entity))
                    continue;
                triedEntities.insert(entity);
                if (DestinationPhotoAnswer photo
                    = co_await wikidataPhoto(entity, QStringLiteral("P18"), exactOnly, width))
                    co_return photo;
            }
        }
        // The place's own article without a usable photo: a neighbour's photo would show the
        // wrong building.
        if (exactMatch)
            co_return std::nullopt;
        // In exactOnly mode nothing was collected, so this gives no photo without a request.
        co_return co_await licensedPhoto(loose, 960, false);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::forPlaceCover(SavedPlace place, QString language)
{
    const AliveToken alive = m_alive.token();
    if (DestinationPhotoAnswer photo = co_await forPlace(place, language))
        co_return photo;
    const QString city = place.city.trimmed();
    if (city.isEmpty() || !alive)
        co_return std::nullopt;
    // The place's own point goes along, so that articles on a town of the same name elsewhere are
    // refused by their distance.
    co_return co_await forDestination(city, language, place.point);
}

QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::forMapThumbnail(
    SavedPlace place, QString language, PendingGeography geography)
{
    if (!place.point.isValid())
        co_return std::nullopt;
    const QString key = dpMapKey(language, place);
    // The geography source is not part of the key: when several callers ask for one place, the
    // source of the one that started the lookup is used.
    Lookup start = [this, place, language, geography] { return mapPhoto(place, language, geography); };
    co_return co_await cached(key, false, false, std::move(start));
}

// Tries a file search by venue and city, then the place's exact article, then an article titled
// like the place. The inner calls use "place:" and "map-title:" keys, so they cannot end up
// waiting for the "map:" entry that is being filled here.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::mapPhoto(
    SavedPlace place, QString language, PendingGeography geography)
{
    const AliveToken alive = m_alive.token();
    QString city = place.city.trimmed();
    if (city.isEmpty() && !place.cityUnavailable) {
        QCoro::Task<std::optional<PlaceGeography>> pending
            = [](PendingGeography given, GeographyResolver resolver,
                  PlacePoint point) -> QCoro::Task<std::optional<PlaceGeography>> {
            if (given)
                co_return co_await given();
            co_return co_await resolver(point);
        }(geography, m_geography, place.point);
        try {
            const std::optional<PlaceGeography> found = co_await withTimeout<std::optional<PlaceGeography>>(
                std::move(pending), kGeographyWaitMs, {}, m_clock);
            city = found ? found->city.trimmed() : QString();
        } catch (...) {
            city.clear(); // no city: the venue search is skipped, the rest goes on
        }
        // The wait may have outlasted this object, and the steps below use its members.
        if (!alive)
            co_return std::nullopt;
    }
    if (!city.isEmpty()) {
        if (DestinationPhotoAnswer photo = co_await searchVenue(place, city))
            co_return photo;
        if (!alive)
            co_return std::nullopt;
    }
    if (DestinationPhotoAnswer photo = co_await forPlace(place, language, true))
        co_return photo;
    if (!alive)
        co_return std::nullopt;
    co_return co_await forDestination(place.name, language, place.point, true);
}

// Searches file pages for the venue's name together with its city, then ranks them itself. A file
// needs a position close to the place or, without any position, the city in its texts.
QCoro::Task<DestinationPhotoAnswer> TourDestinationPhotos::searchVenue(SavedPlace place, QString cityText)
{
    const QString name = dpc::normalized(dpVenueName(place.name));
    const QString city = dpc::normalized(cityText);
    // Both texts are normalized, so they contain no quotation marks that could break the quoted
    // phrases of the query, and these lengths keep the query within bounds.
    if (name.size() < 3 || name.size() > 120 || city.isEmpty() || city.size() > 100)
        co_return std::nullopt;
    try {
        const Json answer = co_await request(m_endpoints.mediaRepository,
            { { QStringLiteral("generator"), QStringLiteral("search") },
                { QStringLiteral("gsrsearch"),
                    QLatin1Char('"') + name + QStringLiteral("\" \"") + city + QLatin1Char('"') },
                { QStringLiteral("gsrnamespace"), QStringLiteral("6") },
                { QStringLiteral("gsrlimit"), QStringLiteral("8") },
                { QStringLiteral("prop"), QStringLiteral("imageinfo|coordinates") },
                { QStringLiteral("iiprop"), kDpImageInfo },
                { QStringLiteral("iiurlwidth"), QStringLiteral("330") },
                { QStringLiteral("iiextmetadatafilter"),
                    kDpCreditMetadata + QStringLiteral("|Categories|ImageDescription") } });
        QList<QPair<int, Json>> scored;
        for (const Json& page : destinationPhotoPages(answer)) {
            QString title = dpText(page, "title");
            if (const qsizetype file = title.indexOf(QLatin1String("File:")); file >= 0)
                title.remove(file, 5);
            const QString t = dpc::normalized(title);
            const Json* infos = dpMember(page, "imageinfo");
            const Json info = infos && infos->is_array() && !infos->empty() ? infos->front() : Json();
            const QString d = dpc::normalized(dpMetadata(info, "ImageDescription"));
            const QString c = dpc::normalized(dpMetadata(info, "Categories"));
            const bool near = dpIsNear(page, place.point, 1200);
            const Json* coordinates = dpMember(page, "coordinates");
            // dpIsNear() is false both for a distant page and for one without coordinates. A known
            // distant position rules the file out; a missing one leads to the city test.
            if (!near && coordinates && coordinates->is_array() && !coordinates->empty())
                continue;
            if (!near) {
                const QString all
                    = QLatin1Char(' ') + QStringList { t, d, c }.join(QLatin1Char(' ')) + QLatin1Char(' ');
                // Whole words are compared, so "roma" is not found inside "romagna".
                if (!all.contains(QLatin1Char(' ') + city + QLatin1Char(' ')))
                    continue;
            }
            int score = 0;
            // The normalized title still has its file ending: "Villa Verde.jpg" becomes "villa
            // verde jpg", so the space after the name matches even when nothing else follows. The
            // description gets a space added for the same reason, and scores lower than a title.
            if (t.startsWith(name + QLatin1Char(' ')))
                score = 2;
            else if ((dpWithoutDescriptionPrefix(d) + QLatin1Char(' ')).startsWith(name + QLatin1Char(' ')))
                score = 1;
            if (score == 0)
                continue;
            scored.append(QPair<int, Json>(score, page));
        }
        // Stable, so files with equal scores keep the order of relevance in which the service
        // returned them.
        std::stable_sort(
            scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<Json> pages;
        for (const auto& entry : scored)
            pages.append(entry.second);
        const QList<TourDestinationPhoto> photos = creditedPhotos(pages, false, true, 1);
        if (photos.isEmpty())
            co_return std::nullopt;
        co_return photos.front();
    } catch (...) {
        // A failed search counts as no match, so mapPhoto() goes on to its next source.
        co_return std::nullopt;
    }
}

} // namespace orvanta
