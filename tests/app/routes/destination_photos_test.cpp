// The destination and place photo finder against a scripted encyclopedia, knowledge base and media
// repository: what it asks, which photos it refuses, and how its caches and rotation behave.
#include "core/clock.h"
#include "routes/destination_photos.h"
#include "supabase/fake_http_transport.h"
#include "support/task_capture.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::waitForTask;
using supabase::FakeHttpTransport;
using supabase::HttpRequest;
namespace checks = orvanta::destination_photo_checks;

namespace {

// Tests the photo finder without a network: PhotoWorld plays the encyclopedia, the knowledge base
// and the media repository, told apart by the host names set here. The Finder fixture connects
// that world to a fake transport and a clock that moves only when told, so a test fills the world,
// asks one question and checks both the photo and the requests that were sent. The finder keeps
// caches, so a test that needs a clean start replaces the transport and calls SetUp() again. The
// pure checks on names, licences, text and addresses are tested first, without the fixture.
PhotoServiceEndpoints testEndpoints()
{
    PhotoServiceEndpoints endpoints;
    endpoints.encyclopedia = QStringLiteral("https://{language}.enc.test/w/api.php");
    endpoints.knowledgeBase = QUrl(QStringLiteral("https://kb.test/w/api.php"));
    endpoints.mediaRepository = QUrl(QStringLiteral("https://media.test/w/api.php"));
    endpoints.uploadHost = QStringLiteral("upload.test");
    endpoints.thumbnailHost = QStringLiteral("thumb.test");
    endpoints.mediaHost = QStringLiteral("media.test");
    endpoints.userAgent = QStringLiteral("Orvanta/2.0 (https://orvanta.example; help@orvanta.example)");
    return endpoints;
}

// A parameter that is not in the request gives an empty string; PhotoWorld::answer() and asked()
// rely on that to tell the kinds of question apart.
QString param(const HttpRequest& request, const char* name)
{
    return QUrlQuery(request.url).queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// The image info of one credited landscape JPEG; tests change what they refuse.
Json fileInfo(const QString& file, const QString& license = QStringLiteral("CC BY-SA 4.0"),
    const QString& artist = QStringLiteral("Jane Doe"))
{
    Json meta = Json::object();
    meta["Artist"] = { { "value", toJson(artist) } };
    meta["LicenseShortName"] = { { "value", toJson(license) } };
    // The object name is the file name without ".jpg"; underscores stay, so "Roma_panorama.jpg"
    // gives "Roma_panorama".
    meta["ObjectName"] = { { "value", toJson(QString(file).remove(QStringLiteral(".jpg"))) } };
    meta["Credit"] = { { "value", "<span>Own work</span>" } };
    // File names may hold spaces, which must be encoded before they become part of an address.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(file));
    // The size is 1600 x 1000, a ratio of 1.6, which passes as a landscape cover. Tests start from
    // this accepted file and spoil one thing at a time.
    return { { "thumburl", toJson(QStringLiteral("https://upload.test/thumb/") + encoded) },
        { "descriptionurl", toJson(QStringLiteral("https://media.test/wiki/File:") + encoded) },
        { "mime", "image/jpeg" }, { "width", 1600 }, { "height", 1000 }, { "extmetadata", meta } };
}

Json filePage(const QString& file, const Json& info)
{
    return { { "title", toJson(QStringLiteral("File:") + file) }, { "imageinfo", Json::array({ info }) } };
}

// The image and the entity are left out entirely when empty, which is how a test gets an article
// with nothing but coordinates.
Json article(
    const QString& title, double lat, double lon, const QString& image = {}, const QString& entity = {})
{
    Json page = { { "title", toJson(title) },
        { "coordinates", Json::array({ { { "lat", lat }, { "lon", lon } } }) } };
    if (!image.isEmpty())
        page["pageimage"] = toJson(image);
    if (!entity.isEmpty())
        page["pageprops"] = { { "wikibase_item", toJson(entity) } };
    return page;
}

Json answerOf(Json pages)
{
    return { { "query", { { "pages", std::move(pages) } } } };
}

// A small world of the three services: articles per edition and title, file infos by name, claims by
// entity, and the answers of the searches. Unknown questions get an empty answer.
struct PhotoWorld {
    QHash<QString, Json> articles; // "edition|title" → pages
    QHash<QString, Json> files; // file name → image info
    QHash<QString, Json> claims; // entity → P18/P948 claims object
    QHash<QString, Json> placeGeosearch; // edition → pages
    Json mediaGeosearch = Json::array(); // radius 10000 and 1000 alike
    Json venueSearch = Json::array();
    QHash<QString, Json> searches; // edition → pages
    // Asked first, and may replace the reply to any request; returning nothing lets the world
    // answer as usual.
    std::function<std::optional<FakeHttpTransport::Reply>(const HttpRequest&)> before;

    // Picks the service by host, then the kind of question by its parameters. The checks run from
    // the specific to the general: a media request with neither titles nor a text search is taken
    // as a geosearch.
    FakeHttpTransport::Reply answer(const HttpRequest& request) const
    {
        if (before)
            if (auto reply = before(request))
                return *reply;
        const QString host = request.url.host();
        if (host == QLatin1String("kb.test"))
            return FakeHttpTransport::json(
                200, { { "claims", claims.value(param(request, "entity"), Json::object()) } });
        if (host == QLatin1String("media.test")) {
            if (!param(request, "titles").isEmpty()) {
                Json pages = Json::array();
                // One request may ask for several files, joined by "|". The title is a copy
                // because remove() cuts the five characters of "File:" in place.
                for (QString title : param(request, "titles").split(QLatin1Char('|'))) {
                    const QString file = title.remove(0, 5);
                    // A file the world does not know still gets a page, but one without image
                    // info.
                    pages.push_back(files.contains(file) ? filePage(file, files.value(file))
                                                         : Json { { "title", toJson(title) } });
                }
                return FakeHttpTransport::json(200, answerOf(pages));
            }
            if (param(request, "generator") == QLatin1String("search"))
                return FakeHttpTransport::json(200, answerOf(venueSearch));
            return FakeHttpTransport::json(200, answerOf(mediaGeosearch));
        }
        // The edition is the first label of the host: "en.enc.test" gives "en".
        const QString edition = host.section(QLatin1Char('.'), 0, 0);
        if (param(request, "generator") == QLatin1String("geosearch"))
            return FakeHttpTransport::json(200, answerOf(placeGeosearch.value(edition, Json::array())));
        if (param(request, "generator") == QLatin1String("search"))
            return FakeHttpTransport::json(200, answerOf(searches.value(edition, Json::array())));
        return FakeHttpTransport::json(200,
            answerOf(articles.value(edition + QLatin1Char('|') + param(request, "titles"), Json::array())));
    }
};

struct Finder : ::testing::Test {
    std::shared_ptr<FakeHttpTransport> transport = std::make_shared<FakeHttpTransport>();
    FakeClock clock;
    PhotoWorld world;
    QList<PlacePoint> geographyAsked;
    // By default logs the point and answers at once with an empty geography. Tests may put another
    // function here, even after SetUp().
    std::function<QCoro::Task<PlaceGeography>(PlacePoint)> geography
        = [this](PlacePoint point) -> QCoro::Task<PlaceGeography> {
        geographyAsked.append(point);
        co_return PlaceGeography {};
    };
    std::unique_ptr<TourDestinationPhotos> finder;

    // Also called by hand in the middle of tests. The finder keeps the transport it was built
    // with, so a new transport needs a new finder, and that empties the caches as well.
    void SetUp() override
    {
        transport->setHandler(
            [this](const HttpRequest& request) { return std::optional(world.answer(request)); });
        // The lambda reads `geography` when it is called, so a later assignment to that member
        // takes effect without rebuilding the finder.
        finder = std::make_unique<TourDestinationPhotos>(
            transport, testEndpoints(), clock, 7, [this](PlacePoint point) { return geography(point); });
    }

    // Lists the requests as "host question", optionally for one host. The three parameters are
    // simply joined, since those a request lacks are empty; an article question and a text search
    // for the same words therefore look alike.
    QStringList asked(const QString& host = {}) const
    {
        QStringList out;
        for (const HttpRequest& request : transport->requests())
            if (host.isEmpty() || request.url.host() == host)
                out.append(request.url.host() + QLatin1Char(' ') + param(request, "titles")
                    + param(request, "gsrsearch") + param(request, "entity"));
        return out;
    }

    // Runs one lookup to its end. It suits tests whose transport answers by itself; those that
    // hold replies back use capture() instead.
    DestinationPhotoAnswer destination(const QString& text, const QString& language = QStringLiteral("en"),
        std::optional<PlacePoint> point = std::nullopt, bool titleOnly = false)
    {
        return waitForTask(finder->forDestination(text, language, point, titleOnly));
    }

    // A city whose article carries a page image with a credited landscape file.
    void city(const QString& edition, const QString& name, double lat, double lon, const QString& file)
    {
        world.articles.insert(
            edition + QLatin1Char('|') + name, Json::array({ article(name, lat, lon, file) }));
        world.files.insert(file, fileInfo(file));
    }
};

SavedPlace placeAt(const QString& name, const QString& city, PlacePoint point)
{
    SavedPlace place;
    place.name = name;
    place.city = city;
    place.point = point;
    return place;
}

TEST(DestinationPhotoChecks, FileNames)
{
    // Extensions match in any case, and PNG is refused. The refused words count only as whole
    // words, bounded by an underscore, a space or a hyphen: "Rome-Map.jpg" fails while
    // "Mapleton.jpg" and "Flagstaff.jpg" pass.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        { "Colosseo.JPG", true },
        { "Colosseo.jpeg", true },
        { "Colosseo.webp", true },
        { "Colosseo.png", false },
        { "Flag_of_Italy.jpg", false },
        { "Rome_logo.jpg", false },
        { "Coat_of_arms_of_Rome.jpg", false },
        { "Rome map.jpg", false },
        { "ISS042-E-1.jpg", false },
        { "Mapleton.jpg", true },
        { "Flagstaff.jpg", true },
        { "Rome-Map.jpg", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(checks::fileNameAccepted(QString::fromUtf8(c.name)), c.accepted) << c.name;
}

TEST(DestinationPhotoChecks, LicencesAndArtwork)
{
    // Letter case does not matter, and CC0 may stand with or without its version 1.0.
    for (const char* ok :
        { "CC BY 4.0", "CC BY-SA 3.0", "cc by-sa 4.0", "CC0", "CC0 1.0", "Public domain", "public domain" })
        EXPECT_TRUE(checks::licenseAccepted(QString::fromUtf8(ok))) << ok;
    // The match is strict: the BY licences need a full version such as "4.0", so "CC BY 4" and "CC
    // BY-SA" fail. Text is not trimmed either, as " CC0" shows.
    for (const char* refused :
        { "CC BY-NC 4.0", "CC BY-ND 4.0", "CC BY-SA", "CC BY 4", "GFDL", "CC0 2.0", " CC0" })
        EXPECT_FALSE(checks::licenseAccepted(QString::fromUtf8(refused))) << refused;
    // Each category between the bars is judged alone, and the phrase must start at a word.
    // "Paintings|Rome by night" has both words, but in different categories, and "Oilpaintings by
    // X" has no word break before "paintings".
    EXPECT_TRUE(checks::artworkCategory(QStringLiteral("Landscapes|Paintings by Hokusai")));
    EXPECT_TRUE(checks::artworkCategory(QStringLiteral("postcards of Rome")));
    EXPECT_FALSE(checks::artworkCategory(QStringLiteral("Paintings|Rome by night")));
    EXPECT_FALSE(checks::artworkCategory(QStringLiteral("Oilpaintings by X")));
}

TEST(DestinationPhotoChecks, PlainTextNormalizedAndTrustedUris)
{
    // Tags go, entities are decoded twice and runs of white space become one space: "&amp;quot;"
    // turns into "&quot;" and then into a quotation mark.
    EXPECT_EQ(checks::plainText(Json("<a href=\"x\">Jane</a>&amp;quot;Doe&amp;quot; &#39;s&nbsp; \n photo")),
        QStringLiteral("Jane\"Doe\" 's photo"));
    // A value that is not a string gives empty text instead of an error.
    EXPECT_EQ(checks::plainText(Json(3)), QString());
    // Normalizing lowers the case, turns punctuation of any script into single spaces and trims
    // the ends. Accents are kept, so "Saint-Rémy" becomes "saint rémy" and would not equal "saint
    // remy".
    EXPECT_EQ(checks::normalized(QStringLiteral("  Санкт-Петербург — Центр ")),
        QStringLiteral("санкт петербург центр"));
    EXPECT_EQ(
        checks::normalized(QStringLiteral("東京・浅草寺（台東区）")), QStringLiteral("東京 浅草寺 台東区"));
    EXPECT_EQ(
        checks::normalized(QStringLiteral("Saint-Rémy (Provence)")), QStringLiteral("saint rémy provence"));

    EXPECT_TRUE(checks::trustedUri(Json("https://upload.test/a.jpg"), QStringLiteral("upload.test")));
    // The scheme must be https, the host must match in full, and no user name may stand before it.
    // "upload.test.evil" begins with the right host and is still refused.
    for (const char* refused : { "http://upload.test/a.jpg", "https://me@upload.test/a.jpg",
             "https://upload.test.evil/a.jpg", "https://evil.test/a.jpg" })
        EXPECT_FALSE(checks::trustedUri(Json(refused), QStringLiteral("upload.test"))) << refused;
    EXPECT_FALSE(checks::trustedUri(Json(7), QStringLiteral("upload.test")));

    // Maps an app language to an encyclopedia edition: two codes have an edition under another
    // name, and what is not recognised, such as the regional "pt-BR" or an empty code, goes to
    // English.
    const struct {
        const char* in;
        const char* out;
    } languages[] = { { "nb", "no" }, { "fil", "tl" }, { "pt-BR", "en" }, { "it", "it" }, { "EN", "en" },
        { "", "en" } };
    for (const auto& c : languages)
        EXPECT_EQ(checks::mappedLanguage(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(Finder, RefusesInvalidDestinationsWithoutAsking)
{
    // Each of these is refused before any request: 121 characters, a bar (which separates titles
    // in a query, so it would ask for two articles), blank text, a latitude beyond 90 and a
    // coordinate that is not a number.
    EXPECT_FALSE(destination(QString(121, QLatin1Char('a'))));
    EXPECT_FALSE(destination(QStringLiteral("Rome|Paris")));
    EXPECT_FALSE(destination(QStringLiteral("   ")));
    EXPECT_FALSE(destination(QStringLiteral("Rome"), QStringLiteral("en"), PlacePoint { 91, 0 }));
    EXPECT_FALSE(destination(QStringLiteral("Rome"), QStringLiteral("en"), PlacePoint { std::nan(""), 0 }));
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(Finder, AsksInOrderWithTheIdentificationAndFindsTheArticlePhoto)
{
    city(QStringLiteral("en"), QStringLiteral("Rome"), 41.9, 12.5, QStringLiteral("Roma_panorama.jpg"));
    // The spaces around the name must not reach the service; the query checked below has
    // "titles=Rome".
    const DestinationPhotoAnswer photo = destination(QStringLiteral("  Rome "));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->imageUri, QUrl(QStringLiteral("https://upload.test/thumb/Roma_panorama.jpg")));
    EXPECT_EQ(photo->descriptionUri, QUrl(QStringLiteral("https://media.test/wiki/File:Roma_panorama.jpg")));
    EXPECT_EQ(photo->artist, QStringLiteral("Jane Doe"));
    EXPECT_EQ(photo->credit, QStringLiteral("Own work"));
    EXPECT_EQ(photo->objectName, QStringLiteral("Roma_panorama"));

    ASSERT_EQ(transport->requests().size(), 2u); // the article, then its file
    const HttpRequest& first = transport->requests().front();
    // Compares the whole query as text, so a changed, added or reordered parameter fails here.
    EXPECT_EQ(first.url.query(QUrl::FullyDecoded),
        QStringLiteral(
            "action=query&format=json&formatversion=2&origin=*&titles=Rome&redirects=1"
            "&prop=pageimages|coordinates|pageprops|langlinks&lllang=en&piprop=name&pilicense=free"));
    EXPECT_EQ(first.header("User-Agent"), testEndpoints().userAgent.toUtf8());
    EXPECT_EQ(first.header("Api-User-Agent"), testEndpoints().userAgent.toUtf8());
    // Destination photos are asked for at 960 pixels; map thumbnails use 330, checked in the venue
    // test.
    EXPECT_EQ(param(transport->requests().back(), "iiurlwidth"), QStringLiteral("960"));
}

TEST_F(Finder, MapsTheLanguageAndAsksEnglishOnceWithTheLinkedTitle)
{
    for (const auto& [language, edition] : { std::pair { "nb", "no" }, { "fil", "tl" }, { "pt-BR", "en" } }) {
        transport = std::make_shared<FakeHttpTransport>();
        SetUp();
        // The result does not matter here, only which edition's host gets the first request.
        destination(QStringLiteral("Oslo"), QString::fromLatin1(language));
        ASSERT_FALSE(transport->requests().empty());
        EXPECT_EQ(transport->requests().front().url.host(),
            QString::fromLatin1(edition) + QStringLiteral(".enc.test"));
    }

    transport = std::make_shared<FakeHttpTransport>();
    SetUp();
    destination(QStringLiteral("Nowhere"));
    // English alone: one article question per title, the geosearch skipped, then the search.
    EXPECT_EQ(asked(), QStringList({ "en.enc.test Nowhere", "en.enc.test Nowhere" }));

    transport = std::make_shared<FakeHttpTransport>();
    SetUp();
    Json roma = article(QStringLiteral("Roma"), 41.9, 12.5);
    // The Italian article has coordinates and a link to its English title but no image, so the
    // finder must go on to the English edition and ask there for "Rome", not "Roma".
    roma["langlinks"] = Json::array({ { { "lang", "en" }, { "title", "Rome" } } });
    world.articles.insert(QStringLiteral("it|Roma"), Json::array({ roma }));
    city(QStringLiteral("en"), QStringLiteral("Rome"), 41.9, 12.5, QStringLiteral("Rome_skyline.jpg"));
    const DestinationPhotoAnswer photo = destination(QStringLiteral("Roma"), QStringLiteral("it"));
    ASSERT_TRUE(photo);
    // Only the first two requests are compared; the file question that follows is of no interest
    // here.
    EXPECT_EQ(asked().mid(0, 2), QStringList({ "it.enc.test Roma", "en.enc.test Rome" }));
    // The coordinate is kept under the key of the question as asked, in Italian, although the
    // photo came from the English edition.
    EXPECT_TRUE(finder->hasCoordinate(
        checks::destinationKey(QStringLiteral("it"), QStringLiteral("Roma"), std::nullopt)));
}

TEST_F(Finder, TriesTheWholeDestinationThenItsFirstPart)
{
    city(QStringLiteral("en"), QStringLiteral("Rome"), 41.9, 12.5, QStringLiteral("Rome_skyline.jpg"));
    // Only "Rome" has an article. The whole text is tried first, then the part before the comma.
    ASSERT_TRUE(destination(QStringLiteral("Rome, Lazio")));
    EXPECT_EQ(
        asked(QStringLiteral("en.enc.test")), QStringList({ "en.enc.test Rome, Lazio", "en.enc.test Rome" }));

    transport = std::make_shared<FakeHttpTransport>();
    SetUp();
    city(QStringLiteral("en"), QStringLiteral("Rome"), 41.9, 12.5, QStringLiteral("Rome_skyline.jpg"));
    // The last argument asks for the title alone: one question, no second try with "Rome", and no
    // geosearch although a valid point is given.
    EXPECT_FALSE(
        destination(QStringLiteral("Rome, Lazio"), QStringLiteral("en"), PlacePoint { 41.9, 12.5 }, true));
    EXPECT_EQ(asked(), QStringList({ "en.enc.test Rome, Lazio" }));
}

// What the media geosearch offers for a destination whose article has only coordinates: each case
// one file, accepted or not as a landscape cover.
TEST_F(Finder, RefusesUnusableCoverPhotos)
{
    // The defaults describe a refused file named Harbour.jpg, so a refusing case lists only the
    // change that spoils it.
    struct Case {
        const char* what;
        std::function<void(Json& info)> change;
        const char* file = "Harbour.jpg";
        bool accepted = false;
    };
    const Case cases[] = {
        { "plain", [](Json&) {}, "Harbour.jpg", true },
        { "licence case ignored",
            [](Json& i) { i["extmetadata"]["LicenseShortName"]["value"] = "cc by-sa 4.0"; }, "Harbour.jpg",
            true },
        { "public domain without artist",
            [](Json& i) {
                // Public domain needs no artist to credit, while the share-alike case below is
                // refused when the artist is blank once its tags are stripped.
                i["extmetadata"]["LicenseShortName"]["value"] = "Public domain";
                i["extmetadata"]["Artist"]["value"] = "";
            },
            "Harbour.jpg", true },
        { "thumbnail host", [](Json& i) { i["thumburl"] = "https://thumb.test/Harbour.jpg"; }, "Harbour.jpg",
            true },
        { "flag file", [](Json&) {}, "Flag_of_Harbour.jpg" },
        { "non-commercial", [](Json& i) { i["extmetadata"]["LicenseShortName"]["value"] = "CC BY-NC 4.0"; } },
        { "share-alike without artist", [](Json& i) { i["extmetadata"]["Artist"]["value"] = " <b></b> "; } },
        { "719 wide",
            [](Json& i) {
                // 719 x 400 is a ratio of about 1.8, wide enough for a cover, so the width alone
                // is what refuses it.
                i["width"] = 719;
                i["height"] = 400;
            } },
        { "1000 x 900",
            [](Json& i) {
                // The opposite case: 1000 pixels is wide enough, but 1000 / 900 is about 1.11, too
                // close to a square.
                i["width"] = 1000;
                i["height"] = 900;
            } },
        { "no size", [](Json& i) { i.erase("height"); } },
        { "png", [](Json& i) { i["mime"] = "image/png"; } },
        { "http thumbnail", [](Json& i) { i["thumburl"] = "http://upload.test/Harbour.jpg"; } },
        { "foreign thumbnail", [](Json& i) { i["thumburl"] = "https://evil.test/Harbour.jpg"; } },
        { "user info", [](Json& i) { i["thumburl"] = "https://me:pw@upload.test/Harbour.jpg"; } },
        { "foreign description",
            [](Json& i) { i["descriptionurl"] = "https://evil.test/wiki/File:Harbour.jpg"; } },
        { "no description", [](Json& i) { i.erase("descriptionurl"); } },
    };
    for (const Case& c : cases) {
        transport = std::make_shared<FakeHttpTransport>();
        world = {};
        SetUp();
        // The article has coordinates but no page image or entity, which leads the finder to the
        // media geosearch, where the case's file waits.
        world.articles.insert(
            QStringLiteral("en|Porto"), Json::array({ article(QStringLiteral("Porto"), 41.15, -8.61) }));
        Json info = fileInfo(QString::fromLatin1(c.file));
        c.change(info);
        world.mediaGeosearch = Json::array({ filePage(QString::fromLatin1(c.file), info) });
        EXPECT_EQ(bool(destination(QStringLiteral("Porto"))), c.accepted) << c.what;
        const auto geosearch = std::find_if(transport->requests().begin(), transport->requests().end(),
            [](const HttpRequest& r) { return param(r, "generator") == QLatin1String("geosearch"); });
        // Makes sure that the geosearch was asked in refused cases too; without this, a lookup
        // that gave up earlier would pass as a refusal.
        ASSERT_NE(geosearch, transport->requests().end()) << c.what;
        EXPECT_EQ(param(*geosearch, "ggscoord"), QStringLiteral("41.15|-8.61")) << c.what;
    }
}

TEST_F(Finder, BadAnswersEndTheLookupWithNothing)
{
    using Reply = FakeHttpTransport::Reply;
    // The 201 case has a well-formed body and must still fail, and so must a valid JSON array
    // where an object is expected.
    const struct {
        const char* what;
        Reply reply;
    } cases[] = {
        { "404", FakeHttpTransport::json(404, Json::object()) },
        { "500", FakeHttpTransport::json(500, Json::object()) },
        { "201", FakeHttpTransport::json(201, answerOf(Json::array())) },
        { "html", FakeHttpTransport::text(200, "<html>busy</html>") },
        { "array", FakeHttpTransport::json(200, Json::array()) },
        { "no connection", FakeHttpTransport::failure() },
    };
    for (const auto& c : cases) {
        transport = std::make_shared<FakeHttpTransport>();
        SetUp();
        // A usable photo is in the world, so an empty result can come only from the bad reply that
        // overrides it.
        city(QStringLiteral("en"), QStringLiteral("Rome"), 41.9, 12.5, QStringLiteral("Rome_skyline.jpg"));
        const Reply reply = c.reply;
        world.before = [reply](const HttpRequest&) { return std::optional(reply); };
        EXPECT_FALSE(destination(QStringLiteral("Rome"))) << c.what;
        EXPECT_EQ(transport->requests().size(), 1u) << c.what; // the first failure ends it
    }

    // Missing or unusable coordinates fix nothing and ask no geosearch.
    transport = std::make_shared<FakeHttpTransport>();
    world = {};
    SetUp();
    Json broken = article(QStringLiteral("Atlantis"), 0, 0);
    // The latitude is text, and the second page below has no coordinates at all; neither may be
    // taken as the point 0, 0.
    broken["coordinates"] = Json::array({ { { "lat", "north" }, { "lon", 1 } } });
    world.articles.insert(
        QStringLiteral("en|Atlantis"), Json::array({ broken, Json { { "title", "Atlantis" } } }));
    EXPECT_FALSE(destination(QStringLiteral("Atlantis")));
    for (const HttpRequest& request : transport->requests())
        EXPECT_NE(param(request, "generator"), QStringLiteral("geosearch"));
}

TEST_F(Finder, ANoAnswerInTimeIsNoPhoto)
{
    world.before = [](const HttpRequest&) { return std::optional<FakeHttpTransport::Reply>(); };
    // Without a handler a request stays pending until it is answered, aborted or timed out.
    transport->setHandler({}); // every request waits
    auto captured = capture(finder->forDestination(QStringLiteral("Rome"), QStringLiteral("en")));
    // The limit is 4000 ms: at 3999 the lookup still waits, and one more millisecond ends it
    // without a photo and aborts the open request.
    clock.advance(3999);
    EXPECT_FALSE(captured->done);
    clock.advance(1);
    ASSERT_TRUE(captured->done);
    EXPECT_FALSE(captured->value.value());
    EXPECT_EQ(transport->aborted(), 1);
}

TEST_F(Finder, AKnowledgeBaseFailureSkipsOnlyThatEntity)
{
    // One title gives two articles. The first has only an entity, whose claims will fail; the
    // second has a page image and an entity with a banner.
    world.articles.insert(QStringLiteral("en|Kyoto"),
        Json::array({ article(QStringLiteral("Kyoto"), 35.0, 135.7, {}, QStringLiteral("Q900000001")),
            article(QStringLiteral("Kyoto City"), 35.0, 135.7, QStringLiteral("Kyoto_view.jpg"),
                QStringLiteral("Q900000002")) }));
    world.files.insert(QStringLiteral("Kyoto_view.jpg"), fileInfo(QStringLiteral("Kyoto_view.jpg")));
    world.files.insert(QStringLiteral("Kyoto_banner.jpg"), fileInfo(QStringLiteral("Kyoto_banner.jpg")));
    // The deprecated claim stands first and must be skipped for the normal one behind it.
    world.claims.insert(QStringLiteral("Q900000002"),
        { { "P948",
            Json::array({ { { "rank", "deprecated" },
                              { "mainsnak", { { "datavalue", { { "value", "Old.jpg" } } } } } },
                { { "rank", "normal" },
                    { "mainsnak", { { "datavalue", { { "value", "Kyoto_banner.jpg" } } } } } } }) } });
    world.before = [](const HttpRequest& request) -> std::optional<FakeHttpTransport::Reply> {
        if (param(request, "entity") == QLatin1String("Q900000001"))
            return FakeHttpTransport::json(500, Json::object());
        return std::nullopt;
    };
    const DestinationPhotoAnswer photo = destination(QStringLiteral("Kyoto"));
    ASSERT_TRUE(photo);
    // The banner from the second entity wins over that article's own page image, Kyoto_view.jpg,
    // so the failure of the first entity did not stop the claims from being used.
    EXPECT_EQ(photo->descriptionUri.fileName(), QStringLiteral("File:Kyoto_banner.jpg"));
    const HttpRequest& claims = *std::find_if(transport->requests().begin(), transport->requests().end(),
        [](const HttpRequest& r) { return param(r, "entity") == QLatin1String("Q900000002"); });
    EXPECT_EQ(claims.url.query(QUrl::FullyDecoded),
        QStringLiteral(
            "action=wbgetclaims&format=json&formatversion=2&origin=*&entity=Q900000002&property=P948"));
}

TEST_F(Finder, SharesPendingLookupsAsksMissesAgainAndEvicts)
{
    transport->setHandler({});
    // The names differ only in case and share one key, so the second caller joins the first lookup
    // while it is still pending.
    auto first = capture(finder->forDestination(QStringLiteral("Rome"), QStringLiteral("en")));
    auto second = capture(finder->forDestination(QStringLiteral("rome"), QStringLiteral("en")));
    EXPECT_EQ(transport->pending(), 1); // one lookup for both
    // The handler goes back before the held request is answered, because the empty reply makes the
    // finder ask further questions that need answers too.
    transport->setHandler(
        [this](const HttpRequest& request) { return std::optional(world.answer(request)); });
    transport->respond(FakeHttpTransport::json(200, answerOf(Json::array())));
    QCoreApplication::processEvents();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_TRUE(finder->photoCacheKeys().isEmpty()); // a miss is not kept

    // A miss is not remembered, so asking again must send new requests.
    const int before = int(transport->requests().size());
    destination(QStringLiteral("Rome"));
    EXPECT_GT(int(transport->requests().size()), before);

    // 48 found photos: a hit of forDestination moves to the newest place, a map thumbnail's does not.
    for (int i = 0; i < 48; ++i) {
        const QString name = QStringLiteral("Town%1").arg(i);
        city(QStringLiteral("en"), name, 40, 10 + i * 0.01, name + QStringLiteral(".jpg"));
        ASSERT_TRUE(destination(name)) << i;
    }
    ASSERT_EQ(finder->photoCacheKeys().size(), 48);
    // Town0 was the oldest of the 48. This hit makes it the newest and leaves Town1 next in line
    // to go.
    destination(QStringLiteral("Town0"));
    EXPECT_TRUE(finder->photoCacheKeys().last().contains(QStringLiteral("town0")));
    // The 49th photo pushes out Town1, and its stored coordinate goes with it.
    city(QStringLiteral("en"), QStringLiteral("Extra"), 40, 9, QStringLiteral("Extra.jpg"));
    destination(QStringLiteral("Extra"));
    EXPECT_EQ(finder->photoCacheKeys().size(), 48);
    // The colons bound the name inside the key; plain "town1" would also match town10 to town19.
    EXPECT_FALSE(finder->photoCacheKeys().join(QLatin1Char(' ')).contains(QStringLiteral(":town1:")));
    EXPECT_FALSE(finder->hasCoordinate(
        checks::destinationKey(QStringLiteral("en"), QStringLiteral("Town1"), std::nullopt)));
    EXPECT_TRUE(finder->hasCoordinate(
        checks::destinationKey(QStringLiteral("en"), QStringLiteral("Town0"), std::nullopt)));

    world.venueSearch = Json::array(
        { filePage(QStringLiteral("Cafe Nero Oslo.jpg"), fileInfo(QStringLiteral("Cafe Nero Oslo.jpg"))) });
    const SavedPlace cafe = placeAt(QStringLiteral("Cafe Nero"), QStringLiteral("Oslo"), { 59.9, 10.7 });
    ASSERT_TRUE(waitForTask(finder->forMapThumbnail(cafe, QStringLiteral("en"))));
    // The thumbnail was stored last, so the last key is its own.
    const QString mapKey = finder->photoCacheKeys().last();
    // Town2 is now the newest key. Had the next thumbnail hit moved its entry, mapKey would be
    // last again.
    destination(QStringLiteral("Town2"));
    ASSERT_TRUE(waitForTask(finder->forMapThumbnail(cafe, QStringLiteral("en"))));
    EXPECT_NE(finder->photoCacheKeys().last(), mapKey); // the hit left the order alone
}

TEST_F(Finder, RotationNeverRepeatsAndHoldsAtMostFive)
{
    city(QStringLiteral("en"), QStringLiteral("Lisbon"), 38.72, -9.14, QStringLiteral("Lisbon.jpg"));
    // Six new files and a repeat of the article's own photo. With that photo there are seven
    // different pictures, of which the rotation may hold five.
    Json nearby = Json::array();
    for (int i = 0; i < 6; ++i) {
        const QString file = QStringLiteral("Lisbon_street_%1.jpg").arg(i);
        nearby.push_back(filePage(file, fileInfo(file)));
    }
    nearby.push_back(
        filePage(QStringLiteral("Lisbon.jpg"), fileInfo(QStringLiteral("Lisbon.jpg")))); // a repeat
    world.mediaGeosearch = nearby;

    const auto rotate = [this] {
        return waitForTask(finder->forRotatingDestination(QStringLiteral("Lisbon"), QStringLiteral("en")));
    };
    ASSERT_TRUE(rotate());
    const QString key = checks::destinationKey(QStringLiteral("en"), QStringLiteral("Lisbon"), std::nullopt);
    const QList<TourDestinationPhoto> list = finder->rotationList(key);
    ASSERT_EQ(list.size(), 5);
    // The article's photo comes first, and the nearby ones fill the rest of the list.
    EXPECT_EQ(list.front().descriptionUri.fileName(), QStringLiteral("File:Lisbon.jpg"));
    const int nearbyQuestions = int(std::count_if(transport->requests().begin(), transport->requests().end(),
        [](const HttpRequest& r) { return param(r, "ggsradius") == QLatin1String("1000"); }));
    EXPECT_EQ(nearbyQuestions, 1);

    // Starts empty, so the first draw differs from it whatever it is; from then on each draw must
    // differ from the one before.
    QUrl last;
    QSet<QUrl> seen;
    for (int i = 0; i < 40; ++i) {
        const DestinationPhotoAnswer photo = rotate();
        ASSERT_TRUE(photo);
        EXPECT_NE(photo->descriptionUri, last) << i;
        last = photo->descriptionUri;
        seen.insert(last);
    }
    // In 40 draws each of the five must have appeared, so the rotation does not just swap between
    // two of them.
    EXPECT_EQ(seen.size(), 5);
    // The nearby question was asked once, when the list was built; the later draws came from that
    // list.
    EXPECT_EQ(std::count_if(transport->requests().begin(), transport->requests().end(),
                  [](const HttpRequest& r) { return param(r, "ggsradius") == QLatin1String("1000"); }),
        1);

    // One photo only: the same every time.
    transport = std::make_shared<FakeHttpTransport>();
    world = {};
    SetUp();
    city(QStringLiteral("en"), QStringLiteral("Faro"), 37.0, -7.9, QStringLiteral("Faro.jpg"));
    // With a single photo the rule against repeats gives way: the same picture is returned instead
    // of nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(waitForTask(finder->forRotatingDestination(QStringLiteral("Faro"), QStringLiteral("en")))
                      ->descriptionUri.fileName(),
            QStringLiteral("File:Faro.jpg"));
}

TEST_F(Finder, PlacePhotosMatchExactlyBeforeLoosely)
{
    const PlacePoint at { 45.4642, 9.1900 };
    // Places each article 0.0005 degrees of latitude, about 55 m, north of the place.
    const auto page = [&at](const QString& title, const QString& image, const QString& entity = {}) {
        return article(title, at.latitude + 0.0005, at.longitude, image, entity);
    };
    // An exact title, alone or followed by the city in brackets, is tried first. If one exists but
    // has no photo, a loose match is not used in its stead. A loose title must appear in the name
    // as whole words and have at least six characters, so "Dore" is too short for "Bar Dore".
    const struct {
        const char* what;
        const char* placeName;
        std::vector<std::pair<const char*, const char*>> pages; // title, page image
        const char* expected; // file, or "" for none
    } cases[] = {
        { "exact title", "Duomo di Milano", { { "Duomo di Milano", "Duomo.jpg" } }, "Duomo.jpg" },
        { "name (city)", "Duomo", { { "Duomo (Milano)", "Duomo.jpg" } }, "Duomo.jpg" },
        { "name (other word) is neither", "Duomo", { { "Duomo (cathedral)", "Duomo.jpg" } }, "" },
        { "exact without photo blocks loose", "Galleria Vittorio Emanuele",
            { { "Galleria Vittorio Emanuele", "" }, { "Vittorio Emanuele", "Gallery.jpg" } }, "" },
        { "loose whole words", "Galleria Vittorio Emanuele II", { { "Vittorio Emanuele", "Gallery.jpg" } },
            "Gallery.jpg" },
        { "loose needs whole words", "Galleria Vittorio Emanuelex",
            { { "Vittorio Emanuele", "Gallery.jpg" } }, "" },
        { "loose needs six characters", "Bar Dore", { { "Dore", "Dore.jpg" } }, "" },
    };
    for (const auto& c : cases) {
        transport = std::make_shared<FakeHttpTransport>();
        world = {};
        SetUp();
        Json pages = Json::array();
        for (const auto& [title, image] : c.pages) {
            pages.push_back(page(QString::fromUtf8(title), QString::fromUtf8(image)));
            // An empty image name means an article without a photo, so no file is registered for
            // it.
            if (*image)
                world.files.insert(QString::fromUtf8(image), fileInfo(QString::fromUtf8(image)));
        }
        world.placeGeosearch.insert(QStringLiteral("it"), pages);
        const DestinationPhotoAnswer photo = waitForTask(finder->forPlace(
            placeAt(QString::fromUtf8(c.placeName), QStringLiteral("Milano"), at), QStringLiteral("it")));
        // mid(5) cuts "File:" from the name; no photo and an expected "" compare as equal.
        EXPECT_EQ(photo ? photo->descriptionUri.fileName().mid(5) : QString(), QString::fromUtf8(c.expected))
            << c.what;
    }
    const HttpRequest& geosearch = transport->requests().front();
    // Coordinates are written without trailing zeros: 9.1900 goes out as 9.19.
    EXPECT_EQ(param(geosearch, "ggscoord"), QStringLiteral("45.4642|9.19"));
    EXPECT_EQ(param(geosearch, "colimit"), QStringLiteral("max"));

    // Too short a name, or no valid point: nothing, unasked.
    transport = std::make_shared<FakeHttpTransport>();
    SetUp();
    // " Ab " has only two characters once trimmed, and the latitude 100 below is out of range;
    // both end before any request.
    EXPECT_FALSE(
        waitForTask(finder->forPlace(placeAt(QStringLiteral(" Ab "), {}, at), QStringLiteral("en"))));
    EXPECT_FALSE(waitForTask(
        finder->forPlace(placeAt(QStringLiteral("Duomo"), {}, { 100, 0 }), QStringLiteral("en"))));
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(Finder, PlaceCoverFallsBackToTheCity)
{
    const PlacePoint at { 45.4642, 9.19 };
    // The bar's article matches by name but has no image, so the cover has to come from the
    // article on its city.
    world.placeGeosearch.insert(
        QStringLiteral("en"), Json::array({ article(QStringLiteral("Bar Magenta"), 45.4643, 9.19) }));
    city(QStringLiteral("en"), QStringLiteral("Milan"), 45.4642, 9.19, QStringLiteral("Milan_skyline.jpg"));
    const DestinationPhotoAnswer photo = waitForTask(finder->forPlaceCover(
        placeAt(QStringLiteral("Bar Magenta"), QStringLiteral("Milan"), at), QStringLiteral("en")));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->descriptionUri.fileName(), QStringLiteral("File:Milan_skyline.jpg"));
}

TEST_F(Finder, VenueSearchCutsSuffixesAndWeighsDistanceAndCity)
{
    const PlacePoint at { 45.0, 8.0 };
    // Makes a file page for the venue search. Without a point the page has no coordinates at all,
    // and the finder must judge it by its text.
    const auto venue
        = [](const QString& file, std::optional<PlacePoint> point, const QString& description = {}) {
              Json info = fileInfo(file);
              info["extmetadata"]["ImageDescription"] = { { "value", toJson(description) } };
              info["extmetadata"]["Categories"] = { { "value", "Wineries" } };
              Json page = filePage(file, info);
              if (point)
                  page["coordinates"]
                      = Json::array({ { { "lat", point->latitude }, { "lon", point->longitude } } });
              return page;
          };
    // A degree of latitude is about 111 km, so 0.0117 degrees is about 1,300 m, which is too far,
    // while the 0.005 below is about 560 m and is accepted.
    const PlacePoint far { 45.0117, 8.0 }; // about 1,300 m north
    const PlacePoint close { 45.005, 8.0 };
    // The search text is the lower-case name without its business suffix, then the city, each in
    // quotation marks. A file without coordinates counts only if its text names the city. In the
    // last case the file whose name matches wins, although one that matches only by its
    // description is listed first.
    const struct {
        const char* what;
        const char* placeName;
        Json pages;
        const char* search;
        const char* expected;
    } cases[] = {
        { "suffix Soc.", "Cantina Rossi Soc. Agr.", Json::array({ venue("Cantina Rossi cellar.jpg", close) }),
            "\"cantina rossi\" \"asti\"", "Cantina Rossi cellar.jpg" },
        { "suffix CIN", "Cantina Rossi (CIN: IT123)", Json::array({ venue("Cantina Rossi.jpg", close) }),
            "\"cantina rossi\" \"asti\"", "Cantina Rossi.jpg" },
        { "suffix Produzione", "Cantina Rossi Produzione e vendita vini",
            Json::array({ venue("Cantina Rossi.jpg", close) }), "\"cantina rossi\" \"asti\"",
            "Cantina Rossi.jpg" },
        { "1,300 m away", "Cantina Rossi", Json::array({ venue("Cantina Rossi.jpg", far) }),
            "\"cantina rossi\" \"asti\"", "" },
        { "no point, no city", "Cantina Rossi", Json::array({ venue("Cantina Rossi.jpg", std::nullopt) }),
            "\"cantina rossi\" \"asti\"", "" },
        { "no point, city named", "Cantina Rossi",
            Json::array({ venue("Cantina Rossi.jpg", std::nullopt, "Vineyards of Cantina Rossi, Asti") }),
            "\"cantina rossi\" \"asti\"", "Cantina Rossi.jpg" },
        { "title before description", "Cantina Rossi",
            Json::array({ venue("Hills.jpg", close, "English vineyards of Cantina Rossi"),
                venue("Cantina Rossi 2.jpg", close) }),
            "\"cantina rossi\" \"asti\"", "Cantina Rossi 2.jpg" },
    };
    for (const auto& c : cases) {
        transport = std::make_shared<FakeHttpTransport>();
        world = {};
        SetUp();
        world.venueSearch = c.pages;
        const DestinationPhotoAnswer photo = waitForTask(finder->forMapThumbnail(
            placeAt(QString::fromUtf8(c.placeName), QStringLiteral("Asti"), at), QStringLiteral("en")));
        EXPECT_EQ(photo ? photo->descriptionUri.fileName().mid(5) : QString(), QString::fromUtf8(c.expected))
            << c.what;
        // The place comes with a city, so the venue search is the very first request.
        const HttpRequest& search = transport->requests().front();
        EXPECT_EQ(param(search, "gsrsearch"), QString::fromUtf8(c.search)) << c.what;
        EXPECT_EQ(param(search, "iiurlwidth"), QStringLiteral("330")) << c.what;
    }
}

TEST_F(Finder, MapThumbnailAsksGeographyOnlyWhenItMayAndWaitsThreeSeconds)
{
    const PlacePoint at { 45.0, 8.0 };
    // No city and marked unavailable: no geography, no venue search; exact place, then title-only.
    SavedPlace unknown = placeAt(QStringLiteral("Cantina Rossi"), {}, at);
    // Says that the city is already known to be missing, which keeps the finder from asking for it
    // again.
    unknown.cityUnavailable = true;
    EXPECT_FALSE(waitForTask(finder->forMapThumbnail(unknown, QStringLiteral("en"))));
    EXPECT_TRUE(geographyAsked.isEmpty());
    for (const HttpRequest& request : transport->requests())
        EXPECT_NE(param(request, "gsrnamespace"), QStringLiteral("6"));
    ASSERT_FALSE(transport->requests().empty());
    // The order without a city: a geosearch within 250 m comes first, and the plain title question
    // last.
    EXPECT_EQ(param(transport->requests().front(), "ggsradius"), QStringLiteral("250"));
    EXPECT_EQ(param(transport->requests().back(), "titles"), QStringLiteral("Cantina Rossi"));

    // No city: the geography answer never comes; after 3 s the lookup goes on without a city.
    transport = std::make_shared<FakeHttpTransport>();
    SetUp();
    // Nobody completes this, so a geography that awaits it stays pending for the whole test.
    Completion<PlaceGeography> never;
    geography = [never](PlacePoint) -> QCoro::Task<PlaceGeography> {
        co_return co_await Completion<PlaceGeography>(never);
    };
    auto captured = capture(
        finder->forMapThumbnail(placeAt(QStringLiteral("Cantina Verdi"), {}, at), QStringLiteral("en")));
    // Nothing is sent while the city may still arrive, since it decides whether the venue search
    // comes first.
    EXPECT_TRUE(transport->requests().empty());
    // The wait lasts 3000 ms: at 2999 there is still no request, and one millisecond later the
    // lookup goes on as for a place without a city.
    clock.advance(2999);
    EXPECT_TRUE(transport->requests().empty());
    clock.advance(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(captured->done);
    ASSERT_FALSE(transport->requests().empty());
    EXPECT_EQ(param(transport->requests().front(), "ggsradius"), QStringLiteral("250"));

    // The caller's pending geography is used, and its city leads to the venue search.
    transport = std::make_shared<FakeHttpTransport>();
    SetUp();
    TourDestinationPhotos::PendingGeography given = []() -> QCoro::Task<std::optional<PlaceGeography>> {
        // The spaces around the city are deliberate: the search below must contain "asti" trimmed
        // and in lower case.
        co_return PlaceGeography { QStringLiteral(" Asti "), QStringLiteral("IT") };
    };
    waitForTask(finder->forMapThumbnail(
        placeAt(QStringLiteral("Cantina Bianchi"), {}, at), QStringLiteral("en"), given));
    EXPECT_TRUE(geographyAsked.isEmpty());
    EXPECT_EQ(
        param(transport->requests().front(), "gsrsearch"), QStringLiteral("\"cantina bianchi\" \"asti\""));
}

} // namespace
