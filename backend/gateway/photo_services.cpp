/*
 * Plays a MediaWiki-style encyclopedia, knowledge base and media repository from a built-in list
 * of cities. The constructor joins each listed city with its gazetteer coordinates and three
 * picture names, then adds pictures a client must refuse; standIn() does this once and keeps the
 * result. handle() sorts a GET request by path: image bytes and file pages are answered there,
 * while API calls go to encyclopedia(), knowledgeBase() or mediaRepository(). Their pages are
 * built by articlePage() and filePage(), whose links lead back to paths that handle() serves.
 */
#include "backend/gateway/photo_services.h"

#include "backend/gateway/gazetteer.h"

#include <QFile>
#include <QUrl>
#include <algorithm>

namespace orvanta::backend {

namespace {

const QString kArtist = QStringLiteral("Orvanta stand-in images");
// The first city line gets this number and each later one the next. With a Q in front it is the id
// that articlePage() gives out and knowledgeBase() looks up.
constexpr int kFirstItem = 900000001;

QString edgeCaseFile(const char* name)
{
    return QString::fromLatin1(name);
}

Json toJ(const QString& text)
{
    return Json(text.toStdString());
}

QStringList splitTitles(const QString& text)
{
    // Splitting an empty string would give one empty title, which would be answered as a missing
    // page; no titles must give no pages.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

bool sameTitle(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

int limitOf(const HttpRequest& request, const char* name, int fallback)
{
    bool ok = false;
    const int value = request.queryValue(QString::fromLatin1(name)).toInt(&ok);
    // Missing, unreadable, zero or negative limits give the fallback, and larger ones are cut: 500
    // becomes 50.
    return ok && value > 0 ? qMin(value, 50) : fallback;
}

// "lat|lon" and a radius in metres.
bool within(const HttpRequest& request, double latitude, double longitude)
{
    const QStringList parts = request.queryValue(QStringLiteral("ggscoord")).split(QLatin1Char('|'));
    if (parts.size() != 2)
        return false;
    bool okLat = false;
    bool okLon = false;
    const double lat = parts[0].toDouble(&okLat);
    const double lon = parts[1].toDouble(&okLon);
    // A missing or unreadable radius reads as 0, which the test below refuses, so nothing is
    // found.
    const double radius = request.queryValue(QStringLiteral("ggsradius")).toDouble();
    return okLat && okLon && radius > 0 && Gazetteer::distanceMetres(lat, lon, latitude, longitude) <= radius;
}

Json answerWith(Json pages)
{
    return Json { { "batchcomplete", true }, { "query", { { "pages", std::move(pages) } } } };
}

} // namespace

QString PhotoServices::pictureFile(const QString& city, int index)
{
    return QString(city).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral("_stand-in_")
        + QString::number(index) + QStringLiteral(".jpg");
}

PhotoServices::PhotoServices(const QByteArray& cities, const Gazetteer& gazetteer)
{
    int item = kFirstItem;
    for (const QByteArray& raw : cities.split('\n')) {
        // Trimming also takes off the carriage return of a file with Windows line ends, which
        // would otherwise stick to the country code.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString name = line.section(QLatin1Char('|'), 0, 0);
        // Takes everything after the first bar, so "Paris|fr" gives the name "Paris" and the code
        // "FR" to compare with the gazetteer.
        const QString country = line.section(QLatin1Char('|'), 1).toUpper();
        // The most populous city of that name and country: its real coordinates.
        const GazetteerCity* best = nullptr;
        // The strict comparison keeps the first candidate when two have the same population.
        for (const GazetteerCity& candidate : gazetteer.cities())
            if (candidate.countryCode == country && sameTitle(candidate.name, name)
                && (!best || candidate.population > best->population))
                best = &candidate;
        const int id = item++; // ids stay with their line whether or not the city is found
        if (!best)
            continue;
        City city { name, country, best->latitude, best->longitude, QStringLiteral("Q%1").arg(id), {} };
        // The pictures lie 0.001 degrees south of the centre, on it and 0.001 degrees north, about
        // 111 metres apart.
        for (int i = 1; i <= 3; ++i) {
            Picture picture;
            picture.file = pictureFile(name, i);
            // The caption is the bare city name because the media search matches on it.
            picture.caption = name;
            // Spread a little around the centre, all well inside one kilometre.
            picture.latitude = best->latitude + 0.001 * (i - 2);
            picture.longitude = best->longitude;
            picture.hasPoint = true;
            // Every stored city thus has three files, which articlePage() and knowledgeBase() rely
            // on when they take the first without a check.
            city.files.append(picture.file);
            m_pictures.push_back(picture);
        }
        m_cities.push_back(city);
    }
    // One of each refusal a client must make; they come first in every media geosearch answer.
    Picture flag { edgeCaseFile("Flag_of_the_stand-in_republic.jpg"), QStringLiteral("flag") };
    Picture nonCommercial { edgeCaseFile("Harbour_stand-in_nc.jpg"), QStringLiteral("non-commercial") };
    nonCommercial.license = QStringLiteral("CC BY-NC 4.0");
    Picture narrow { edgeCaseFile("Narrow_stand-in_719.jpg"), QStringLiteral("719 wide") };
    narrow.width = 719;
    narrow.height = 400;
    Picture square { edgeCaseFile("Square_stand-in_1000x900.jpg"), QStringLiteral("1000 x 900") };
    square.width = 1000;
    square.height = 900;
    Picture insecure { edgeCaseFile("Insecure_stand-in_http.jpg"), QStringLiteral("http") };
    insecure.plainHttp = true;
    // Unlike the city pictures, these are not given a point, and that is how mediaRepository()
    // tells the two kinds apart.
    for (const Picture& refusal : { flag, nonCommercial, narrow, square, insecure })
        m_pictures.push_back(refusal);
}

const PhotoServices& PhotoServices::standIn()
{
    // A local static is built on the first call, and other threads calling meanwhile wait until it
    // is ready.
    static const PhotoServices services = [] {
        QFile file(QStringLiteral(":/photo_services/cities.txt"));
        // If the list cannot be opened, no cities are made and only the pictures to refuse remain.
        const QByteArray cities = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return PhotoServices(cities, Gazetteer::geonames());
    }();
    return services;
}

const PhotoServices::Picture* PhotoServices::picture(const QString& file) const
{
    // The name must match exactly, case included. The pointer leads into m_pictures, so it holds
    // only while that list stays unchanged; null means unknown.
    for (const Picture& picture : m_pictures)
        if (picture.file == file)
            return &picture;
    return nullptr;
}

Json PhotoServices::articlePage(const City& city, const QString& edition) const
{
    Json page = { { "ns", 0 }, { "title", toJ(city.name) },
        { "coordinates",
            Json::array({ { { "lat", city.latitude }, { "lon", city.longitude }, { "primary", true },
                { "globe", "earth" } } }) },
        { "pageimage", toJ(city.files.front()) }, { "pageprops", { { "wikibase_item", toJ(city.item) } } } };
    // Other editions link to their English counterpart, which has the same title here; the English
    // page has no such link.
    if (edition != QLatin1String("en"))
        page["langlinks"] = Json::array({ { { "lang", "en" }, { "title", toJ(city.name) } } });
    return page;
}

Json PhotoServices::filePage(
    const Picture& picture, const QString& origin, int width, bool withCoordinates) const
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(picture.file));
    QString thumb = origin + QStringLiteral("/photo-services/upload/") + encoded;
    // Swaps the first five characters, "https", for "http", so it needs an origin that begins with
    // https. Only the thumbnail address changes.
    if (picture.plainHttp)
        thumb.replace(0, 5, QStringLiteral("http"));
    Json meta = { { "Artist", { { "value", toJ(kArtist) } } },
        { "LicenseShortName", { { "value", toJ(picture.license) } } },
        { "ObjectName",
            { { "value",
                toJ(QString(picture.file).chopped(4).replace(QLatin1Char('_'), QLatin1Char(' '))) } } },
        { "Categories", { { "value", toJ(kArtist) } } },
        { "ImageDescription", { { "value", toJ(picture.caption) } } } };
    // The thumbnail width repeats what was asked for, while width and height are the picture's
    // own. No scaling takes place: both addresses name the same file.
    Json info = { { "url", toJ(origin + QStringLiteral("/photo-services/upload/") + encoded) },
        { "thumburl", toJ(thumb) }, { "thumbwidth", width }, { "width", picture.width },
        { "height", picture.height },
        { "descriptionurl", toJ(origin + QStringLiteral("/photo-services/media/wiki/File:") + encoded) },
        { "mime", "image/jpeg" }, { "extmetadata", meta } };
    Json page = { { "ns", 6 }, { "title", toJ(QStringLiteral("File:") + picture.file) },
        { "imageinfo", Json::array({ info }) } };
    if (withCoordinates && picture.hasPoint)
        page["coordinates"] = Json::array({ { { "lat", picture.latitude }, { "lon", picture.longitude } } });
    return page;
}

Json PhotoServices::encyclopedia(const HttpRequest& request, const QString& edition) const
{
    Json pages = Json::array();
    const QString generator = request.queryValue(QStringLiteral("generator"));
    if (generator == QLatin1String("geosearch")) {
        const int limit = limitOf(request, "ggslimit", 10);
        // Cities come in the order of the list, not by distance, so a small limit keeps the first
        // ones listed rather than the nearest.
        for (const City& city : m_cities)
            if (int(pages.size()) < limit && within(request, city.latitude, city.longitude))
                pages.push_back(articlePage(city, edition));
        return answerWith(pages);
    }
    if (generator == QLatin1String("search")) {
        const QString search = request.queryValue(QStringLiteral("gsrsearch"));
        const int limit = limitOf(request, "gsrlimit", 5);
        // The city name must occur in the search text, not the other way round: "paris old town"
        // finds Paris, "par" does not.
        for (const City& city : m_cities)
            if (int(pages.size()) < limit && search.contains(city.name, Qt::CaseInsensitive))
                pages.push_back(articlePage(city, edition));
        return answerWith(pages);
    }
    // Without a known generator the request is a lookup by title, with one page for each title in
    // the order asked.
    for (const QString& title : splitTitles(request.queryValue(QStringLiteral("titles")))) {
        // Tested before the city list, so this title is answered as a disambiguation page even if
        // a city of that name is listed.
        if (sameTitle(title, QStringLiteral("Springfield"))) {
            pages.push_back(
                { { "ns", 0 }, { "title", "Springfield" }, { "pageprops", { { "disambiguation", "" } } } });
            continue;
        }
        const auto found = std::find_if(
            m_cities.begin(), m_cities.end(), [&title](const City& c) { return sameTitle(c.name, title); });
        if (found != m_cities.end())
            pages.push_back(articlePage(*found, edition));
        else
            pages.push_back({ { "ns", 0 }, { "title", toJ(title) }, { "missing", true } });
    }
    return answerWith(pages);
}

Json PhotoServices::knowledgeBase(const HttpRequest& request) const
{
    const QString entity = request.queryValue(QStringLiteral("entity"));
    const QString property = request.queryValue(QStringLiteral("property"));
    Json claims = Json::object();
    for (const City& city : m_cities) {
        if (city.item != entity)
            continue;
        // Both properties name the city's first picture. Another property or an unknown entity
        // leaves the claims an empty object, still in a normal answer.
        if (property == QLatin1String("P18") || property == QLatin1String("P948"))
            claims[property.toStdString()] = Json::array({ { { "rank", "normal" }, { "type", "statement" },
                { "mainsnak",
                    { { "snaktype", "value" }, { "property", property.toStdString() },
                        { "datavalue",
                            { { "value", toJ(city.files.front()) }, { "type", "string" } } } } } } });
    }
    return Json { { "claims", claims } };
}

Json PhotoServices::mediaRepository(const HttpRequest& request, const QString& origin) const
{
    const int asked = request.queryValue(QStringLiteral("iiurlwidth")).toInt();
    // A missing, unreadable or non-positive width gives 960; a larger one than 4000 is cut to it.
    const int width = asked > 0 ? qMin(asked, 4000) : 960;
    Json pages = Json::array();
    const QString generator = request.queryValue(QStringLiteral("generator"));
    if (generator == QLatin1String("geosearch")) {
        const int limit = limitOf(request, "ggslimit", 10);
        // The pictures to refuse go first and without a distance test, but they count towards the
        // limit: of ten places they take five, and with a limit of five no city picture is left.
        for (const Picture& picture : m_pictures)
            if (!picture.hasPoint && int(pages.size()) < limit)
                pages.push_back(filePage(picture, origin, width, true));
        for (const Picture& picture : m_pictures)
            if (picture.hasPoint && int(pages.size()) < limit
                && within(request, picture.latitude, picture.longitude))
                pages.push_back(filePage(picture, origin, width, true));
        return answerWith(pages);
    }
    if (generator == QLatin1String("search")) {
        const QString search = request.queryValue(QStringLiteral("gsrsearch"));
        const int limit = limitOf(request, "gsrlimit", 8);
        // Only city pictures can be found by search. All three of a city share its caption, so a
        // text that names three cities fills the default limit of 8 with 3, 3 and 2.
        for (const Picture& picture : m_pictures)
            if (picture.hasPoint && int(pages.size()) < limit
                && search.contains(picture.caption, Qt::CaseInsensitive))
                pages.push_back(filePage(picture, origin, width, true));
        return answerWith(pages);
    }
    for (QString title : splitTitles(request.queryValue(QStringLiteral("titles")))) {
        // Titles are accepted with or without the prefix, since the picture list holds bare file
        // names; a missing page gets it back.
        if (title.startsWith(QLatin1String("File:")))
            title.remove(0, 5);
        if (const Picture* found = picture(title))
            pages.push_back(filePage(*found, origin, width, false));
        else
            pages.push_back(
                { { "ns", 6 }, { "title", toJ(QStringLiteral("File:") + title) }, { "missing", true } });
    }
    return answerWith(pages);
}

HttpResponse PhotoServices::handle(
    const HttpRequest& request, const QString& path, const QString& origin) const
{
    // Everything but GET is refused, HEAD included.
    if (request.method != "GET")
        return HttpResponse::json(405, Json { { "error", "GET only" } });
    if (path.startsWith(QLatin1String("upload/"))) {
        // The path is what follows "/photo-services/", the part filePage() puts into its links; 7
        // is the length of "upload/".
        const QString file = path.mid(7);
        // Only names in the picture list get as far as the resource path. A listed picture without
        // an embedded file is a 404 as well.
        if (!picture(file))
            return HttpResponse::empty(404);
        QFile bytes(QStringLiteral(":/photo_services/") + file);
        if (!bytes.open(QIODevice::ReadOnly))
            return HttpResponse::empty(404);
        HttpResponse out;
        out.body = bytes.readAll();
        out.headers.push_back({ "content-type", "image/jpeg" });
        return out;
    }
    if (path.startsWith(QLatin1String("media/wiki/File:"))) {
        const Picture* found = picture(path.mid(16));
        if (!found)
            return HttpResponse::html(
                404, QStringLiteral("<!doctype html><title>Not found</title><p>No such file."));
        // The arguments are filled in together in one pass, so a percent sign in a name is not
        // taken for another placeholder. Names are escaped because they end up inside HTML.
        return HttpResponse::html(200,
            QStringLiteral(
                "<!doctype html><meta charset=utf-8><title>%1</title><h1>%1</h1><p>A picture rendered for "
                "development, showing the name %2.</p><p>Author: %3. Licence: %4.</p>")
                .arg(found->file.toHtmlEscaped(), found->caption.toHtmlEscaped(), kArtist,
                    found->license.toHtmlEscaped()));
    }
    Json answer;
    if (path.startsWith(QLatin1String("encyclopedia/")) && path.endsWith(QLatin1String("/w/api.php"))) {
        // The edition is the part between the service name and the API path:
        // "encyclopedia/de/w/api.php" gives "de".
        const QString edition = path.mid(13).section(QLatin1Char('/'), 0, 0);
        answer = encyclopedia(request, edition);
    } else if (path == QLatin1String("knowledge/w/api.php")) {
        answer = knowledgeBase(request);
    } else if (path == QLatin1String("media/w/api.php")) {
        answer = mediaRepository(request, origin);
    } else {
        return HttpResponse::json(404, Json { { "error", "unknown service" } });
    }
    // The API calls answer 200 even when nothing was found; missing titles are marked inside the
    // JSON.
    return HttpResponse::json(200, answer);
}

} // namespace orvanta::backend
