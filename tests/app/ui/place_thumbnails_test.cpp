// The thumbnail memory behind the painted place rows: what is answered at once, what loads, what
// is never asked again, what is forgotten.
#include "core/json.h"
#include "services/places_store_fake.h"
#include "support/scripted_image_loader.h"
#include "support/spin_until.h"
#include "ui/place_pieces/place_thumbnails.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::test::ScriptedLoader;
using orvanta::test::spinUntil;

namespace {

// A place whose row shows the photo behind `link` (an imported link chosen as its icon).
SavedPlace linked(const QString& id, const QString& link)
{
    SavedPlace place;
    place.id = id;
    place.name = id;
    place.importMetadata = Json::parse(
        QStringLiteral(R"({"photo_links":["%1"],"list_icon_photo_link":"%1"})").arg(link).toStdString());
    return place;
}

// A place whose row shows its stored icon photo, signed through the store.
SavedPlace stored(const QString& id, const QString& path)
{
    SavedPlace place;
    place.id = id;
    place.name = id;
    place.photos = { Json { { "path", path.toStdString() }, { "list_icon", true } } };
    return place;
}

struct Thumbnails : ::testing::Test {
    QObject context;
    InMemoryPlacesStore store;
    ScriptedLoader loader;
    PlaceThumbnails* thumbnails = new PlaceThumbnails(&store, 128, &context, &loader);

    // Answers the load of `key` (the image, or a failure for a null one) and lets it land.
    void answer(const QString& key, const QImage& image = orvanta::test::tile())
    {
        // Taken first: an answer runs the next load at once, which adds to the calls.
        std::vector<Completion<QImage>> open;
        for (const ScriptedLoader::Call& call : loader.calls)
            if (call.request.key == key && !call.result.isDone())
                open.push_back(call.result);
        for (Completion<QImage>& result : open) {
            if (image.isNull())
                ScriptedLoader::fail(result);
            else
                result.setValue(image);
        }
        QCoreApplication::processEvents();
    }
};

TEST_F(Thumbnails, AMissLoadsOnceThenHitsUntilThePhotoChanges)
{
    struct Case {
        const char* name;
        SavedPlace place;
        QString key; // what the loader is asked for
        SavedPlace changed; // the same place with another icon photo
        QString changedKey;
    };
    const QString link = QStringLiteral("https://photos.example/a.jpg");
    const QString other = QStringLiteral("https://photos.example/b.jpg");
    const QList<Case> cases {
        { "imported link", linked(QStringLiteral("p1"), link), link, linked(QStringLiteral("p1"), other),
            other },
        { "stored photo", stored(QStringLiteral("p2"), QStringLiteral("user-1/a.jpg")),
            QStringLiteral("user-1/a.jpg"), stored(QStringLiteral("p2"), QStringLiteral("user-1/b.jpg")),
            QStringLiteral("user-1/b.jpg") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loader.calls.clear();
        QSignalSpy ready(thumbnails, &PlaceThumbnails::ready);
        EXPECT_TRUE(thumbnails->thumbnail(c.place).isNull()) << "a miss answers nothing at once";
        ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 1; }));
        EXPECT_EQ(loader.calls[0].request.key, c.key);
        EXPECT_EQ(loader.calls[0].request.width, 128);
        EXPECT_TRUE(thumbnails->thumbnail(c.place).isNull()) << "a load under way is not started again";
        answer(c.key);
        ASSERT_TRUE(spinUntil([&] { return ready.size() == 1; }));
        EXPECT_EQ(ready[0][0].toString(), *c.place.id);
        EXPECT_EQ(thumbnails->thumbnail(c.place).size(), orvanta::test::tile().size());
        EXPECT_EQ(loader.calls.size(), 1u) << "a hit loads nothing";

        EXPECT_TRUE(thumbnails->thumbnail(c.changed).isNull()) << "another photo is another picture";
        ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 2; }));
        EXPECT_EQ(loader.calls[1].request.key, c.changedKey);
        answer(c.changedKey);
    }
}

TEST_F(Thumbnails, AFailedLoadIsNotAskedAgainAndAPlaceWithoutPhotoLoadsNothing)
{
    const QString link = QStringLiteral("https://photos.example/broken.jpg");
    const SavedPlace broken = linked(QStringLiteral("p1"), link);
    QSignalSpy ready(thumbnails, &PlaceThumbnails::ready);
    thumbnails->thumbnail(broken);
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == 1; }));
    answer(link, QImage());
    ASSERT_TRUE(spinUntil([&] { return ready.size() == 1; })) << "the row learns the symbol stays";
    EXPECT_TRUE(thumbnails->thumbnail(broken).isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(loader.calls.size(), 1u);

    SavedPlace plain;
    plain.id = QStringLiteral("p2");
    plain.name = QStringLiteral("Plain");
    EXPECT_TRUE(thumbnails->thumbnail(plain).isNull());
    QCoreApplication::processEvents();
    EXPECT_EQ(loader.calls.size(), 1u);
    EXPECT_EQ(thumbnails->cachedCount(), 0);
}

TEST_F(Thumbnails, AFewLoadsRunTheNewestFirstAndTheQueueKeepsTheNewest)
{
    const auto key = [](int i) { return QStringLiteral("https://photos.example/%1.jpg").arg(i); };
    const int asked = PlaceThumbnails::kRunning + PlaceThumbnails::kWaiting + 10;
    for (int i = 0; i < asked; ++i)
        thumbnails->thumbnail(linked(QStringLiteral("p%1").arg(i), key(i)));
    QCoreApplication::processEvents();
    ASSERT_EQ(int(loader.calls.size()), PlaceThumbnails::kRunning) << "only a few at a time";
    // The next to run is the one asked for last; the oldest waiting ones were dropped.
    answer(loader.calls[0].request.key);
    ASSERT_TRUE(spinUntil([&] { return int(loader.calls.size()) == PlaceThumbnails::kRunning + 1; }));
    EXPECT_EQ(loader.calls.back().request.key, key(asked - 1));
    loader.answerAll();
    QStringList loaded = loader.keys();
    EXPECT_EQ(loaded.size(), PlaceThumbnails::kRunning + PlaceThumbnails::kWaiting);
    EXPECT_FALSE(loaded.contains(key(PlaceThumbnails::kRunning))) << "the oldest waiting was dropped";
}

TEST_F(Thumbnails, MemoryIsBoundedAndBelongsToTheUserWhoAsked)
{
    // Three pictures of 48 MiB: the memory (128 MiB) keeps two.
    QImage large(4096, 3072, QImage::Format_RGB32);
    large.fill(Qt::darkCyan);
    for (int i = 0; i < 3; ++i) {
        const QString link = QStringLiteral("https://photos.example/large%1.jpg").arg(i);
        thumbnails->thumbnail(linked(QStringLiteral("p%1").arg(i), link));
        ASSERT_TRUE(spinUntil([&] { return loader.pending() == 1; }));
        answer(link, large);
    }
    EXPECT_EQ(thumbnails->cachedCount(), 2);
    EXPECT_TRUE(
        thumbnails
            ->thumbnail(linked(QStringLiteral("p0"), QStringLiteral("https://photos.example/large0.jpg")))
            .isNull())
        << "the oldest went";

    // Nobody signed in: no pictures; whoever signs in next starts from nothing.
    loader.answerAll();
    const SavedPlace place = linked(QStringLiteral("q"), QStringLiteral("https://photos.example/q.jpg"));
    thumbnails->thumbnail(place);
    loader.answerAll();
    ASSERT_FALSE(thumbnails->thumbnail(place).isNull());
    store.setUser(std::nullopt);
    EXPECT_TRUE(thumbnails->thumbnail(place).isNull());
    EXPECT_EQ(thumbnails->cachedCount(), 0);
    store.setUser(QStringLiteral("user-2"));
    const size_t before = loader.calls.size();
    EXPECT_TRUE(thumbnails->thumbnail(place).isNull());
    ASSERT_TRUE(spinUntil([&] { return loader.calls.size() == before + 1; })) << "loaded again for them";
}

} // namespace
