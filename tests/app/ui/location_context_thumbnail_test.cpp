// The destination thumbnail: when it looks a photo up, what it records as credit, and what it shows
// when the photo cannot be had.
#include "links/neighbour_links.h"
#include "links/routes.h"
#include "localization_scope.h"
#include "platform/preferences.h"
#include "services/image_credits.h"
#include "support/scripted_image_loader.h"
#include "support/spin_until.h"
#include "support/task_wait.h"
#include "ui/place_pieces/location_context_thumbnail.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::spinUntil;
using orvanta::test::waitForTask;

namespace {

// Shared by the fixture and the finder test. The description pages of the photos these tests hand
// out are on the first of these hosts.
const ImageCreditHosts kHosts { "commons.wikimedia.org", "creativecommons.org",
    QUrl("https://orvanta.app/privacy.html") };

// Every call builds a new object with equal fields, so passing vienna() again tests that places
// are compared by value, not by identity.
SavedPlace vienna()
{
    SavedPlace place;
    place.id = QStringLiteral("p1");
    place.name = QStringLiteral("Stephansdom");
    place.city = QStringLiteral("Wien");
    place.point = { 48.2085, 16.3731 };
    return place;
}

// The image address and the description page both come from the file name. Two photos of one file
// by different artists therefore share both addresses and differ only in artist and notice: for
// artist B the notice is "Photo: B".
LocationContextPhoto photoNamed(const QString& file, const QString& artist)
{
    return { QUrl(QStringLiteral("https://upload.example/") + file),
        QUrl(QStringLiteral("https://commons.wikimedia.org/wiki/File:") + file), artist,
        QStringLiteral("CC BY-SA 4.0"), file, QStringLiteral("Photo: ") + artist };
}

// With a site and a mail address the parenthesis holds both, parted by a semicolon. With both
// empty the parenthesis goes altogether, rather than staying behind as "()".
TEST(PublicImageUserAgent, NamesTheContactOnlyWhenTheBuildHasOne)
{
    EXPECT_EQ(publicImageUserAgent(
                  QStringLiteral("https://orvanta.example"), QStringLiteral("help@orvanta.example")),
        QStringLiteral("Orvanta/2.0 (https://orvanta.example; help@orvanta.example)"));
    EXPECT_EQ(publicImageUserAgent({}, {}), QStringLiteral("Orvanta/2.0"));
}

// The thumbnail is driven through a finder that notes each question in asked and returns whatever
// answer gives. SetUp already causes one lookup for vienna(), so a test starts with one entry in
// asked and no photo, and must change the place to get its own answer used.
struct Thumbnail : ::testing::Test {
    QWidget host;
    ScriptedLoader loader;
    MemoryPreferences preferences;
    ImageCredits credits { &preferences, kHosts };
    // Made in SetUp with host as its parent, so no test deletes it.
    LocationContextThumbnail* thumbnail = nullptr;
    QStringList asked; // "language|name|city"
    // Read afresh on each lookup, so a test can swap it without installing a new finder. By
    // default no photo is found, and nothing reaches the loader.
    std::function<std::optional<LocationContextPhoto>(const SavedPlace&)> answer
        = [](const SavedPlace&) { return std::optional<LocationContextPhoto>(); };

    void SetUp() override
    {
        // Localizations go onto the host before its child is made. The first lookup has to carry a
        // language, and the tests expect "en" there.
        installLocalizations(&host);
        thumbnail = new LocationContextThumbnail(vienna(), {}, {}, &host);
        thumbnail->setCredits(&credits);
        thumbnail->setImageLoader(&loader);
        // The references are read before the coroutine could suspend, so they need not outlive the
        // call. The photo comes from answer at that moment.
        thumbnail->setFinder(
            [this](const SavedPlace& place, const QString& language,
                const PlaceGeographyLookup&) -> QCoro::Task<std::optional<LocationContextPhoto>> {
                asked.append(language + QLatin1Char('|') + place.name + QLatin1Char('|') + place.city);
                co_return answer(place);
            });
        host.show();
        QCoreApplication::processEvents();
    }
    // Found by object name, and null when the thumbnail has no such widget.
    QWidget* placeholder() const
    {
        return host.findChild<QWidget*>(QStringLiteral("location-context-photo-unavailable"));
    }
};

// The steps build on each other: each one acts on the thumbnail as the step before left it. A
// change of point is not in the table; the failed download test below relies on one to get a new
// lookup.
TEST_F(Thumbnail, LooksUpAgainOnlyWhenLanguageNameCityOrPointChange)
{
    ASSERT_EQ(asked, QStringList { QStringLiteral("en|Stephansdom|Wien") });
    struct Step {
        const char* name;
        std::function<void()> change;
        // Running total since the thumbnail was made, with the lookup from SetUp counted in. That
        // is why the first step expects 1 and not 0.
        int lookups;
    };
    const Step steps[] = {
        { "the same place again (the map moved)", [&] { thumbnail->setPlace(vienna()); }, 1 },
        { "renamed",
            [&] {
                SavedPlace place = vienna();
                place.name = QStringLiteral("Dom");
                thumbnail->setPlace(place);
            },
            2 },
        { "another city",
            [&] {
                SavedPlace place = vienna();
                // The name from the step before is repeated, so that the city is the only thing
                // that differs.
                place.name = QStringLiteral("Dom");
                place.city = QStringLiteral("Vienna");
                thumbnail->setPlace(place);
            },
            3 },
        { "another language",
            [&] {
                // The event itself carries no language, so the new localizations must be in place
                // before it is sent.
                installLocalizations(&host, LocaleTag { QStringLiteral("de") });
                QEvent change(QEvent::LanguageChange);
                QCoreApplication::sendEvent(thumbnail, &change);
            },
            4 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        QCoreApplication::processEvents();
        // The thumbnail's own count and the questions the finder saw must agree, which shows that
        // each counted lookup asked the finder once.
        EXPECT_EQ(thumbnail->lookupCount(), step.lookups);
        EXPECT_EQ(asked.size(), step.lookups);
    }
    EXPECT_EQ(asked.last(), QStringLiteral("de|Dom|Vienna"));
}

// Two lookups return the same file, first with artist A and then with B. Both photos have one
// description page, so a single credit must remain, and it must be the later one.
TEST_F(Thumbnail, AFoundPhotoIsCreditedByItsDescriptionPageAndShown)
{
    answer = [](const SavedPlace& place) {
        return std::optional(photoNamed(QStringLiteral("Dom.jpg"),
            place.name == QStringLiteral("Dom") ? QStringLiteral("B") : QStringLiteral("A")));
    };
    SavedPlace place = vienna();
    // SetUp's lookup ran with the default answer and found nothing. The place has to change before
    // the new answer is asked for.
    place.city = QStringLiteral("Vienna");
    thumbnail->setPlace(place);
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 1; }, 5000));
    place.name = QStringLiteral("Dom");
    thumbnail->setPlace(place);
    // The second download is requested although the first has not been answered yet.
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 2; }, 5000));
    const ImageRequest& request = loader.calls.back().request;
    EXPECT_EQ(request.key, QStringLiteral("https://upload.example/Dom.jpg"));
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers[0].first, QByteArray("User-Agent"));
    // Only the start is compared, because the contact part that may follow depends on the build.
    EXPECT_TRUE(request.headers[0].second.startsWith("Orvanta/2.0"));
    // No key is listed as failing, so both open requests receive the image.
    loader.answerAll({}, QImage(600, 512, QImage::Format_RGB32));
    ASSERT_TRUE(spinUntil([&] { return thumbnail->showsPhoto(); }, 5000));
    EXPECT_EQ(thumbnail->image().height(), LocationContextThumbnail::kDecodeHeight);

    const QList<ImageCredit> all = waitForTask(credits.all());
    ASSERT_EQ(all.size(), 1) << "the second lookup's credit replaced the first, same description page";
    EXPECT_EQ(all[0].author, QStringLiteral("B"));
    EXPECT_EQ(all[0].license, QStringLiteral("CC BY-SA 4.0"));
    EXPECT_EQ(all[0].notice, QStringLiteral("Photo: B"));
}

// This uses a plain TEST because the fixture's SetUp installs a finder, which would keep the link
// table from being asked. The links are installed on the host before the thumbnail is made under
// it.
TEST(ThumbnailFinder, WithoutItsOwnFinderItAsksTheLinkTable)
{
    QWidget host;
    installLocalizations(&host, LocaleTag { QStringLiteral("it") });
    NeighbourLinks links;
    NeighbourLinks::install(&host, &links);
    QList<DestinationPhotoArgs> asked;
    links.destinationPhotoForMapThumbnail
        = [&asked](const DestinationPhotoArgs& args) -> QCoro::Task<DestinationPhoto> {
        asked.append(args);
        DestinationPhoto photo;
        photo.found = true;
        photo.imageUri = QUrl(QStringLiteral("https://upload.example/Dom.jpg"));
        photo.descriptionUri = QUrl(QStringLiteral("https://commons.wikimedia.org/wiki/File:Dom.jpg"));
        photo.artist = QStringLiteral("Jane Doe");
        photo.license = QStringLiteral("CC0");
        co_return photo;
    };
    ScriptedLoader loader;
    MemoryPreferences preferences;
    ImageCredits credits { &preferences, kHosts };
    bool geographyAsked = false;
    // The flag lets the test recognise this very function when it comes back in the link's
    // arguments. Its result does not matter.
    PlaceGeographyLookup geography = [&geographyAsked]() -> QCoro::Task<std::optional<PlaceGeography>> {
        geographyAsked = true;
        co_return std::nullopt;
    };
    auto* thumbnail = new LocationContextThumbnail(vienna(), {}, geography, &host);
    thumbnail->setCredits(&credits);
    thumbnail->setImageLoader(&loader);
    host.show();
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 1; }, 5000));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().place, vienna());
    EXPECT_EQ(asked.front().language, QStringLiteral("it"));
    ASSERT_TRUE(asked.front().geography);
    waitForTask(asked.front().geography());
    EXPECT_TRUE(geographyAsked); // the dock's own lookup is handed on
    EXPECT_EQ(loader.calls.front().request.maxBytes, LocationContextThumbnail::kMaxImageBytes);
    loader.answerAll();
    ASSERT_TRUE(spinUntil([&] { return thumbnail->showsPhoto(); }, 5000));
    // A photo that came through the link table is credited just like one from a finder.
    EXPECT_EQ(waitForTask(credits.all()).size(), 1);
}

TEST_F(Thumbnail, AFailedDownloadKeepsThePlaceholderAndIsNotRetriedForTheSameKey)
{
    answer = [](const SavedPlace&) {
        return std::optional(photoNamed(QStringLiteral("X.jpg"), QStringLiteral("A")));
    };
    SavedPlace moved = vienna();
    // Vienna's own point was already looked up in SetUp without a photo, so a new point is needed
    // to get another lookup.
    moved.point = { 48.3, 16.4 };
    thumbnail->setPlace(moved);
    ASSERT_TRUE(spinUntil([&] { return !loader.calls.empty(); }, 5000));
    // The listed key, which is the image address, is answered as a failure.
    loader.answerAll({ QStringLiteral("https://upload.example/X.jpg") });
    QCoreApplication::processEvents();
    EXPECT_FALSE(thumbnail->showsPhoto());
    EXPECT_NE(placeholder(), nullptr);

    // Neither the same place again nor hiding and showing the thumbnail may start a second
    // download after the failure.
    thumbnail->setPlace(moved);
    thumbnail->hide();
    thumbnail->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(loader.calls.size(), 1u);
}

TEST_F(Thumbnail, AnAnswerForAnOlderKeyIsNotShown)
{
    // Holds the first lookup open until the test has moved on to another place, so the answers
    // arrive out of order.
    Completion<std::optional<LocationContextPhoto>> first;
    thumbnail->setFinder(
        [&](const SavedPlace& place, const QString&,
            const PlaceGeographyLookup&) -> QCoro::Task<std::optional<LocationContextPhoto>> {
            // The name is read before the coroutine suspends, as the reference to the place may
            // not be valid after it resumes.
            if (place.name == QStringLiteral("Old"))
                co_return co_await first;
            co_return std::nullopt;
        });
    SavedPlace old = vienna();
    old.name = QStringLiteral("Old");
    thumbnail->setPlace(old);
    thumbnail->setPlace(vienna().withGeography(QStringLiteral("Linz"), QStringLiteral("AT")));
    // The old lookup now finds a photo, but the key has changed since. The answer is dropped
    // before any download starts, so the loader sees no call at all.
    first.setValue(photoNamed(QStringLiteral("Old.jpg"), QStringLiteral("A")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(loader.calls.empty());
    EXPECT_NE(placeholder(), nullptr);
}

// Writes the picture for looking at. The test checks only that saving worked, not what was drawn.
TEST_F(Thumbnail, RendersThePlaceholder)
{
    const QString folder = QStringLiteral(ORVANTA_RENDER_DIR);
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(folder);
    thumbnail->resize(120, 90);
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        thumbnail->grab().toImage().save(folder + QStringLiteral("/location_context_placeholder.png")));
}

} // namespace
