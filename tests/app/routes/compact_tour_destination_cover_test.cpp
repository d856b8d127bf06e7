// The destination card over the tour and place detail: which subject it looks up, what it shows while
// it has no photo, what it credits, and when it looks up again.
#include "localization_scope.h"
#include "platform/preferences.h"
#include "routes/ui/compact_tour_destination_cover.h"
#include "services/image_credits.h"
#include "support/page_dump.h"
#include "support/program_look.h"
#include "support/scripted_image_loader.h"
#include "support/task_wait.h"
#include "ui/shared/archive_cover.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::waitForTask;

namespace {

// Checks the cover card in two layers: plain functions that turn tour arguments into a lookup
// subject, a fallback and a credit, then the widget itself in the CoverCard fixture. The fixture's
// finder coroutines log each question in `asked` and return the shared `answer`, so a test sets
// `answer` before it calls make(), which pumps the event loop and lets the lookup run. The image
// is a separate, later step: the card stays on its fallback until the test answers or fails the
// call held by the scripted loader.
const ImageCreditHosts kHosts { "media.test", "creativecommons.org",
    QUrl("https://orvanta.app/privacy.html") };

// Every stop sits at the same point, so cases differ only by name, city, country code and photo.
// With a photo, stop "A" gets one record whose path is "user-1/A.jpg".
SavedPlace stop(const QString& name, const QString& city, const QString& country, bool withPhoto = false)
{
    SavedPlace place;
    place.name = name;
    place.city = city;
    place.country = country;
    place.point = { 35.0, 135.7 };
    if (withPhoto)
        place.photos = { PlacePhotoRecord {
            { "path", toJson(QStringLiteral("user-1/") + name + QStringLiteral(".jpg")) } } };
    return place;
}

// Leaves `place` unset, which makes the arguments a tour; a test that wants the place variant sets
// args.place afterwards.
TourDestinationCoverArgs tour(const QString& title, const QString& destination, QList<SavedPlace> places)
{
    TourDestinationCoverArgs args;
    args.title = title;
    args.destination = destination;
    args.places = std::move(places);
    return args;
}

TEST(CompactCoverSubject, PicksDestinationCityCountryOrTitle)
{
    // Labels run from language to country code to name. Only JP has an Italian name here, so the
    // PE case below has to fall back to the bare code.
    const CountryLabels labels { { QStringLiteral("it"),
        { { QStringLiteral("JP"), QStringLiteral("Giappone") } } } };
    // The rules apply in order: a destination that differs from the title wins, trimmed; then the
    // one city all stops share; then the one country they share. A destination equal to the title
    // says nothing about where the tour goes, so the stops are consulted. With a blank destination
    // and nothing shared the subject is empty, not the title.
    const struct {
        const char* what;
        TourDestinationCoverArgs args;
        const char* subject;
    } cases[] = {
        { "destination other than the title",
            tour("Spring trip", " Kyoto ", { stop("A", "Osaka", "JP"), stop("B", "Rome", "IT") }), "Kyoto" },
        { "one city, whatever the countries",
            tour("Spring trip", "Spring trip", { stop("A", "Kyoto", "JP"), stop("B", " Kyoto", "XX") }),
            "Kyoto" },
        { "one country: its name in the language",
            tour("Spring trip", "Spring trip", { stop("A", "Kyoto", "JP"), stop("B", "Tokyo", "JP") }),
            "Giappone" },
        { "a country without a name: its code",
            tour("Spring trip", "Spring trip", { stop("A", "Lima", "PE"), stop("B", "Cusco", "PE") }), "PE" },
        { "two cities of two countries: the title",
            tour("Spring trip", "Spring trip", { stop("A", "Kyoto", "JP"), stop("B", "Rome", "IT") }),
            "Spring trip" },
        { "empty destination, two countries: nothing",
            tour("Spring trip", "", { stop("A", "Kyoto", "JP"), stop("B", "Rome", "IT") }), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(compactCoverSubject(c.args, &labels, QStringLiteral("it")), QString::fromUtf8(c.subject))
            << c.what;
}

TEST(CompactCoverFallback, JapanRuleAndStoredPhotos)
{
    // Surrounding spaces and letter case are ignored, names in several languages count, and so
    // does the bare country code.
    for (const char* name : { "Giappone", " JAPAN ", "日本", "Япония", "japón", "JP" })
        EXPECT_TRUE(isJapanDestination(QString::fromUtf8(name))) << name;
    // The whole name has to match; a name that merely begins with "Japan" does not count.
    EXPECT_FALSE(isJapanDestination(QStringLiteral("Japanese Alps")));

    // The two flags are separate. `stored` says that a stop has a photo of its own; `japan` holds
    // when the destination, or the title if that is empty, names Japan, or when the stops are all
    // in JP and none has a photo. One photo among Japanese stops therefore turns `japan` off,
    // unless the name itself says Japan, and then both are set.
    const struct {
        const char* what;
        TourDestinationCoverArgs args;
        bool japan;
        bool stored;
    } cases[] = {
        { "Japanese stops without photos",
            tour("Trip", "Trip", { stop("A", "Kyoto", "JP"), stop("B", "Tokyo", "JP") }), true, false },
        { "Japanese stops, one with a photo: the photo",
            tour("Trip", "Trip", { stop("A", "Kyoto", "JP"), stop("B", "Tokyo", "JP", true) }), false, true },
        { "the destination names Japan: Fuji even with photos",
            tour("Trip", "Giappone", { stop("A", "Kyoto", "JP", true) }), true, true },
        { "empty destination, the title names Japan", tour("Japan", "", { stop("A", "Kyoto", "JP", true) }),
            true, true },
        { "a stop abroad", tour("Trip", "Trip", { stop("A", "Kyoto", "JP"), stop("B", "Seoul", "KR") }),
            false, false },
        { "no countries", tour("Trip", "Trip", { stop("A", "", "") }), false, false },
    };
    for (const auto& c : cases) {
        const CompactCoverFallback fallback = compactCoverFallback(c.args);
        EXPECT_EQ(fallback.japan, c.japan) << c.what;
        EXPECT_EQ(fallback.stored.has_value(), c.stored) << c.what;
    }

    // The stop has a photo, which would give a tour a stored fallback. Setting `place` switches
    // off all three kinds of fallback, the link included.
    TourDestinationCoverArgs place = tour("Kinkaku-ji", "", { stop("Kinkaku-ji", "Kyoto", "JP", true) });
    place.place = place.places.front();
    const CompactCoverFallback none = compactCoverFallback(place);
    EXPECT_FALSE(none.japan || none.stored || none.link);
}

TEST(CompactCoverCredit, TitleFromObjectNameOrFileName)
{
    // The object name is left empty, so the title has to come from the description page's address:
    // "File:" is cut, underscores become spaces and the extension stays.
    TourDestinationPhoto photo { QUrl("https://upload.test/a.jpg"),
        QUrl("https://media.test/wiki/File:Kyoto_Gion_at_night.jpg"), QStringLiteral("Jane Doe"),
        QStringLiteral("CC BY 4.0"), QString(), QStringLiteral("Own work") };
    EXPECT_EQ(compactCoverCredit(photo).title, QStringLiteral("Kyoto Gion at night.jpg"));
    EXPECT_EQ(compactCoverCredit(photo).source, photo.descriptionUri);
    EXPECT_EQ(compactCoverCredit(photo).notice, QStringLiteral("Own work"));
    // An object name, once present, takes precedence over the file name.
    photo.objectName = QStringLiteral("Gion");
    EXPECT_EQ(compactCoverCredit(photo).title, QStringLiteral("Gion"));
}

// Holds all that a card depends on. `credits` is declared after `preferences` because it is built
// with its address, and covers are children of `host`, which deletes them.
struct CoverCard : ::testing::Test {
    QWidget host;
    ScriptedLoader loader;
    MemoryPreferences preferences;
    ImageCredits credits { &preferences, kHosts };
    QStringList asked; // "language|subject" or "language|place:name"
    // Has no object name, so a credit made from it takes its title from the file name. Tests
    // replace or reset it before make() to change what the finder returns.
    DestinationPhotoAnswer answer = TourDestinationPhoto { QUrl("https://upload.test/kyoto.jpg"),
        QUrl("https://media.test/wiki/File:Kyoto_skyline.jpg"), QStringLiteral("Jane Doe"),
        QStringLiteral("CC BY-SA 4.0"), QString(), QString() };

    void SetUp() override
    {
        installLocalizations(&host);
        orvanta::test::applyProgramLook(host);
        host.resize(480, 300);
    }

    // Builds a card with both finder routes wired and runs events once, so that on return the
    // question is in `asked` and any image request is in `loader.calls`. A second call in one test
    // adds another card to the same host, and both logs keep growing.
    CompactTourDestinationCover* make(TourDestinationCoverArgs args)
    {
        auto* cover = new CompactTourDestinationCover(std::move(args), &host);
        cover->setGeometry(0, 0, 480, 180);
        cover->setCredits(&credits);
        cover->setImageLoader(&loader);
        CompactTourDestinationCover::Finder finder;
        // The coroutines take their strings and the place by value, so these live in the
        // coroutine's own frame and not in the caller's. `answer` is read when the question is
        // asked, not when the finder is set.
        finder.forRotatingDestination
            = [this](QString subject, QString language) -> QCoro::Task<DestinationPhotoAnswer> {
            asked.append(language + QLatin1Char('|') + subject);
            co_return answer;
        };
        finder.forPlaceCover
            = [this](SavedPlace place, QString language) -> QCoro::Task<DestinationPhotoAnswer> {
            asked.append(language + QStringLiteral("|place:") + place.name);
            co_return answer;
        };
        cover->setFinder(std::move(finder));
        host.show();
        cover->show();
        QCoreApplication::processEvents();
        return cover;
    }
};

TEST_F(CoverCard, ShowsTheFoundPhotoOverTheFallbackAndCreditsIt)
{
    // Title and destination are equal and both stops are in Kyoto, so the one-city rule gives the
    // subject.
    CompactTourDestinationCover* cover
        = make(tour("Trip", "Trip", { stop("A", "Kyoto", "JP"), stop("B", "Kyoto", "JP") }));
    EXPECT_EQ(cover->objectName(), QStringLiteral("compact-tour-cover"));
    EXPECT_EQ(asked, QStringList({ "en|Kyoto" }));
    // Both stops are in JP without photos, so the Japan picture fills the card until the loader
    // answers.
    EXPECT_TRUE(cover->showsJapanPhoto()); // while the photo loads
    ASSERT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(loader.calls.front().request.maxBytes, CompactTourDestinationCover::kMaxImageBytes);
    EXPECT_EQ(loader.calls.front().request.headers.front().first, QByteArray("User-Agent"));
    loader.answerAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(cover->showsPhoto());
    EXPECT_FALSE(cover->showsJapanPhoto());

    // Showing the photo also records its credit, exactly once.
    const QList<ImageCredit> recorded = waitForTask(credits.all());
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.front().title, QStringLiteral("Kyoto skyline.jpg"));
    EXPECT_EQ(recorded.front().author, QStringLiteral("Jane Doe"));
}

TEST_F(CoverCard, AFailedImageKeepsTheFallbackAndAnEmptySubjectAsksNothing)
{
    // An empty destination with two countries gives an empty subject, so the finder is never
    // asked. Stop A's own photo then becomes the stored cover.
    CompactTourDestinationCover* cover
        = make(tour("Trip", "", { stop("A", "Kyoto", "JP", true), stop("B", "Rome", "IT") }));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(cover->showsPhoto());
    ASSERT_TRUE(cover->storedCover());
    EXPECT_EQ(cover->storedCover()->config().width, CompactTourDestinationCover::kFallbackWidth);

    asked.clear();
    // "Roma" differs from the title "Rome", so the destination is the subject, as typed.
    CompactTourDestinationCover* other = make(tour("Rome", "Roma", { stop("A", "Rome", "IT") }));
    ASSERT_EQ(asked, QStringList({ "en|Roma" }));
    ASSERT_FALSE(loader.calls.empty());
    // back() is the newest request, the one this second card made; failing it must leave the card
    // on its fallback.
    ScriptedLoader::fail(loader.calls.back().result);
    QCoreApplication::processEvents();
    EXPECT_FALSE(other->showsPhoto());
}

TEST_F(CoverCard, LooksUpAgainOnlyWhenTheKeyChanges)
{
    TourDestinationCoverArgs place = tour("Kinkaku-ji", "", { stop("Kinkaku-ji", "Kyoto", "JP") });
    place.place = place.places.front();
    // The id is set on the copy in `place` only; the object name "location-cover-p7" is built from
    // that copy.
    place.place->id = QStringLiteral("p7");
    CompactTourDestinationCover* cover = make(place);
    EXPECT_EQ(cover->objectName(), QStringLiteral("location-cover-p7"));
    EXPECT_EQ(asked, QStringList({ "en|place:Kinkaku-ji" }));

    // Equal arguments give an equal key, so the count of lookups stays at 1.
    cover->setArgs(place); // a rebuild of the parent
    EXPECT_EQ(cover->lookups(), 1);

    installLocalizations(&host, LocaleTag { QStringLiteral("de") });
    // The event is sent straight to the card, which must notice that the language part of its key
    // went from "en" to "de" and ask a second time.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(cover, &change);
    QCoreApplication::processEvents();
    EXPECT_EQ(cover->lookups(), 2);
    EXPECT_EQ(asked.last(), QStringLiteral("de|place:Kinkaku-ji"));
    EXPECT_FALSE(cover->showsJapanPhoto()); // a place never shows Fuji
}

} // namespace

namespace {

TEST_F(CoverCard, PicturesOfTheFourFaces)
{
    // Each face is matched with its stored dump (title, credit, what is drawn under them) and kept as
    // a picture for comparing the middles.
    const auto picture = [](CompactTourDestinationCover* cover, const char* name) {
        EXPECT_TRUE(orvanta::test::matchesPageDump(*cover, QString::fromLatin1(name)));
        return cover->grab().toImage();
    };

    // With no answer from the finder, the next two cards can only show their fallbacks.
    answer.reset();
    // Two countries, no destination and no stored photos leave no fallback picture, just the
    // gradient.
    const auto gradient = picture(
        make(tour("Weekend by the lakes", "", { stop("A", "Como", "IT"), stop("B", "Lugano", "CH") })),
        "tour-gradient");
    // The title is not itself a name of Japan; the drawing comes from both stops being in JP
    // without photos.
    const auto japan = picture(make(tour("Autumn in Japan", "Autumn in Japan",
                                   { stop("A", "Kyoto", "JP"), stop("B", "Nara", "JP") })),
        "tour-japan");
    answer = TourDestinationPhoto { QUrl("https://upload.test/como.jpg"),
        QUrl("https://media.test/wiki/File:Como.jpg"), QStringLiteral("Jane Doe"), QStringLiteral("CC0"),
        QStringLiteral("Como"), QString() };
    CompactTourDestinationCover* withPhoto
        = make(tour("Weekend by the lakes", "Como", { stop("A", "Como", "IT") }));
    // A plain coloured tile stands for the photo. The place card below gets another colour, so
    // that the two photos can be told apart by one pixel.
    loader.answerAll({}, orvanta::test::tile(QColor(200, 120, 40)));
    const auto photo = picture(withPhoto, "tour-photo");
    TourDestinationCoverArgs placeArgs = tour("Villa Olmo", "", { stop("Villa Olmo", "Como", "IT") });
    placeArgs.place = placeArgs.places.front();
    CompactTourDestinationCover* place = make(placeArgs);
    loader.answerAll({}, orvanta::test::tile(QColor(40, 120, 200)));
    const auto placeCover = picture(place, "place-photo");

    EXPECT_TRUE(withPhoto->showsPhoto());
    EXPECT_TRUE(place->showsPhoto());
    // The middle of each card: the bare gradient, the drawing, and each photo differ.
    const QPoint middle(240, 60);
    // A set drops equal values, so its size is 4 only if no two cards share the colour at (240,
    // 60), half of the 480 width and a third of the 180 height.
    const QSet<QRgb> middles { gradient.pixel(middle), japan.pixel(middle), photo.pixel(middle),
        placeCover.pixel(middle) };
    EXPECT_EQ(middles.size(), 4);
}

} // namespace
